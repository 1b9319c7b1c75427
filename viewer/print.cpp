#include "viewer/print.h"

#include "viewer/page.h"

namespace viewer {

// Not written yet: the key gets the invalid-key notice for now.
void print_file(ViewerState& s) { invalid_key_notice(s); }

}  // namespace viewer
