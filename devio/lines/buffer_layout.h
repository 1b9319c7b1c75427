// Where the bytes of an input file lie in the memory they are read into:
// the one layout that the buffer's refill, the read-ahead and the counting
// on threads all read by.
#pragma once

#include <cstddef>
#include <cstdint>

#include "devio/text.h"

namespace devio::files_detail {

inline constexpr char ctrl_z = 26;
inline constexpr std::size_t page = 4096;
// The line-end scans take a block of 64 bytes at once, and count their line
// ends a scan block of 4 KiB at once.
inline constexpr std::size_t block = 64;
inline constexpr std::size_t scan_block = 4096;

// A file's input buffer holds this much data at most.
inline constexpr std::size_t input_buffer_size = 256 << 10;
// Data starts within the first page (see landing), and the scans may look
// up to a page and a block past its end, so the storage is that much longer.
inline constexpr std::size_t storage_size(std::size_t data) { return data + 2 * page + block; }

// A read lands this far past its offset in the file, counted within a
// page: the kernel's copy is several times slower on some processors when
// the two are only a few bytes apart.
inline constexpr std::size_t read_skew = 1024;
// The index, from `least` on and within a page of it, where the byte at
// `offset` of the file lands in memory at `base`.
inline std::size_t landing(const char* base, std::size_t offset, std::size_t least = 0) {
  const auto at = static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(base));
  return least + (read_skew + offset - at - least) % page;
}

// The read-ahead: each piece it reads leaves this much before it for the
// bytes the reader had not read yet (a line as long as a string can be,
// the scans' blocks around it, and a page of landing), and asks for the
// rest of the data's space.
inline constexpr std::size_t kept_before_piece = max_string + 2 * block + page;
inline constexpr std::size_t read_ahead_piece = input_buffer_size - kept_before_piece - page;

// The counting on threads: a piece is this many scan blocks, read into
// storage of its own a page longer on either side.
inline constexpr std::size_t scan_blocks_per_piece = 60;
inline constexpr std::size_t count_piece_size = scan_blocks_per_piece * scan_block;
inline constexpr std::size_t count_storage = count_piece_size + 2 * page;

static_assert(input_buffer_size % block == 0, "the scans take whole blocks");
static_assert(scan_block % block == 0 && scan_block <= page, "a scan block is whole blocks within a page");
static_assert(kept_before_piece + page + read_ahead_piece <= input_buffer_size,
              "a piece read ahead lands, with what was kept before it, within the data's space");
static_assert(read_skew < page, "a landing lies within a page");
static_assert(count_storage <= storage_size(input_buffer_size),
              "the program's thread counts its pieces in the file's own buffer");

}  // namespace devio::files_detail
