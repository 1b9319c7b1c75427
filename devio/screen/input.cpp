#include "devio/screen/input.h"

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

// Takes back the last typed character and blanks its cell.
void erase_one(Layer& l, std::string& line) {
  Screen& s = l.screen;
  if (line.empty() || (s.row() == 1 && s.col() == 1 && !s.wrap_pending())) return;
  line.pop_back();
  int row = s.row();
  int col = s.col();
  if (s.wrap_pending()) {
    col = columns;  // the last character stands in the cell under the cursor
  } else if (col == 1) {
    --row;
    col = columns;
  } else {
    --col;
  }
  s.put_cell(row, col, Cell{' ', s.colour()});
  s.place(row, col);
  detail::screen_changed(l);
}

std::string edit_line(bool secret) {
  Layer& l = detail::layer();
  std::string line;
  for (;;) {
    std::string k = wait_key(l);
    if (k == key::enter) return line;
    if (k == key::backspace || k == key::left) {
      erase_one(l, line);
    } else if (k == key::esc) {
      while (!line.empty()) {
        std::size_t before = line.size();
        erase_one(l, line);
        if (line.size() == before) break;  // stuck at row 1, column 1
      }
    } else if (!k.empty() && line.size() < max_typed) {
      char c = k.size() > 1 ? '\0' : k[0];
      line += c;
      echo(l, secret ? std::string_view("*") : std::string_view(&c, 1));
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

}  // namespace devio
