/*
 * Redraws the whole page from a fresh pass over the lines. It shows a working bar, reads past what
 * lies above the window, then prints up to 23 lines under the status line. The bottom line in the
 * state decides which lines those are, so callers set it first; a value past the end is lowered to
 * the last line and stays so.
 */
#include "viewer/repaint.h"

#include <algorithm>

#include "devio/files.h"
#include "devio/screen.h"
#include "devio/text.h"
#include "viewer/colours.h"
#include "viewer/lines.h"
#include "viewer/text_rule.h"

namespace viewer {

namespace {

const char* const status_text =
    "  Arrows  <End>  (F)ind  <Home>  (N)ext  <PGDN>  <PGUP>  (P)rint  (Q)uit  MV=";
const char* const working_bar =
    "  Working...                                                                    ";

constexpr double working_seconds = 0.5;

void paint_status(const ViewerState& s) {
  devio::clear_screen();
  devio::locate(top_row, 1, cursor_on);
  bar_colours();
  devio::print_text(status_text);
  devio::print_text(devio::right_of(devio::short_number(static_cast<long long>(s.move_step)), 2));
  devio::print_text(" ");
  text_colours();
}

}  // namespace

void mark_first(std::string& line, const std::string& code) {
  int at = devio::find_text(1, line, code);
  if (at > 0) devio::replace_at(line, at, 1, "~");
}

void repaint(ViewerState& s) {
  devio::locate(top_row, 1, cursor_on);
  s.line_count = s.lines_read;
  devio::close_all();
  bool status_painted = false;  // a short file paints it at its first line
  bar_colours();
  devio::locate(top_row, 1, cursor_on);
  devio::print_text(working_bar);
  devio::pause(working_seconds);
  text_colours();
  if (s.line_count < s.bottom_line) s.bottom_line = s.line_count;
  begin_pass(s);

  const long long first = s.bottom_line - window_span;
  long long n = std::max(1LL, first);
  // Lines before the window show nothing; QXB still has to read past them.
  skip_lines(s, n - 1);
  for (;;) {
    if (n > s.line_count) break;
    const std::string& line = fetch_line(s, n);
    if (n == first) paint_status(s);
    // With a bottom line under 23, n never equals first, so the status is painted here instead,
    // once. Painting clears the screen, so it has to come before the first line is shown.
    if (s.bottom_line < window_rows && !status_painted) {
      status_painted = true;
      paint_status(s);
    }
    const bool in_window = n >= first && n <= s.bottom_line;
    if (in_window) show_line(s, line);
    // No line end after the bottom line, so the cursor stays on its row.
    if (in_window && n != s.bottom_line) {
      text_colours();
      devio::end_line();
    }
    ++n;
    text_colours();
    if (n > s.bottom_line) break;
  }
  end_pass(s);
}

}  // namespace viewer
