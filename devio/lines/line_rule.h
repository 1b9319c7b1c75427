// The line-end rule and the reading of lines by it: what the rooms of the
// files that read lines (find_skip.cpp, fields.cpp) and the buffer's
// refilling (files.cpp) need of line_ends.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "devio/files/file_table.h"

namespace devio::files_detail {

// Under the DOS rule only a CR ends a line (an LF right after it belongs to
// that line end); with DEVIO_LINE_END=lf an LF alone ends one too. Either
// way a line end is marked by one byte: the CR, or the lone LF.
extern bool lf_ends;  // DEVIO_LINE_END=lf or DEVIO_TEXT, read at program start

// How many lines a block skip passed, and whether it stopped before a line
// that may be longer than a string can be (the exact line reading decides).
struct Skipped {
  std::uint64_t lines = 0;
  bool long_line = false;
};

// The scans for the rule in force and the processor at hand, chosen once.
struct Scans {
  std::size_t (*find_end)(const File&, std::size_t, std::size_t);
  // Skips up to `most` lines that end in buf[pos, limit), limit at most
  // scan_limit, by counting the line ends of whole blocks; pos moves to the
  // start of the first line not skipped.
  Skipped (*skip)(File&, std::uint64_t, std::size_t);
  // The line ends among the 4096 bytes at p, and whether a Ctrl-Z is among
  // them (then perhaps not all are counted); `cr_before`: the byte before p
  // is a CR; `crs`: a hint kept from window to window of one run of them,
  // false at its start.
  std::uint64_t (*window_ends)(const char* p, bool& has_ctrl_z, bool cr_before, bool& crs);
};
inline constexpr std::size_t window = 4096;  // bytes window_ends counts
extern Scans scans;

// Picks the rule of the run and the scans for it; see line_ends.cpp.
// Whether the AVX2 ones were chosen.
bool choose_scans(bool sse2_only);

// The end of the data the scans may look at: a CR on the last byte is left
// out until the next fill shows whether an LF follows it.
inline std::size_t scan_limit(const File& f) {
  if (!f.ended && f.end > f.pos && f.buf[f.end - 1] == '\r') return f.end - 1;
  return f.end;
}

// Searches buf[from, end) for a Ctrl-Z, as far as it was not searched yet,
// and ends the data there.
void search_ctrl_z(File& f, std::size_t from);

// The next line as a view into the buffer, valid until the next read; the
// line and its end are consumed.
std::string_view next_line(File& f, Loc where);

}  // namespace devio::files_detail
