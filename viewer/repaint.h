// The page: the status line and the window of file lines under it.
#pragma once

#include <string>

#include "viewer/state.h"

namespace viewer {

// Draws the page ending at the bottom line under the status line.
void repaint(ViewerState& s);

// Shows the first `code` in `line` as "~"; later ones keep their glyphs.
void mark_first(std::string& line, const std::string& code);

}  // namespace viewer
