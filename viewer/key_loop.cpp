/*
 * Reads keys and turns them into changes of the viewer state followed by a repaint, or hands them
 * on to searching, printing or quitting. key_loop waits for a key and passes it to handle_key,
 * which moves the bottom line, the column offset or the step. A move past a limit beeps and stops
 * at the limit.
 */
#include "viewer/key_loop.h"

#include "devio/files.h"
#include "devio/screen.h"
#include "devio/text.h"
#include "viewer/colours.h"
#include "viewer/exits.h"
#include "viewer/print.h"
#include "viewer/repaint.h"
#include "viewer/search.h"

namespace viewer {

namespace {

namespace key = devio::key;

constexpr double invalid_key_seconds = 2;

void limit_beep() { devio::tone(beep_hz, limit_ticks); }

// Landing exactly on the last line gives no beep: with 100 lines, 95 plus 5 is accepted, while 95
// plus 10 beeps and stops at 100.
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

void move_right(ViewerState& s) {
  s.column_offset += s.move_step;
  if (s.column_offset > max_offset) {
    limit_beep();
    s.column_offset = max_offset;
  }
}

void move_left(ViewerState& s) {
  s.column_offset -= s.move_step;
  if (s.column_offset < 1) {
    limit_beep();
    s.column_offset = 1;
  }
}

// Adding 32 to a capital gives its small letter: 'Q' is 81 and 'q' is 113. The size test keeps out
// longer keys that start with the same character.
bool is_letter(const std::string& k, char upper) { return k.size() == 1 && (k[0] == upper || k[0] == upper + 32); }

}  // namespace

void invalid_key_notice(ViewerState& s) {
  devio::clear_screen();
  devio::print_text("  Invalid Key pressed...");
  devio::end_line();
  devio::close_all();
  devio::tone(beep_hz, notice_ticks);
  devio::pause(invalid_key_seconds);
  repaint(s);
}

void handle_key(ViewerState& s, const std::string& k) {
  text_colours();
  const int code = devio::code_of(k);
  if (code >= '0' && code <= '9') {
    // The distance from '0' is the step, so '7' gives 55 - 48 = 7; '0' itself would give no
    // movement and selects max_step.
    s.move_step = code == '0' ? max_step : code - '0';
    repaint(s);
  } else if (is_letter(k, 'Q') || k == key::esc) {
    quit_exit();
  } else if (k == key::down) {
    move_down(s, s.move_step);
    repaint(s);
  } else if (k == key::page_down) {
    move_down(s, page_step);
    repaint(s);
  } else if (k == key::up) {
    move_up(s, s.move_step);
    repaint(s);
  } else if (k == key::page_up) {
    move_up(s, page_step);
    repaint(s);
  } else if (k == key::home) {
    s.bottom_line = window_rows;
    repaint(s);
  } else if (k == key::end) {
    s.bottom_line = s.line_count;
    repaint(s);
  } else if (k == key::right) {
    move_right(s);
    repaint(s);
  } else if (k == key::left) {
    move_left(s);
    repaint(s);
  } else if (is_letter(k, 'F')) {
    find_string(s);
  } else if (is_letter(k, 'N') && s.search_string.empty()) {
    // Comes before the plain N test, so find_next runs only with a search string set.
    next_without_find(s);
  } else if (is_letter(k, 'P')) {
    print_file(s);
  } else if (is_letter(k, 'N')) {
    find_next(s);
  } else {
    invalid_key_notice(s);
  }
}

void key_loop(ViewerState& s) {
  for (;;) {
    std::string k;
    do {
      k = devio::read_key();
    } while (k.empty());
    handle_key(s, k);
  }
}

}  // namespace viewer
