#include "viewer/print.h"

#include <algorithm>
#include <string>

#include "devio/files.h"
#include "devio/input.h"
#include "devio/screen.h"
#include "devio/text.h"
#include "viewer/lines.h"
#include "viewer/page.h"

namespace viewer {

namespace {

const char* const range_question = "(E)ntire document or (S)creen only : ";
const char* const entire_width_qxs = "Enter Width : ";
const char* const width_prompt = "Enter width : ";
const char* const scanning_text = "Scanning thru line :";
const char* const form_feed = "\f";

constexpr double refused_ticks = 10;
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

// One line of the range: the piece from the column offset, at most `width`
// characters, its first form feed shown as "~".
void print_piece(const ViewerState& s, std::string& text, float width) {
  int at = devio::find_text(1, text, form_feed);
  if (at > 0) devio::replace_at(text, at, 1, "~");
  devio::clear_screen();
  devio::locate(1, 1, 1);
  devio::print_text("Printing....");
  devio::end_line();
  const int start = devio::to_whole(static_cast<float>(s.column_offset));
  devio::printer_text(devio::mid_of(text, start, devio::to_whole(width)));
  devio::printer_line_end();
}

void print_range(ViewerState& s, long long first, long long last, float width) {
  std::string text;
  if (s.program == Program::qxs) {
    for (long long n = first; n <= last; ++n) {
      text = fetch_line(s, n);
      print_piece(s, text, width);
    }
  } else {
    // QXB has to read its way to the first printed line.
    for (long long n = 1; n <= last; ++n) {
      if (n < first) {
        devio::locate(2, 1, 1);
        devio::print_text(scanning_text);
        devio::print_number(n);
        devio::end_line();
        devio::skip_line(1);
        continue;
      }
      devio::read_line(1, text);
      print_piece(s, text, width);
    }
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
    devio::open_input(s.file_name, 1);
    devio::clear_screen();
    devio::end_line();
    width = devio::input_number(s.program == Program::qxs ? entire_width_qxs : width_prompt);
    devio::clear_screen();
    devio::print_text("Printing...");
    devio::end_line();
    first = 1;
    last = s.lines_read;
  } else {
    devio::clear_screen();
    devio::end_line();
    width = devio::input_number(width_prompt, s.program == Program::qxb);
    devio::clear_screen();
    devio::close_all();
    devio::open_input(s.file_name, 1);
    devio::print_text("Printing - Please wait...");
    devio::end_line();
    devio::pause(1);
    last = s.bottom_line;
    first = std::max(1LL, s.bottom_line - lines_above_window);
  }
  print_range(s, first, last, width);
  repaint(s);
}

}  // namespace viewer
