#include "viewer/search.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "devio/files.h"
#include "devio/screen.h"
#include "devio/text.h"
#include "viewer/colours.h"
#include "viewer/lines.h"
#include "viewer/repaint.h"
#include "viewer/text_rule.h"

namespace viewer {

namespace {

const char* const search_prompt = "Enter Search String : ";
const char* const searching_text = "  Searching line";
const char* const not_found_text = "  Not found!";
const char* const next_first_text =
    "  You must first do a (F)ind before you can find the (N)ext occurrence!";
const std::string blank_row(devio::columns, ' ');

constexpr double not_found_seconds = 2;
constexpr double found_seconds = 1;
constexpr double next_first_seconds = 3;

// Row 2: "  Searching line 12 for ABC."
void show_progress(const ViewerState& s, long long n, const std::string& search) {
  devio::locate(top_row, 1, cursor_on);
  devio::end_line();
  devio::print_text(searching_text);
  devio::print_number(n);
  print_with_search(s, devio::concat(devio::concat("for ", search), "."));
  devio::end_line();
}

long long window_bottom(long long found_line) { return std::max<long long>(found_line, window_rows); }

// Reads on from line `s.search_line` of the open viewed file until a line
// holds the search string. The first line read turns the search string into
// upper case (Next finds it so already). True when one does; the search
// line number then names it, otherwise it is line count + 1. The lines
// before one that holds the string are passed over in the read buffer, many
// at a time; only that one is copied, upper-cased and compared.
bool scan(ViewerState& s) {
  // The progress line is painted only when somebody can see it, so it has
  // to show what the last progress step wrote: the first one the string as
  // it stood, every later one the stored upper-case copy.
  const std::string before = s.search_string;
  const long long first = s.search_line;
  long long shown_line = 0;
  devio::LazyPaint progress(
      [&] { show_progress(s, shown_line, shown_line == first ? before : s.search_string); });
  // Reading the first line stores the search string back in upper case.
  if (s.search_line <= s.line_count) prepare_search(s);
  const std::string_view key = skip_key(s);
  std::string line;
  while (s.search_line <= s.line_count) {
    if (!key.empty()) {
      const long long passed = devio::skip_lines_without(viewed_file, s.line_count - s.search_line + 1, key);
      if (passed > 0) {
        s.search_line += passed;
        shown_line = s.search_line - 1;
        progress.advance();
        continue;
      }
    }
    shown_line = s.search_line;
    progress.advance();
    devio::read_line(viewed_file, line);
    if (holds_search(s, line)) return true;
    ++s.search_line;
  }
  return false;
}

// "  Not found!", its pause and beep, then the first page.
void not_found_ending(ViewerState& s) {
  devio::clear_screen();
  devio::end_line();
  devio::print_text(not_found_text);
  devio::end_line();
  devio::pause(not_found_seconds);
  devio::tone(beep_hz, limit_ticks);
  s.bottom_line = window_rows;
  repaint(s);
}

}  // namespace

void find_string(ViewerState& s) {
  bar_colours();
  devio::locate(top_row, 1, cursor_on);
  devio::print_text(blank_row);
  devio::locate(top_row, 1, cursor_on);
  s.search_string = devio::input_line(search_prompt);
  text_colours();
  devio::clear_screen();

  s.search_line = 1;
  devio::close_all();
  text_colours();
  devio::clear_screen();
  devio::open_input(s.file_name, viewed_file);
  s.found = scan(s);
  if (!s.found) {
    not_found_ending(s);
    return;
  }
  devio::clear_screen();
  s.bottom_line = window_bottom(s.search_line);
  repaint(s);
}

void find_next(ViewerState& s) {
  if (!s.found) {
    s.search_string.clear();
    next_without_find(s);
    return;
  }
  devio::close_all();
  devio::clear_screen();
  devio::open_input(s.file_name, viewed_file);
  text_colours();
  read_past(s, s.search_line);
  ++s.search_line;
  if (!scan(s)) {
    // Past the last line: the next Next starts over after line 1.
    s.search_line = 1;
    not_found_ending(s);
    return;
  }
  s.bottom_line = window_bottom(s.search_line);
  devio::pause(found_seconds);
  repaint(s);
}

void next_without_find(ViewerState& s) {
  devio::clear_screen();
  devio::end_line();
  devio::print_text(next_first_text);
  devio::end_line();
  devio::tone(beep_hz, notice_ticks);
  devio::pause(next_first_seconds);
  repaint(s);
}

}  // namespace viewer
