// The two viewer programs, run on whatever console devio is given.
#pragma once

namespace viewer {

// QUILLOX (SMALL): holds every line in its table, at most 20000 lines.
void qxs();
// QUILLOX (BIG): keeps no lines and reads the file again for every page.
void qxb();

}  // namespace viewer
