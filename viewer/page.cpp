/*
 * Draws the page and drives the viewer from the keyboard. key_loop reads a key into the state, and
 * for a movement key handle_key changes the position or column there and calls repaint, which
 * fetches the window's lines afresh through the line source. The position, step and search string
 * live in the state from one key to the next, and repaint brings a bottom line past the end of the
 * file back to the last line. The exits close the files and end the program.
 */
#include "viewer/page.h"

#include <algorithm>

#include "devio/files.h"
#include "devio/program.h"
#include "devio/screen.h"
#include "devio/text.h"
#include "viewer/lines.h"
#include "viewer/print.h"
#include "viewer/search.h"

namespace viewer {

void text_colours() { devio::set_colours(15, 1, 1); }
void bar_colours() { devio::set_colours(15, 0, 1); }
void exit_colours() { devio::set_colours(15, 0, 0); }

namespace {

const char* const status_text =
    "  Arrows  <End>  (F)ind  <Home>  (N)ext  <PGDN>  <PGUP>  (P)rint  (Q)uit  MV=";
const char* const working_bar =
    "  Working...                                                                    ";
const char* const short_line = "      ";

// Clears the whole screen, so it has to run before the first line of the page is printed.
void paint_status(const ViewerState& s) {
  devio::clear_screen();
  devio::locate(1, 1, 1);
  bar_colours();
  devio::print_text(status_text);
  devio::print_text(devio::right_of(devio::short_number(static_cast<long long>(s.move_step)), 2));
  devio::print_text(" ");
  text_colours();
}

// The first escape and the first form feed show as "~"; later ones as
// their glyphs.
void mark_controls(std::string& line) {
  for (const char* code : {"\x1b", "\x0c"}) {
    int at = devio::find_text(1, line, code);
    // One character replaces one, so the columns of the line do not shift.
    if (at > 0) devio::replace_at(line, at, 1, "~");
  }
}

void limit_beep() { devio::tone(beep_hz, limit_ticks); }

}  // namespace

void repaint(ViewerState& s) {
  devio::locate(1, 1, 1);
  s.line_count = s.lines_read;
  devio::close_all();
  s.status_painted = false;
  bar_colours();
  devio::locate(1, 1, 1);
  devio::print_text(working_bar);
  devio::pause(0.5);
  text_colours();
  // Home and move_up can set window_rows in a file with fewer lines; this brings the bottom line
  // back to the last one.
  if (s.line_count < s.bottom_line) s.bottom_line = s.line_count;
  begin_pass(s);

  const long long first = s.bottom_line - window_span;
  long long n = std::max(1LL, first);
  // Lines before the window show nothing; QXB still has to read past them.
  skip_lines(s, n - 1);
  for (;;) {
    if (n > s.line_count) break;
    const std::string& line = fetch_line(s, n);
    // Searching and measuring use this capitals copy, taken before mark_controls changes the shown
    // one.
    s.current_line = devio::upper_case(line);
    s.display_line = line;
    if (n == first) paint_status(s);
    // Covers short pages, where first can lie below 1 and n never equals it. The flag limits this
    // to one time, as another clear would wipe the lines already printed.
    if (s.bottom_line < window_rows && !s.status_painted) {
      s.status_painted = true;
      paint_status(s);
    }
    mark_controls(s.display_line);
    if (!s.search_string.empty() && devio::find_text(1, s.current_line, s.search_string) > 0) {
      bar_colours();
    } else {
      text_colours();
    }
    const bool in_window = n >= first && n <= s.bottom_line;
    if (in_window) {
      if (devio::length_of(s.current_line) < s.column_offset) {
        // A line that ends left of the column offset shows six blanks, in the bar colours if it
        // holds the search string, so a found line can still be seen.
        devio::print_text(short_line);
        text_colours();
      } else {
        devio::print_text(devio::mid_of(s.display_line, s.column_offset, shown_columns));
      }
    }
    // The bottom line gets no line end, so the cursor does not move below the window.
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

void invalid_key_notice(ViewerState& s) {
  devio::clear_screen();
  devio::print_text("  Invalid Key pressed...");
  devio::end_line();
  devio::close_all();
  devio::tone(beep_hz, notice_ticks);
  devio::pause(2);
  repaint(s);
}

void quit_exit() {
  devio::clear_screen();
  devio::end_line();
  devio::print_text("  Quitting....");
  devio::end_line();
  devio::pause(1);
  devio::close_all();
  exit_colours();
  devio::clear_screen();
  devio::end_program();
}

void open_failure_exit() {
  devio::close_all();
  exit_colours();
  devio::clear_screen();
  devio::end_line();
  devio::print_text("Can't find the file specified...");
  devio::end_line();
  devio::end_program();
}

void too_big_exit() {
  static const char* const lines[] = {
      "This file was too big to read into memory.  Please use QXB.EXE to view",
      "your file.  QXB.EXE is a slower program than QXS.EXE, but you will not run",
      "into memory problems (in most cases).  ",
      "",
      "Both programs QXB.EXE (Quillox-Big) and QXS.EXE (Quillox-Small) are part",
      "of this file : QUILLOX2.ZIP.",
      "",
      "THANK YOU for using the QUILLOX series!!",
  };
  devio::close_all();
  devio::clear_screen();
  for (const char* line : lines) {
    devio::print_text(line);
    devio::end_line();
  }
  devio::end_program();
}

namespace {

// An extended key acted on: code 0, then the given scan-code character.
bool is_extended(const std::string& key, char scan) {
  // The leading zero tells the Down key, which is zero and 'P', from a typed P, which prints.
  return key.size() == 2 && key[0] == '\0' && key[1] == scan;
}

void move_down(ViewerState& s, long long by) {
  s.bottom_line += by;
  if (s.bottom_line > s.line_count) {
    s.bottom_line = s.line_count;
    limit_beep();
  }
}

void move_up(ViewerState& s, long long by) {
  s.bottom_line -= by;
  if (s.bottom_line < window_rows) {
    s.bottom_line = window_rows;
    limit_beep();
  }
}

}  // namespace

void handle_key(ViewerState& s, const std::string& key) {
  text_colours();
  const int code = devio::code_of(key);
  if (code >= '0' && code <= '9') {
    // '0' has the code 48, so '7', code 55, gives a step of 7.
    s.move_step = code == '0' ? max_step : code - '0';
    repaint(s);
  } else if (key == "q" || key == "Q" || key == "\x1b") {
    quit_exit();
  } else if (is_extended(key, 'P')) {
    move_down(s, s.move_step);
    repaint(s);
  } else if (is_extended(key, 'Q')) {
    move_down(s, page_step);
    repaint(s);
  } else if (is_extended(key, 'H')) {
    move_up(s, s.move_step);
    repaint(s);
  } else if (is_extended(key, 'I')) {
    move_up(s, page_step);
    repaint(s);
  } else if (is_extended(key, 'G')) {
    s.bottom_line = window_rows;
    repaint(s);
  } else if (is_extended(key, 'O')) {
    s.bottom_line = s.line_count;
    repaint(s);
  } else if (is_extended(key, 'M')) {
    s.column_offset += s.move_step;
    if (s.column_offset > max_offset) {
      limit_beep();
      s.column_offset = max_offset;
    }
    repaint(s);
  } else if (is_extended(key, 'K')) {
    // With offset 5 and step 10 this gives -5, which beeps and becomes 1, the first column.
    s.column_offset -= s.move_step;
    if (s.column_offset < 1) {
      limit_beep();
      s.column_offset = 1;
    }
    repaint(s);
  } else if (key == "f" || key == "F") {
    find_string(s);
  } else if ((key == "N" || key == "n") && s.search_string.empty()) {
    // The empty search string is caught here, ahead of the plain N test that calls find_next.
    next_without_find(s);
  } else if (key == "p" || key == "P") {
    print_file(s);
  } else if (key == "N" || key == "n") {
    find_next(s);
  } else {
    invalid_key_notice(s);
  }
}

void key_loop(ViewerState& s) {
  for (;;) {
    do {
      s.key = devio::read_key();
    } while (s.key.empty());
    // The handler gets a reference to s.key itself, so its argument changes if s.key does.
    handle_key(s, s.key);
  }
}

}  // namespace viewer
