#include "viewer/search.h"

#include "viewer/page.h"

namespace viewer {

// Not written yet: these keys get the invalid-key notice for now.
void find_string(ViewerState& s) { invalid_key_notice(s); }
void find_next(ViewerState& s) { invalid_key_notice(s); }
void next_without_find(ViewerState& s) { invalid_key_notice(s); }

}  // namespace viewer
