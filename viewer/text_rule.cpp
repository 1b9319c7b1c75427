#include "viewer/text_rule.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "devio/files.h"
#include "devio/printer.h"
#include "devio/screen.h"
#include "devio/text.h"
#include "viewer/colours.h"
#include "viewer/repaint.h"
#include "viewer/state.h"

namespace viewer {

namespace {

const std::string short_line = "      ";
const std::string form_feed = "\f";

// The first escape and form feed of a line show as "~".
void mark_controls(std::vector<devio::ShownChar>& chars) {
  bool escape_seen = false;
  bool feed_seen = false;
  for (devio::ShownChar& c : chars) {
    if (!escape_seen && c.c == U'\x1b') {
      escape_seen = true;
      c.c = U'~';
    } else if (!feed_seen && c.c == U'\f') {
      feed_seen = true;
      c.c = U'~';
    }
  }
}

bool holds_dos(const ViewerState& s, const std::string& upper) {
  return !s.search_string.empty() && devio::find_text(1, upper, s.search_string) > 0;
}

// A line as Linux text, shaped once for both the highlight and the window.
struct Shaped {
  devio::ShownLine line;
  std::u32string folded;
  std::vector<devio::ShownChar> cut;
  std::vector<devio::Cell> cells;
};
Shaped& shaped() {
  static Shaped s;
  return s;
}

// Whether `line` holds the bytes `form`, looked for by its last byte: in
// UTF-8 the first bytes of a script's letters are those of every letter.
bool holds_form(std::string_view line, std::string_view form) {
  const char last = form.back();
  const std::size_t before = form.size() - 1;
  for (std::size_t at = before; at < line.size();) {
    const void* hit = std::memchr(line.data() + at, last, line.size() - at);
    if (hit == nullptr) return false;
    at = static_cast<std::size_t>(static_cast<const char*>(hit) - line.data());
    if (line.compare(at - before, before, form, 0, before) == 0) return true;
    ++at;
  }
  return false;
}

bool holds_linux(const ViewerState& s, const devio::ShownLine& line, std::u32string& folded) {
  if (s.folded_search.empty()) return false;
  devio::fold_shown(line, folded);
  return folded.find(s.folded_search) != std::u32string::npos;
}

}  // namespace

// The hint for a file the DOS rule reads that "auto" would read as Linux text.
void hint_if_linux(const ViewerState& s) {
  if (!devio::looks_like_linux_text(devio::peek_input(viewed_file, devio::text_sample_size))) return;
  const std::string name = s.file_name == devio::standard_input_name ? "standard input" : s.file_name;
  devio::hint_at_end(name + " looks like Linux text; DEVIO_TEXT=auto shows it as such");
}

void choose_text_rule(ViewerState& s) {
  switch (devio::text_setting()) {
    case devio::TextSetting::dos:
      s.linux_text = false;
      if (devio::text_setting_given()) return;
      // A pipe is looked at once it is counted: a look now could wait on
      // a quiet writer before anything is shown.
      if (devio::input_stamp(viewed_file).regular) {
        hint_if_linux(s);
      } else {
        s.hint_after_count = true;
      }
      return;
    case devio::TextSetting::linux_text:
      s.linux_text = true;
      break;
    case devio::TextSetting::by_content:
      s.linux_text = devio::looks_like_linux_text(devio::peek_input(viewed_file, devio::text_sample_size));
      break;
  }
  devio::read_as_linux_text(s.linux_text);
  devio::type_unicode(s.linux_text);
}

void hint_after_count(ViewerState& s) {
  if (!s.hint_after_count) return;
  s.hint_after_count = false;
  devio::close_all();
  devio::open_input(s.file_name, viewed_file);  // its copy now
  hint_if_linux(s);
  devio::close_all();
}

void show_line(const ViewerState& s, const std::string& line) {
  if (!s.linux_text) {
    std::string upper = line;
    devio::upper_case_in_place(upper);
    if (holds_dos(s, upper)) {
      bar_colours();
    } else {
      text_colours();
    }
    if (devio::length_of(line) < s.column_offset) {
      devio::print_text(short_line);
      return;
    }
    std::string display = line;
    mark_first(display, devio::key::esc);
    mark_first(display, form_feed);
    devio::print_text(devio::mid_of(display, s.column_offset, shown_columns));
    return;
  }
  Shaped& w = shaped();
  devio::shape_linux_line(line, w.line);
  const bool found = holds_linux(s, w.line, w.folded);
  if (found) {
    bar_colours();
  } else {
    text_colours();
  }
  if (w.line.columns < static_cast<std::size_t>(s.column_offset)) {
    devio::print_text(short_line);
    return;
  }
  mark_controls(w.line.chars);
  devio::cut_columns(w.line, static_cast<std::size_t>(s.column_offset), shown_columns, w.cut);
  const devio::Colour window = devio::screen().colour();
  w.cells.clear();
  for (const devio::ShownChar& c : w.cut) {
    // A found line keeps the bar's colours over the file's own.
    devio::Colour colour = window;
    if (!found) {
      const devio::PenColours pen = devio::pen_colours(c.pen, window.foreground(), window.background());
      colour = devio::Colour::of(pen.fg, pen.bg);
    }
    devio::append_cells(w.cells, c.c, colour);
    for (char32_t mark : c.marks) {
      if (mark != 0) devio::append_cells(w.cells, mark, colour);
    }
  }
  devio::print_cells(w.cells);
}

namespace {

// Without a key for the skip: for some characters of the search string,
// each of their case forms in a line's bytes. A line that lacks every form
// of one of them cannot hold the string, and need not be shaped.
void choose_search_forms(ViewerState& s) {
  constexpr std::size_t most = 6;  // characters looked for; each costs a search of the line
  s.search_forms.clear();
  if (!skip_key(s).empty()) return;
  const std::string_view text = s.search_string;
  std::vector<char32_t> chosen;
  for (std::size_t i = 0; i < text.size() && chosen.size() < most;) {
    const devio::Utf8Char u = devio::utf8_char_at(text, i);
    if (u.length == 0) {
      ++i;
      continue;
    }
    i += u.length;
    const devio::CharKind kind = devio::char_kind(u.c);
    if (kind == devio::CharKind::mark || kind == devio::CharKind::hidden) continue;
    if (std::find(chosen.begin(), chosen.end(), u.c) == chosen.end()) chosen.push_back(u.c);
  }
  for (char32_t c : chosen) {
    std::vector<std::string>& forms = s.search_forms.emplace_back();
    for (char32_t form : devio::case_forms(c)) {
      devio::append_utf8(forms.emplace_back(), form);
      // A line that is not UTF-8 shows each byte as its code page 437 character.
      if (const int code = devio::cp437_code(form); code >= 0x80) forms.emplace_back(1, static_cast<char>(code));
    }
  }
}

}  // namespace

void prepare_search(ViewerState& s) {
  if (!s.linux_text) {
    devio::upper_case_in_place(s.search_string);
    return;
  }
  s.search_string = devio::upper_utf8(s.search_string);
  s.folded_search = devio::fold_utf8(s.search_string);
  choose_search_forms(s);
}

bool holds_search(const ViewerState& s, std::string& line) {
  if (!s.linux_text) {
    devio::upper_case_in_place(line);
    return devio::find_text(1, line, s.search_string) > 0;
  }
  if (s.search_string.empty()) return true;  // as an empty text is found at the start
  for (const std::vector<std::string>& forms : s.search_forms) {
    if (std::none_of(forms.begin(), forms.end(), [&](const std::string& f) { return holds_form(line, f); })) return false;
  }
  Shaped& w = shaped();
  devio::shape_linux_line(line, w.line);
  return holds_linux(s, w.line, w.folded);
}

std::string_view skip_key(const ViewerState& s) {
  const std::string_view text = s.search_string;
  if (!s.linux_text) return text;
  // Colour sequences and overstrikes may stand between any two characters
  // of a line, so only one character can be looked for; a printable ASCII
  // one other than the blank is in the file as it shows. K and S are not:
  // the Kelvin sign and the long s fold to them.
  static constexpr std::string_view common = "ETAOINHRDLCUMWFGYPBVJXQZ";
  std::string_view best;
  std::size_t best_rank = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c <= ' ' || c >= '\x7F' || c == 'K' || c == 'S' || c == 'k' || c == 's') continue;
    const std::size_t at = common.find(c);
    const std::size_t rank = at == std::string_view::npos ? common.size() : at;
    if (best.empty() || rank > best_rank) {
      best = text.substr(i, 1);
      best_rank = rank;
    }
  }
  return best;
}

void print_with_search(const ViewerState& s, const std::string& text) {
  if (s.linux_text) {
    devio::print_utf8(text);
  } else {
    devio::print_text(text);
  }
}

void print_cut(const ViewerState& s, const std::string& line, int start, int width) {
  if (!s.linux_text) {
    devio::printer_text(devio::mid_of(line, start, width));
    return;
  }
  (void)devio::mid_of(std::string(), start, width);  // its errors: the cut is made below
  devio::LinuxPiece piece;
  devio::linux_piece(line, static_cast<std::size_t>(start), static_cast<std::size_t>(width), piece);
  if (piece.utf8) {
    devio::printer_text_utf8(piece.bytes);
  } else {
    devio::printer_text(piece.bytes);
  }
}

}  // namespace viewer
