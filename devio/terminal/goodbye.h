// What gives the terminal back: built in this one place, sent at the
// normal end and kept for the signal handlers' restore alike.
#pragma once

#include <string>

#include "devio/screen/model.h"

namespace devio::term {

// The view of the grid the terminal shows: its size in cells and the grid
// row in its top row.
struct View {
  int width = columns, height = rows;
  int top = 1;
};

// The goodbye after `last`, the last screen drawn (null before the first):
// a sequence a signal cut short is ended, the keyboard protocol popped when
// `keyboard_pushed`, the pen reset, the border beside and below the grid
// cleared, wrapping on again and the cursor shown where the shell's prompt
// goes. The prompt starts below the lower of the cursor's row and the last
// row holding a character other than a blank, so every row stays where it
// is; only from the terminal's last row does it scroll. Below a grid with
// rows of border under it, it starts under the grid.
std::string goodbye(const Screen* last, const View& view, bool keyboard_pushed);

}  // namespace devio::term
