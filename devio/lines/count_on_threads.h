// Counting a regular file's lines on three threads (count_on_threads.cpp):
// the first pass of a viewer over its file, at the speed of the disk.
#pragma once

#include <functional>

#include "devio/program.h"

namespace devio {

// Counts the lines of input file `file`, a regular file of which nothing
// is read yet, as skip_lines would, many pieces at once on three threads,
// as far as that is plain: whole pieces of the file, each 4 KiB of which
// holds a line end and, unless the file is read as Linux text, no Ctrl-Z.
// Returns how many it counted (0 when it counted none) and leaves the file
// at the start of the next line, where skip_lines goes on. `place` hears the offset where the line after every
// multiple of `spacing` lines starts, `counted` the lines counted so far
// now and then; neither may raise, or the file is left where the count
// was. A read that fails raises nothing here: the count stops, and the
// reading after it meets the failure.
long long count_plain_lines(int file, long long spacing, const std::function<void(long long)>& place,
                            const std::function<void(long long)>& counted, Loc where = Loc::current());

}  // namespace devio
