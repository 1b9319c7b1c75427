#include "devio/screen/input.h"

#include <cstdint>
#include <span>
#include <vector>

#include "devio/program/running.h"
#include "devio/screen.h"
#include "devio/text.h"

namespace devio {
namespace {

using detail::Layer;

void echo(Layer& l, std::string_view s) {
  detail::check_break();
  detail::flush_lazy(l);
  l.screen.write_raw(s);
  detail::screen_changed(l);
}

void echo_cells(Layer& l, std::span<const Cell> cells) {
  detail::check_break();
  detail::flush_lazy(l);
  l.screen.write_cells(cells);
  detail::screen_changed(l);
}

// Waits for the next key, acting on Break while it waits.
std::string wait_key(Layer& l) {
  detail::show_now(l, Show::waiting);
  std::string k;
  for (;;) {
    detail::check_break();
    if (l.console->next_key(k, 0.25)) {
      detail::check_break();
      return k;
    }
  }
}


// What one typed character left in the line and on the screen, so that it
// can be taken back.
struct Typed {
  std::uint8_t bytes = 1;  // in the line
  std::uint8_t cells = 1;  // columns it took, a blank a wide one left at a row's end included
  bool mark = false;       // a combining mark: it rides on the cell before it
  bool rode = false;       // the mark found a free place there
};

// The cell before the cursor: where the last character typed ends. False
// at row 1, column 1, when the typed text has scrolled away above.
bool cell_before(const Screen& s, int& row, int& col) {
  row = s.row();
  col = s.col();
  if (s.wrap_pending()) return true;  // the last character stands in the cell under the cursor
  if (col > 1) {
    --col;
    return true;
  }
  if (row == 1) return false;
  --row;
  col = columns;
  return true;
}

// Where a typed mark rides: the last cell a typed character wrote.
Cell* mark_base(Screen& s, const std::vector<Typed>& typed) {
  bool wrote = false;
  for (const Typed& t : typed) wrote = wrote || (t.cells > 0 && !t.mark);
  int row = 0, col = 0;
  if (!wrote || !cell_before(s, row, col)) return nullptr;
  if (s.at(row, col).half == Half::right && col > 1) --col;
  return &s.at(row, col);
}

// Takes back the last typed character and blanks its cells; false when it
// cannot (at row 1, column 1) and the line stays as it is.
bool erase_one(Layer& l, std::string& line, std::vector<Typed>& typed) {
  Screen& s = l.screen;
  if (typed.empty()) return false;
  const Typed t = typed.back();
  if (t.mark && t.rode) {
    Cell* base = mark_base(s, typed);
    if (base == nullptr) return false;
    auto& marks = base->marks;
    (marks[1] != 0 ? marks[1] : marks[0]) = 0;
  }
  for (int n = 0; n < t.cells; ++n) {
    int row = 0, col = 0;
    if (!cell_before(s, row, col)) {
      if (n == 0) return false;
      break;
    }
    if (n < 2) s.put_cell(row, col, Cell{' ', s.colour()});  // not the blank a wide one left
    s.place(row, col);
  }
  typed.pop_back();
  line.resize(line.size() - t.bytes);
  detail::screen_changed(l);
  return true;
}

// The character a key types with type_unicode on, as UTF-8 into `bytes`;
// false for a key that types none.
bool typed_char(const std::string& k, char32_t& c, std::string& bytes) {
  bytes.clear();
  if (k.size() == 1) {
    const auto b = static_cast<unsigned char>(k[0]);
    if (b < 0x80) {
      c = b;
      bytes = k;
    } else {
      c = cp437_char(b);
      append_utf8(bytes, c);
    }
    return true;
  }
  if (key::is_unicode(k)) {
    const Utf8Char u = utf8_char_at(k, 0);
    if (u.length != k.size()) return false;
    c = u.c;
    bytes = k;
    return true;
  }
  c = 0;  // an extended key: code 0, as without
  bytes.assign(1, '\0');
  return true;
}

// Echoes character `c` typed with type_unicode on; what it took.
Typed echo_unicode(Layer& l, char32_t c, const std::vector<Typed>& typed) {
  Screen& s = l.screen;
  Typed t;
  if (char_kind(c) == CharKind::mark) {
    detail::check_break();
    detail::flush_lazy(l);
    if (Cell* base = mark_base(s, typed); base != nullptr) {
      t.cells = 0;
      t.mark = true;
      for (char32_t& m : base->marks) {
        if (m == 0) {
          m = c;
          t.rode = true;
          break;
        }
      }
      detail::screen_changed(l);
      return t;
    }
    // Nothing typed to ride on: it takes a blank cell of its own.
  }
  std::vector<Cell> cells;
  append_cells(cells, c, s.colour());
  t.cells = static_cast<std::uint8_t>(cells.size());
  // A wide character that finds one column left leaves it blank.
  if (cells.size() == 2 && !s.wrap_pending() && s.col() == columns) ++t.cells;
  if (!cells.empty()) echo_cells(l, cells);
  return t;
}

std::string edit_line(bool secret) {
  Layer& l = detail::layer();
  const bool unicode = l.typed_unicode;
  std::string line;
  std::vector<Typed> typed;
  std::string bytes;
  for (;;) {
    std::string k = wait_key(l);
    if (k == key::enter) return line;
    if (k == key::backspace || k == key::left) {
      erase_one(l, line, typed);
    } else if (k == key::esc) {
      while (erase_one(l, line, typed)) {
      }
    } else if (!k.empty() && typed.size() < max_typed) {
      if (!unicode) {
        char c = key::is_unicode(k) ? static_cast<char>(stand_in) : k.size() > 1 ? '\0' : k[0];
        line += c;
        typed.push_back(Typed{});
        echo(l, secret ? std::string_view("*") : std::string_view(&c, 1));
        continue;
      }
      char32_t c = 0;
      if (!typed_char(k, c, bytes)) continue;
      Typed t;
      if (secret) {
        echo(l, "*");
      } else {
        t = echo_unicode(l, c, typed);
      }
      t.bytes = static_cast<std::uint8_t>(bytes.size());
      line += bytes;
      typed.push_back(t);
    }
  }
}

std::string typed_line(std::optional<std::string_view> prompt, bool question, bool secret) {
  Layer& l = detail::layer();
  if (prompt) echo(l, *prompt);
  if (question) echo(l, "? ");
  bool was_visible = l.screen.cursor_visible();
  l.screen.set_visible(true);
  std::string line;
  try {
    line = edit_line(secret);
  } catch (...) {
    l.screen.set_visible(was_visible);
    throw;
  }
  l.screen.set_visible(was_visible);
  l.screen.end_line();
  detail::screen_changed(l);
  return line;
}

std::size_t skip_separators(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\n')) ++i;
  return i;
}

}  // namespace

std::string text_item(std::string_view line) {
  std::string_view rest = line.substr(skip_separators(line));
  if (!rest.empty() && rest.front() == '"') {
    rest.remove_prefix(1);
    return std::string(rest.substr(0, rest.find('"')));
  }
  return std::string(rest.substr(0, rest.find(',')));
}

float number_item(std::string_view line, Loc where) {
  return read_number(line.substr(skip_separators(line)), nullptr, where);
}

std::string input_text(std::optional<std::string_view> prompt, bool question) {
  return text_item(typed_line(prompt, question, false));
}

float input_number(std::optional<std::string_view> prompt, bool question, Loc where) {
  return number_item(typed_line(prompt, question, false), where);
}

std::string input_line(std::optional<std::string_view> prompt) { return typed_line(prompt, false, false); }

std::string input_secret(std::optional<std::string_view> prompt) { return typed_line(prompt, false, true); }

void type_unicode(bool on) { detail::layer().typed_unicode = on; }

}  // namespace devio
