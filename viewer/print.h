// Printing the document or the lines around the window.
#pragma once

#include "viewer/state.h"

namespace viewer {

// Key "p" or "P".
void print_file(ViewerState& s);

}  // namespace viewer
