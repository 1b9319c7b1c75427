// The line sources: QXS's line table and QXB's rereading of the file.
#pragma once

#include <string>

#include "viewer/state.h"

namespace viewer {

// The counting pass: reads the whole of the open file 1 once, with the
// running progress line on row 1; QXS stores every line in its table.
void count_lines(ViewerState& s);

// Stores `line` as entry n of the line table: error 9 past the table's
// last entry, error 7 when the line text budget would be exceeded.
void store_line(ViewerState& s, long long n, const std::string& line);

// A pass over the lines: opens the file as file 1 again.
void begin_pass(ViewerState& s);
// Line n, with n rising by one from call to call within a pass (QXB reads
// the next line of file 1; QXS looks the entry up). Valid until the next call.
const std::string& fetch_line(ViewerState& s, long long n);
// Passes over `count` lines without delivering them (QXB reads and drops
// them; QXS has nothing to do).
void skip_lines(ViewerState& s, long long count);
void end_pass(ViewerState& s);

}  // namespace viewer
