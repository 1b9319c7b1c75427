// The passes over the viewed file: the counting pass and the passes that
// fetch and skip its lines, through the state's line source.
#pragma once

#include <functional>
#include <string>

namespace viewer {

struct ViewerState;

// The counting pass: reads the whole of the open viewed file once, with
// the running progress line on row 1.
void count_lines(ViewerState& s);

// A pass over the lines: opens the viewed file again.
void begin_pass(ViewerState& s);
// Line n of the pass (see LineSource::fetch).
const std::string& fetch_line(ViewerState& s, long long n);
// Passes over the first `count` lines of the pass.
void skip_lines(ViewerState& s, long long count, const std::function<void(long long)>& passing = {});
// Reads past the first `count` lines of the file as Next does.
void read_past(ViewerState& s, long long count);
void end_pass(ViewerState& s);

// Reads and drops the next `count` lines of the viewed file many at a time,
// with the errors of reading them one by one; `passed` hears the number of
// lines dropped so far after each step.
void pass_lines(long long count, const std::function<void(long long)>& passed = {});

}  // namespace viewer
