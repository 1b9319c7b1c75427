// The line-end rule of an open file and the reading of lines by it: what
// the other sources above the buffer (find_skip.cpp, count_on_threads.cpp)
// need of reading.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "devio/files/file_table.h"

namespace devio::files_detail {

// Under the DOS rule only a CR ends a line (an LF right after it belongs to
// that line end); under the LF rule (DEVIO_LINE_END=lf, Linux text) an LF
// alone ends one too. Either way a line end is marked by one byte: the CR,
// or the lone LF. The rule is the file's own (Input::lf_ends), chosen when
// it opens.

// How many lines a skip passed, and whether it stopped before a line that
// may be longer than a string can be (the exact line reading decides).
struct Skipped {
  std::uint64_t lines = 0;
  bool long_line = false;
};

// The scans of one rule on the processor at hand.
struct LineScans {
  bool lf_ends;  // the LF rule
  // The first line-end byte in b[from, limit), or limit when there is none.
  std::size_t (*find_end)(const char* b, std::size_t from, std::size_t limit);
  // Skips up to `most` lines that end in buf[pos, limit), limit at most
  // scan_limit, by counting the line ends of whole blocks; pos moves to the
  // start of the first line not skipped.
  Skipped (*skip)(File&, std::uint64_t most, std::size_t limit);
  // The line ends of the scan block at p (scans.h).
  std::uint64_t (*scan_block_ends)(const char* p, bool& has_ctrl_z, bool cr_before, bool& crs);
};
// The scans of the file's rule on the processor at hand.
const LineScans& scans_of(File& f);

// The next line as a view into the buffer, valid until the next read; the
// line and its end are consumed.
std::string_view next_line(File& f, Loc where);

}  // namespace devio::files_detail
