// Find and Next.
#pragma once

#include "viewer/state.h"

namespace viewer {

// Key "f" or "F": asks for a search string and scans from the first line.
void find_string(ViewerState& s);
// Key "n" or "N" with a search string in force: continues the scan.
void find_next(ViewerState& s);
// Key "n" or "N" while no search string is in force.
void next_without_find(ViewerState& s);

}  // namespace viewer
