#include "viewer/search.h"

#include <algorithm>
#include <string>

#include "devio/files.h"
#include "devio/input.h"
#include "devio/screen.h"
#include "devio/text.h"
#include "viewer/page.h"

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
void show_progress(long long n, const std::string& search) {
  devio::locate(1, 1);
  devio::end_line();
  devio::print_text(searching_text);
  devio::print_number(n);
  devio::print_text(devio::concat(devio::concat("for ", search), "."));
  devio::end_line();
}

void show_not_found() {
  devio::clear_screen();
  devio::end_line();
  devio::print_text(not_found_text);
  devio::end_line();
}

long long window_bottom(long long found_line) { return std::max<long long>(found_line, window_rows); }

// Reads from the first line until one holds the search string; the first
// line read turns the search string into upper case. True when one does;
// the search line number then names it, otherwise it is line count + 1.
bool search_scan(ViewerState& s) {
  s.search_line = 1;
  devio::close_all();
  text_colours();
  devio::clear_screen();
  devio::open_input(s.file_name, 1);

  // The progress line is painted only when somebody can see it, so it has
  // to show what the last progress step wrote: the first one the answer as
  // typed, every later one the stored upper-case copy.
  const std::string typed = s.search_string;
  long long shown_line = 0;
  const std::string* shown_search = &typed;
  devio::LazyPaint progress([&shown_line, &shown_search] { show_progress(shown_line, *shown_search); });

  std::string& line = s.current_line;
  for (; s.search_line <= s.line_count; ++s.search_line) {
    shown_line = s.search_line;
    shown_search = s.search_line == 1 ? &typed : &s.search_string;
    progress.touch();
    devio::read_line(1, line);
    devio::upper_case_in_place(line);
    // Storing it back once is enough: upper case stays upper case.
    if (s.search_line == 1) devio::upper_case_in_place(s.search_string);
    if (devio::find_text(1, line, s.search_string) > 0) return true;
  }
  return false;
}

}  // namespace

void find_string(ViewerState& s) {
  bar_colours();
  devio::locate(1, 1);
  devio::print_text(blank_row);
  devio::locate(1, 1);
  s.search_string = devio::input_line(search_prompt);
  text_colours();
  devio::clear_screen();

  if (search_scan(s)) {
    devio::clear_screen();
    s.bottom_line = window_bottom(s.search_line);
    s.found = true;
    repaint(s);
    return;
  }
  show_not_found();
  s.found = false;
  devio::pause(not_found_seconds);
  devio::tone(beep_hz, limit_ticks);
  s.bottom_line = window_rows;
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
  devio::open_input(s.file_name, 1);
  text_colours();
  for (long long n = 1; n <= s.search_line; ++n) devio::skip_line(1);

  bool hit = false;
  {
    long long shown_line = 0;
    devio::LazyPaint progress([&shown_line, &s] { show_progress(shown_line, s.search_string); });
    std::string& line = s.current_line;
    while (++s.search_line <= s.line_count) {
      shown_line = s.search_line;
      progress.touch();
      devio::read_line(1, line);
      devio::upper_case_in_place(line);
      if (devio::find_text(1, line, s.search_string) > 0) {
        hit = true;
        break;
      }
    }
  }
  if (hit) {
    s.bottom_line = window_bottom(s.search_line);
    devio::pause(found_seconds);
    repaint(s);
    return;
  }
  // Past the last line: the next Next starts over after line 1.
  s.search_line = 1;
  show_not_found();
  devio::pause(not_found_seconds);
  devio::tone(beep_hz, limit_ticks);
  s.bottom_line = window_rows;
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
