#include "viewer/print.h"

#include <algorithm>
#include <string>

#include "devio/files.h"
#include "devio/printer.h"
#include "devio/screen.h"
#include "devio/text.h"
#include "viewer/lines.h"
#include "viewer/repaint.h"
#include "viewer/text_rule.h"
#include "viewer/viewer.h"

namespace viewer {

namespace {

const char* const range_question = "(E)ntire document or (S)creen only : ";
const char* const scanning_text = "Scanning thru line :";
const std::string form_feed = "\f";

constexpr int scanning_row = 2;
constexpr double refused_ticks = 10;
constexpr double screen_wait_seconds = 1;
constexpr long long lines_above_window = 24;  // Screen only: 25 lines end at the bottom line

// Asks until the answer is "E" or "S".
std::string ask_range() {
  for (;;) {
    devio::clear_screen();
    devio::end_line();
    std::string answer = devio::upper_case(devio::input_text(range_question));
    if (answer == "S" || answer == "E") return answer;
    devio::tone(beep_hz, refused_ticks);
  }
}

// The width question after the range answer, in the program's own words.
float ask_width(const ViewerState& s, bool entire) {
  devio::clear_screen();
  devio::end_line();
  const ViewerProgram& p = *s.program;
  if (entire) return devio::input_number(p.entire_width_prompt);
  return devio::input_number(p.screen_width_prompt, p.screen_width_question);
}

// One line of the range: the piece from the column offset, at most `width`
// characters, its first form feed shown as "~".
void print_piece(const ViewerState& s, std::string& text, float width) {
  mark_first(text, form_feed);
  devio::clear_screen();
  devio::locate(top_row, 1, cursor_on);
  devio::print_text("Printing....");
  devio::end_line();
  const int start = devio::to_whole(static_cast<float>(s.column_offset));
  print_cut(s, text, start, devio::to_whole(width));
  devio::printer_line_end();
}

void print_range(ViewerState& s, long long first, long long last, float width) {
  // A source that rereads the file has to read its way to the first line,
  // many lines at a time: the notice names the line read past last.
  skip_lines(s, first - 1, [](long long n) {
    devio::locate(scanning_row, 1, cursor_on);
    devio::print_text(scanning_text);
    devio::print_number(n);
    devio::end_line();
  });
  std::string text;
  for (long long n = first; n <= last; ++n) {
    text = fetch_line(s, n);
    print_piece(s, text, width);
  }
  devio::printer_text(form_feed);
  devio::printer_line_end();
  devio::clear_screen();
}

}  // namespace

void print_file(ViewerState& s) {
  const std::string answer = ask_range();
  long long first = 1;
  long long last = 0;
  float width = 0;
  if (answer == "E") {
    devio::open_input(s.file_name, viewed_file);
    width = ask_width(s, true);
    devio::clear_screen();
    devio::print_text("Printing...");
    devio::end_line();
    first = 1;
    last = s.lines_read;
  } else {
    width = ask_width(s, false);
    devio::clear_screen();
    devio::close_all();
    devio::open_input(s.file_name, viewed_file);
    devio::print_text("Printing - Please wait...");
    devio::end_line();
    devio::pause(screen_wait_seconds);
    last = s.bottom_line;
    first = std::max(1LL, s.bottom_line - lines_above_window);
  }
  print_range(s, first, last, width);
  repaint(s);
}

}  // namespace viewer
