#include "devio/terminal/goodbye.h"

#include <algorithm>

#include "devio/terminal/control.h"

namespace devio::term {
namespace {

// The lowest grid row that holds a character other than a blank; 0 when none.
// Blanks in colour are not content; a character of its own or a mark is.
int last_written_row(const Screen& screen) {
  for (int r = rows; r >= 1; --r) {
    for (int c = 1; c <= columns; ++c) {
      const Cell& cell = screen.at(r, c);
      if (cell.unicode != 0 || cell.marks[0] != 0 || cell.marks[1] != 0) return r;
      if (cell.code != ' ' && cell.code != 0 && cell.code != 255) return r;
    }
  }
  return 0;
}

}  // namespace

std::string goodbye(const Screen* last, const View& view, bool keyboard_pushed) {
  std::string g(ctl::cancel);
  if (keyboard_pushed) g += ctl::keyboard_pop;
  g += ctl::pen_reset;
  if (last == nullptr) {  // nothing drawn: a fresh line is all
    g += ctl::autowrap_on;
    g += ctl::cursor_shown;
    g += ctl::new_line;
    return g;
  }
  int shown_rows = std::min(view.height, rows - view.top + 1);
  if (view.width > columns) {
    for (int y = 1; y <= shown_rows; ++y) {
      ctl::append_position(g, y, columns + 1);
      g += ctl::erase_right;
    }
  }
  g += ctl::autowrap_on;
  g += ctl::cursor_shown;
  if (view.height > shown_rows) {
    ctl::append_position(g, shown_rows + 1, 1);
    g += ctl::erase_below;
    return g;
  }
  int lowest = std::max(last->row(), last_written_row(*last));
  int y = std::clamp(lowest - view.top + 1, 1, view.height);
  if (y < view.height) {
    ctl::append_position(g, y + 1, 1);
  } else {
    ctl::append_position(g, y, 1);
    g += ctl::new_line;
  }
  return g;
}

}  // namespace devio::term
