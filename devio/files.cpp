// Sequential text files by number, and the command tail.
//
// Input goes through one large buffer per file number, filled by read(2).
// The data ends at the first Ctrl-Z, so each fill looks for it once and cuts
// the buffer there: no line scan ever has to look for it again. Lines are
// found by scanning the buffer for the next line end; passing over many
// lines counts the line ends of whole 64-byte blocks at once and locates an
// exact line end only in the block where the wanted line starts.
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define DEVIO_AVX2 1
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "devio/codepage.h"
#include "devio/files.h"
#include "devio/layer.h"
#include "devio/text.h"

namespace devio {
namespace {

constexpr std::size_t input_buffer_size = 256 << 10;  // a multiple of 64
// Output is held until this much is waiting (or the file is closed).
constexpr std::size_t output_buffer_size = 64 << 10;
constexpr int max_file_number = 255;
constexpr char ctrl_z = 26;
constexpr std::size_t block = 64;  // bytes the line-end scans take at once
constexpr std::size_t page = 4096;
constexpr std::size_t read_skew = 1024;

enum class Mode { closed, input, output };

struct File {
  Mode mode = Mode::closed;
  int fd = -1;
  // Kept across opens: the viewers reopen the same file number constantly.
  // Input data starts within the first page (see fill) and scans may look
  // up to a page and a block past `end`, so the storage is two pages and a
  // block longer than `cap`.
  std::unique_ptr<char[]> buf;
  std::size_t cap = 0;
  // Input: unread data is buf[pos, end); `ended` once read(2) gave the end
  // of the file or a Ctrl-Z was seen (the data then stops at `end`).
  std::size_t pos = 0;
  std::size_t end = 0;
  bool ended = false;
  std::size_t offset = 0;  // input: bytes read from the file so far
  // Input: buf[unsearched, end) has not been searched for a Ctrl-Z yet. Only
  // the counting of whole windows leaves it so, and searches it itself.
  std::size_t unsearched = 0;
  bool searched = true;
  // Output: bytes waiting in buf[0, end), written out at `room`.
  std::size_t room = 0;
  // What the file is on the host, to know it when it is opened again.
  dev_t dev = 0;
  ino_t ino = 0;
  bool regular = false;
};

std::array<File, max_file_number + 1> files;
std::string tail;

int open_error(int e, const std::string& path) {
  switch (e) {
    case ENOENT: {
      // A missing file in an existing directory, or a missing directory.
      auto slash = path.rfind('/');
      std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
      struct stat st {};
      if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return err::file_not_found;
      return err::path_not_found;
    }
    case ENOTDIR: return err::path_not_found;
    case EACCES:
    case EISDIR:
    case EPERM: return err::access_denied;
    case EROFS:
    case ETXTBSY:
    case EAGAIN: return err::write_protected;
    case EMFILE:
    case ENFILE: return err::too_many_files;
    case ENXIO: return err::device_unavailable;  // a FIFO nobody reads
    case ENOSPC:
    case EDQUOT: return err::disk_full;
    case EIO: return err::disk_media;
    case ENOMEM: return err::out_of_memory;
    default: return err::device_io;
  }
}

int write_error(int e) {
  switch (e) {
    case ENOSPC:
    case EDQUOT: return err::disk_full;
    case EROFS:
    case EAGAIN: return err::write_protected;
    case EIO: return err::disk_media;
    case ENOMEM: return err::out_of_memory;
    default: return err::device_io;
  }
}

int read_error(int e) {
  switch (e) {
    case EISDIR: return err::access_denied;
    case EIO: return err::disk_media;
    case ENOMEM: return err::out_of_memory;
    default: return err::device_io;
  }
}

// Trailing blanks are no part of a name, so a name of blanks is empty.
void check_name(std::string_view name, Loc where) {
  if (name.find_first_not_of(' ') == std::string_view::npos || name.find_first_of("*?") != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    raise(err::bad_file_name, where);
}

File& free_slot(int file, Loc where) {
  if (file < 1 || file > max_file_number) raise(err::file_not_open, where);
  File& f = files[static_cast<std::size_t>(file)];
  if (f.mode != Mode::closed) raise(err::file_already_open, where);
  return f;
}

File& slot(int file, Mode mode, Loc where) {
  if (file < 1 || file > max_file_number) raise(err::file_not_open, where);
  File& f = files[static_cast<std::size_t>(file)];
  if (f.mode == Mode::closed) raise(err::file_not_open, where);
  if (f.mode != mode) raise(err::bad_file_mode, where);
  return f;
}

void ensure_buffer(File& f, std::size_t size, Loc where) {
  if (f.cap >= size) return;
  try {
    f.buf.reset();
    f.cap = 0;
    f.buf = std::make_unique<char[]>(size + 2 * page + block);
    f.cap = size;
  } catch (const std::bad_alloc&) {
    raise(err::out_of_memory, where);
  }
}

// ---- line ends ----
//
// Under the DOS rule only a CR ends a line (an LF right after it belongs to
// that line end); with DEVIO_LINE_END=lf an LF alone ends one too. Either
// way a line end is marked by one byte: the CR, or the lone LF.

bool lf_ends = false;  // DEVIO_LINE_END=lf, read at program start

// The CRs and the LFs among the 64 bytes at p, as bits.
struct Ends {
  std::uint64_t cr = 0;
  std::uint64_t lf = 0;
};

template <bool with_lf>
[[gnu::always_inline]] inline Ends ends_sse2(const char* p) {
  Ends e;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  auto mask = [](__m128i m) { return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(m))); };
  for (int i = 0; i < 4; ++i) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    e.cr |= mask(_mm_cmpeq_epi8(x, cr)) << (16 * i);
    if (with_lf) e.lf |= mask(_mm_cmpeq_epi8(x, lf)) << (16 * i);
  }
#else
  for (int i = 0; i < 64; ++i) {
    e.cr |= static_cast<std::uint64_t>(p[i] == '\r') << i;
    if (with_lf) e.lf |= static_cast<std::uint64_t>(p[i] == '\n') << i;
  }
#endif
  return e;
}

#if defined(DEVIO_AVX2)
template <bool with_lf>
[[gnu::target("avx2")]] inline Ends ends_avx2(const char* p) {
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i lf = _mm256_set1_epi8('\n');
  __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  Ends e;
  e.cr = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, cr))) |
         std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, cr)))} << 32;
  if (with_lf)
    e.lf = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, lf))) |
           std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, lf)))} << 32;
  return e;
}
#endif

// The line-end bytes of a block: the CRs, and under the LF rule the LFs
// that do not follow a CR. `carry` holds a CR on the previous block's last
// byte and is updated.
template <bool with_lf>
[[gnu::always_inline]] inline std::uint64_t end_bits(Ends e, std::uint64_t& carry) {
  if (!with_lf) return e.cr;
  std::uint64_t ends = e.cr | (e.lf & ~((e.cr << 1) | carry));
  carry = e.cr >> 63;
  return ends;
}

// Where the line after the line end at `at` starts: past the CR and an LF
// right after it. The LF is known: a CR on the last byte waits for more.
inline std::size_t after_end(const File& f, std::size_t at) {
  const char* b = f.buf.get();
  return at + 1 + (b[at] == '\r' && at + 1 < f.end && b[at + 1] == '\n');
}

// The end of the data the scans may look at: a CR on the last byte is left
// out until the next fill shows whether an LF follows it.
inline std::size_t scan_limit(const File& f) {
  if (!f.ended && f.end > f.pos && f.buf[f.end - 1] == '\r') return f.end - 1;
  return f.end;
}

// The first line-end byte in buf[from, limit), or limit when there is none.
template <bool with_lf, Ends (*ends)(const char*)>
std::size_t find_end_with(const File& f, std::size_t from, std::size_t limit) {
  const char* b = f.buf.get();
  if (!with_lf) {
    const void* cr = std::memchr(b + from, '\r', limit - from);
    return cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - b) : limit;
  }
  for (std::size_t at = from; at < limit; at += block) {
    Ends e = ends(b + at);
    std::uint64_t bits = e.cr | e.lf;
    if (bits != 0) return std::min(limit, at + static_cast<std::size_t>(std::countr_zero(bits)));
  }
  return limit;
}

// The line-end bytes among the `window` bytes at p, counted byte by byte
// in vector lanes; `has_ctrl_z` tells whether a Ctrl-Z is among them.
// `cr_before`: the byte before p is a CR of the data (under the LF rule an
// LF at p is then no line end of its own).
constexpr std::size_t window = 4096;

template <bool with_lf>
std::uint64_t window_ends_sse2(const char* p, bool& has_ctrl_z, bool cr_before) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
  const __m128i z = _mm_set1_epi8(26);
  __m128i zs = zero;
  __m128i crs_before = cr_before ? _mm_set1_epi8(-1) : zero;  // the CRs of the 16 bytes before
  std::uint64_t total = 0;
  for (std::size_t half = 0; half < window; half += window / 2) {
    __m128i acc = zero;  // at most 128 in a lane
    for (std::size_t i = half; i < half + window / 2; i += 16) {
      __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      zs = _mm_or_si128(zs, _mm_cmpeq_epi8(x, z));
      __m128i e = _mm_cmpeq_epi8(x, cr);
      if (with_lf) {
        __m128i after_cr = _mm_or_si128(_mm_slli_si128(e, 1), _mm_srli_si128(crs_before, 15));
        crs_before = e;
        e = _mm_or_si128(e, _mm_andnot_si128(after_cr, _mm_cmpeq_epi8(x, lf)));
      }
      acc = _mm_sub_epi8(acc, e);
    }
    __m128i sums = _mm_sad_epu8(acc, zero);
    total += static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
             static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_srli_si128(sums, 8)));
  }
  has_ctrl_z = _mm_movemask_epi8(zs) != 0;
  return total;
#else
  std::uint64_t total = 0;
  has_ctrl_z = std::memchr(p, ctrl_z, window) != nullptr;
  for (std::size_t i = 0; i < window; ++i)
    total += p[i] == '\r' || (with_lf && p[i] == '\n' && !(i > 0 ? p[i - 1] == '\r' : cr_before));
  return total;
#endif
}

#if defined(DEVIO_AVX2)
[[gnu::target("avx2")]] inline std::uint64_t sum_lanes_avx2(__m256i acc) {
  __m256i sums = _mm256_sad_epu8(acc, _mm256_setzero_si256());
  return static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 0)) + static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 1)) +
         static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 2)) + static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 3));
}

// The window in four interleaved streams of 32 bytes, each with its own
// counts: one chain of adds would hold the loop to one vector a cycle.
// Written out by hand, so that every sum stays in a register.
template <bool with_lf>
[[gnu::target("avx2")]] inline std::uint64_t window_ends_avx2(const char* p, bool& has_ctrl_z, bool cr_before) {
  const __m256i cr = _mm256_set1_epi8('\r'), lf = _mm256_set1_epi8('\n'), zero = _mm256_setzero_si256();
  const __m256i z = _mm256_set1_epi8(26);
  // Counted: the CRs under the DOS rule. Under the LF rule the LFs, which
  // are the line ends as long as the window holds no CR and no Ctrl-Z
  // (most windows of a Linux text file); otherwise the exact way below.
  const __m256i counted = with_lf ? lf : cr;
  // Indexed by the low half of a byte: CR at 13, Ctrl-Z at 10; every
  // other entry differs from any byte of that low half.
  const __m256i odd_bytes = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 26, -1, -1, 13, -1, -1,
                                             -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 26, -1, -1, 13, -1, -1);
  __m256i a0 = zero, a1 = zero, a2 = zero, a3 = zero;  // at most 32 in a lane
  __m256i o0 = zero, o1 = zero;  // Ctrl-Zs; under the LF rule CRs too
  for (std::size_t i = 0; i < window; i += 128) {
    const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32));
    const __m256i x2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 64));
    const __m256i x3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 96));
    a0 = _mm256_sub_epi8(a0, _mm256_cmpeq_epi8(x0, counted));
    a1 = _mm256_sub_epi8(a1, _mm256_cmpeq_epi8(x1, counted));
    a2 = _mm256_sub_epi8(a2, _mm256_cmpeq_epi8(x2, counted));
    a3 = _mm256_sub_epi8(a3, _mm256_cmpeq_epi8(x3, counted));
    if (with_lf) {
      // A byte is a CR or a Ctrl-Z when the table entry of its low half
      // is the byte itself (a byte of 128 or more looks up 0).
      o0 = _mm256_or_si256(o0, _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(odd_bytes, x0), x0),
                                               _mm256_cmpeq_epi8(_mm256_shuffle_epi8(odd_bytes, x1), x1)));
      o1 = _mm256_or_si256(o1, _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(odd_bytes, x2), x2),
                                               _mm256_cmpeq_epi8(_mm256_shuffle_epi8(odd_bytes, x3), x3)));
    } else {
      o0 = _mm256_or_si256(o0, _mm256_or_si256(_mm256_cmpeq_epi8(x0, z), _mm256_cmpeq_epi8(x1, z)));
      o1 = _mm256_or_si256(o1, _mm256_or_si256(_mm256_cmpeq_epi8(x2, z), _mm256_cmpeq_epi8(x3, z)));
    }
  }
  const __m256i odd = _mm256_or_si256(o0, o1);
  if (_mm256_testz_si256(odd, odd)) {
    has_ctrl_z = false;
    return sum_lanes_avx2(_mm256_add_epi8(_mm256_add_epi8(a0, a1), _mm256_add_epi8(a2, a3)));
  }
  if (!with_lf) {
    has_ctrl_z = true;
    return 0;  // not counted: the caller stops at a Ctrl-Z
  }
  __m256i all = zero, zs = zero;  // at most 128 in a lane
  __m256i crs_before = cr_before ? _mm256_set1_epi8(-1) : zero;  // the CRs of the 32 bytes before
  for (std::size_t i = 0; i < window; i += 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    zs = _mm256_or_si256(zs, _mm256_cmpeq_epi8(x, z));
    __m256i e = _mm256_cmpeq_epi8(x, cr);
    // Each byte's CR bit moved one byte on, the last of the 32 before first.
    const __m256i after_cr = _mm256_alignr_epi8(e, _mm256_permute2x128_si256(e, crs_before, 0x03), 15);
    crs_before = e;
    e = _mm256_or_si256(e, _mm256_andnot_si256(after_cr, _mm256_cmpeq_epi8(x, lf)));
    all = _mm256_sub_epi8(all, e);
  }
  has_ctrl_z = !_mm256_testz_si256(zs, zs);
  return sum_lanes_avx2(all);
}
#endif

// Searches buf[from, end) for a Ctrl-Z, as far as it was not searched yet,
// and ends the data there.
void search_ctrl_z(File& f, std::size_t from) {
  from = std::max(from, f.unsearched);
  f.searched = true;
  if (from >= f.end) return;
  if (auto* z = static_cast<char*>(std::memchr(f.buf.get() + from, ctrl_z, f.end - from))) {
    f.end = static_cast<std::size_t>(z - f.buf.get());
    f.ended = true;
  }
}

// How many lines a block skip passed, and whether it stopped before a line
// that may be longer than a string can be (the exact line reading decides).
struct Skipped {
  std::uint64_t lines = 0;
  bool long_line = false;
};

// Skips up to `most` lines that end in buf[pos, limit), limit at most
// scan_limit, by counting the line ends of whole blocks; pos moves to the
// start of the first line not skipped.
template <bool with_lf, Ends (*ends)(const char*), std::uint64_t (*window_ends)(const char*, bool&, bool)>
Skipped skip_with(File& f, std::uint64_t most, std::size_t limit) {
  const char* b = f.buf.get();
  // Just past the last line end seen: where the current line starts, or
  // one byte before it when an LF follows a CR.
  std::size_t line_from = f.pos;
  std::uint64_t done = 0;
  std::uint64_t carry = 0;
  for (std::size_t at = f.pos; at < limit; at += block) {
    // Whole windows while each holds a line end (so none of their lines is
    // too long) and the wanted line is not among them.
    while (at + window <= limit && at + window - line_from <= max_string) {
      bool stop = false;
      const std::uint64_t count = window_ends(b + at, stop, with_lf && at > f.pos && b[at - 1] == '\r');
      if (stop || count == 0 || done + count >= most) break;
      done += count;
      for (std::size_t last = at + window - block;; last -= block) {
        std::uint64_t before = with_lf && last > f.pos && b[last - 1] == '\r';
        if (std::uint64_t bits = end_bits<with_lf>(ends(b + last), before)) {
          line_from = last + block - static_cast<std::size_t>(std::countl_zero(bits));
          break;
        }
      }
      at += window;
      carry = with_lf && b[at - 1] == '\r';
    }
    if (!f.searched) {
      // The windows counted hold no Ctrl-Z; the rest is searched now.
      search_ctrl_z(f, at);
      limit = std::min(limit, scan_limit(f));
      if (at >= limit) break;
    }
    // Four blocks at once while none of them needs a closer look: all in
    // the data, no line too long possible, the wanted line not among them;
    // for at most a window.
    const std::size_t windows_again = at + window;
    while (at + 4 * block <= limit && at + 4 * block - line_from <= max_string && at < windows_again) {
      const std::uint64_t carried = carry;
      const std::uint64_t b0 = end_bits<with_lf>(ends(b + at), carry);
      const std::uint64_t b1 = end_bits<with_lf>(ends(b + at + block), carry);
      const std::uint64_t b2 = end_bits<with_lf>(ends(b + at + 2 * block), carry);
      const std::uint64_t b3 = end_bits<with_lf>(ends(b + at + 3 * block), carry);
      const auto count = static_cast<std::uint64_t>(std::popcount(b0) + std::popcount(b1) + std::popcount(b2) +
                                                    std::popcount(b3));
      if (done + count >= most) {
        carry = carried;
        break;
      }
      done += count;
      if (b3 != 0) line_from = at + 4 * block - static_cast<std::size_t>(std::countl_zero(b3));
      else if (b2 != 0) line_from = at + 3 * block - static_cast<std::size_t>(std::countl_zero(b2));
      else if (b1 != 0) line_from = at + 2 * block - static_cast<std::size_t>(std::countl_zero(b1));
      else if (b0 != 0) line_from = at + block - static_cast<std::size_t>(std::countl_zero(b0));
      at += 4 * block;
    }
    if (at >= limit) break;
    std::uint64_t bits = end_bits<with_lf>(ends(b + at), carry);
    const std::size_t valid = std::min(block, limit - at);
    if (valid < block) bits &= (std::uint64_t{1} << valid) - 1;
    if (at + block - line_from > max_string) [[unlikely]] {
      // Perhaps a line too long: measure it exactly.
      std::size_t start = line_from > f.pos ? after_end(f, line_from - 1) : line_from;
      std::size_t stop = bits != 0 ? at + static_cast<std::size_t>(std::countr_zero(bits)) : at + valid;
      if (stop - start > max_string) {
        f.pos = start;
        return {done, true};
      }
    }
    if (bits == 0) continue;
    const auto count = static_cast<std::uint64_t>(std::popcount(bits));
    if (done + count >= most) {
      for (std::uint64_t k = most - done; k > 1; --k) bits &= bits - 1;
      f.pos = after_end(f, at + static_cast<std::size_t>(std::countr_zero(bits)));
      return {most, false};
    }
    done += count;
    line_from = at + block - static_cast<std::size_t>(std::countl_zero(bits));
  }
  if (!f.searched) search_ctrl_z(f, f.pos);
  f.pos = line_from > f.pos ? after_end(f, line_from - 1) : line_from;
  return {done, false};
}

// Two bytes of a text to look for, each with the bytes that upper-case to
// it (one to four; unused places repeat the first), at their places in the
// text (below one page).
struct ByteSet {
  int size = 0;
  char bytes[4] = {};
};
struct Key {
  std::size_t at[2] = {};
  ByteSet forms[2];
};

// The first place in [from, limit) where a text could start by its key:
// both key bytes in one of their forms at their places. The places looked
// at may run past limit into the buffer's slack; what is found there is
// checked like any other place.
std::size_t find_key_sse2(const File& f, std::size_t from, std::size_t limit, const Key& key) {
  const char* b = f.buf.get();
#if defined(__SSE2__)
  __m128i k[2][4];
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 4; ++j) k[i][j] = _mm_set1_epi8(key.forms[i].bytes[j < key.forms[i].size ? j : 0]);
  auto any = [&](const char* p, const __m128i* forms) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, forms[0]), _mm_cmpeq_epi8(x, forms[1])),
                        _mm_or_si128(_mm_cmpeq_epi8(x, forms[2]), _mm_cmpeq_epi8(x, forms[3])));
  };
  for (std::size_t at = from; at < limit; at += 16) {
    __m128i hit = _mm_and_si128(any(b + at + key.at[0], k[0]), any(b + at + key.at[1], k[1]));
    if (int m = _mm_movemask_epi8(hit))
      return std::min(limit, at + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(m))));
  }
  return limit;
#else
  auto in = [](char c, const ByteSet& set) {
    for (int i = 0; i < set.size; ++i)
      if (c == set.bytes[i]) return true;
    return false;
  };
  for (std::size_t at = from; at < limit; ++at)
    if (in(b[at + key.at[0]], key.forms[0]) && in(b[at + key.at[1]], key.forms[1])) return at;
  return limit;
#endif
}

#if defined(DEVIO_AVX2)
[[gnu::target("avx2")]] std::size_t find_key_avx2(const File& f, std::size_t from, std::size_t limit, const Key& key) {
  const char* b = f.buf.get();
  __m256i k[2][4];
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 4; ++j) k[i][j] = _mm256_set1_epi8(key.forms[i].bytes[j < key.forms[i].size ? j : 0]);
  for (std::size_t at = from; at < limit; at += 32) {
    __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + at + key.at[0]));
    __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + at + key.at[1]));
    __m256i hx = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(x, k[0][0]), _mm256_cmpeq_epi8(x, k[0][1])),
                                 _mm256_or_si256(_mm256_cmpeq_epi8(x, k[0][2]), _mm256_cmpeq_epi8(x, k[0][3])));
    __m256i hy = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(y, k[1][0]), _mm256_cmpeq_epi8(y, k[1][1])),
                                 _mm256_or_si256(_mm256_cmpeq_epi8(y, k[1][2]), _mm256_cmpeq_epi8(y, k[1][3])));
    if (auto m = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_and_si256(hx, hy))))
      return std::min(limit, at + static_cast<std::size_t>(std::countr_zero(m)));
  }
  return limit;
}
#endif

// The scans for the rule in force and the processor at hand, chosen once.
struct Scans {
  std::size_t (*find_end)(const File&, std::size_t, std::size_t);
  Skipped (*skip)(File&, std::uint64_t, std::size_t);
  std::size_t (*find_key)(const File&, std::size_t, std::size_t, const Key&);
};

template <bool with_lf>
constexpr Scans sse2_scans{find_end_with<with_lf, ends_sse2<with_lf>>,
                           skip_with<with_lf, ends_sse2<with_lf>, window_ends_sse2<with_lf>>,
                           find_key_sse2};

#if defined(DEVIO_AVX2)
// Flattened, so that the loops and their compares are all built for AVX2.
template <bool with_lf>
[[gnu::target("avx2"), gnu::flatten]] std::size_t find_end_avx2(const File& f, std::size_t from, std::size_t limit) {
  return find_end_with<with_lf, ends_avx2<with_lf>>(f, from, limit);
}
template <bool with_lf>
[[gnu::target("avx2"), gnu::flatten]] Skipped skip_avx2(File& f, std::uint64_t most, std::size_t limit) {
  return skip_with<with_lf, ends_avx2<with_lf>, window_ends_avx2<with_lf>>(f, most, limit);
}
template <bool with_lf>
constexpr Scans avx2_scans{find_end_avx2<with_lf>, skip_avx2<with_lf>, find_key_avx2};
#endif

Scans scans = sse2_scans<false>;
bool sse2_only = false;  // tests of the SSE2 scans on a processor with AVX2

void choose_scans() {
  const char* rule = std::getenv("DEVIO_LINE_END");
  lf_ends = rule != nullptr && (std::strcmp(rule, "lf") == 0 || std::strcmp(rule, "LF") == 0);
#if defined(DEVIO_AVX2)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2 && !sse2_only) {
    scans = lf_ends ? avx2_scans<true> : avx2_scans<false>;
    return;
  }
#endif
  scans = lf_ends ? sse2_scans<true> : sse2_scans<false>;
}

// Another number that has the regular file `st` open.
bool open_elsewhere(const struct stat& st) {
  for (const File& f : files)
    if (f.mode != Mode::closed && f.regular && f.dev == st.st_dev && f.ino == st.st_ino) return true;
  return false;
}

// Opening never waits: a FIFO without a writer opens at once and reads as
// empty, one without a reader refuses at once. Files other than regular
// ones stay non-blocking, and their reads and writes wait in wait_ready,
// where the user can still end the program. Output is cut to length only
// once the file is known not to be open under another number.
void open_file(std::string_view name, int file, Mode mode, Loc where) {
  check_name(name, where);
  File& f = free_slot(file, where);
  ensure_buffer(f, mode == Mode::input ? input_buffer_size : output_buffer_size, where);
  std::string path = host_path(name);
  int flags = mode == Mode::input ? O_RDONLY : (O_WRONLY | O_CREAT);
  int fd;
  do fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) raise(open_error(errno, path), where);
  auto refuse = [&](int number) {
    ::close(fd);
    raise(number, where);
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) refuse(err::device_io);
  // A directory opens for reading but holds no text.
  if (S_ISDIR(st.st_mode)) refuse(err::access_denied);
  bool regular = S_ISREG(st.st_mode);
  if (regular) {
    if (mode == Mode::output && open_elsewhere(st)) refuse(err::file_already_open);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (mode == Mode::input) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (mode == Mode::output && st.st_size > 0 && ::ftruncate(fd, 0) != 0) refuse(write_error(errno));
  }
  f.mode = mode;
  f.fd = fd;
  f.dev = st.st_dev;
  f.ino = st.st_ino;
  f.regular = regular;
  f.room = output_buffer_size;
  f.pos = 0;
  f.end = 0;
  f.ended = false;
  f.offset = 0;
  f.searched = true;
}

// Reads more input after buf[pos, end), moving the unread bytes to the front
// first. Needs room left, which the line limit guarantees. The front is
// chosen within the first page so that the bytes read land 1 KiB past their
// offset in the file, counted within a page: the kernel's copy is several
// times slower on some processors when the two are only a few bytes apart.
void fill(File& f, Loc where, bool search = true) {
  if (!f.searched) search_ctrl_z(f, f.pos);
  const std::size_t left = f.end - f.pos;
  const auto base = reinterpret_cast<std::uintptr_t>(f.buf.get());
  const std::size_t front = (read_skew + f.offset - left - base) % page;
  if (left > 0) std::memmove(f.buf.get() + front, f.buf.get() + f.pos, left);
  f.pos = front;
  f.end = front + left;
  ssize_t n;
  int e = 0;
  for (;;) {
    n = ::read(f.fd, f.buf.get() + f.end, f.cap - left);
    if (n >= 0) break;
    e = errno;
    if (e == EINTR) continue;
    if (e != EAGAIN || !detail::wait_ready(f.fd, POLLIN, -1)) break;
  }
  if (n < 0) raise(read_error(e), where);
  if (n == 0) {
    f.ended = true;
    return;
  }
  f.offset += static_cast<std::size_t>(n);
  char* fresh = f.buf.get() + f.end;
  if (!search) {
    // The counting of whole windows searches it on the way.
    f.unsearched = f.end;
    f.searched = false;
    f.end += static_cast<std::size_t>(n);
    return;
  }
  if (auto* z = static_cast<char*>(std::memchr(fresh, ctrl_z, static_cast<std::size_t>(n)))) {
    f.end += static_cast<std::size_t>(z - fresh);
    f.ended = true;
  } else {
    f.end += static_cast<std::size_t>(n);
  }
}

// The next line as a view into the buffer, valid until the next read; the
// line and its end are consumed.
std::string_view next_line(File& f, Loc where) {
  std::size_t scanned = 0;  // bytes from pos known to hold no line end
  for (;;) {
    const std::size_t avail = f.end - f.pos;
    const std::size_t limit = f.pos + std::min(avail, max_string + 1);
    const std::size_t at = scans.find_end(f, f.pos + scanned, limit);
    if (at < limit && (at + 1 < f.end || f.ended || f.buf[at] != '\r')) {
      std::string_view line(f.buf.get() + f.pos, at - f.pos);
      f.pos = after_end(f, at);
      return line;
    }
    if (at < limit) {
      // A CR on the last byte: the next read tells whether an LF follows.
      scanned = at - f.pos;
    } else if (f.ended) {
      if (avail > max_string) raise(err::string_too_long, where);
      if (avail == 0) raise(err::input_past_end, where);
      std::string_view line(f.buf.get() + f.pos, avail);
      f.pos = f.end;
      return line;
    } else if (avail > max_string) {
      raise(err::string_too_long, where);
    } else {
      scanned = avail;
    }
    fill(f, where);
  }
}

// Skips up to `most` lines (at least one); fewer only at the end of the
// data. Reads only while no line has been skipped yet, so a failing read or
// a line too long is raised by a call that skipped nothing.
std::uint64_t skip_some(File& f, std::uint64_t most, Loc where) {
  for (;;) {
    Skipped s = scans.skip(f, most, scan_limit(f));
    if (!s.long_line && s.lines < most && f.ended && f.pos < f.end) {
      // The last line, without a line end.
      f.pos = f.end;
      ++s.lines;
    }
    if (s.lines > 0) return s.lines;
    if (s.long_line) {
      next_line(f, where);  // raises error 15
      return 1;
    }
    if (f.ended) return 0;
    fill(f, where, false);
  }
}

// The next byte without taking it; -1 at the end of the data.
int peek(File& f, Loc where) {
  if (f.pos == f.end) {
    if (f.ended) return -1;
    fill(f, where);
    if (f.pos == f.end) return -1;
  }
  return static_cast<unsigned char>(f.buf[f.pos]);
}

void write_all(int fd, const char* p, std::size_t left, Loc where) {
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      if (detail::wait_ready(fd, POLLOUT, -1)) continue;
      raise(err::device_io, where);
    }
    if (n < 0) raise(write_error(errno), where);
    if (n == 0) raise(err::disk_full, where);
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

void flush_output(File& f, Loc where) {
  std::size_t waiting = f.end;
  // What did not go out is dropped once the failure has been raised, so the
  // same failure is not raised again when the file is closed.
  f.end = 0;
  write_all(f.fd, f.buf.get(), waiting, where);
}

// Output is buffered and written out when the buffer is full and when the
// file is closed. A failure of the device (a full disk above all) is raised
// by the write that made the buffer go out, or by close_all; the bytes that
// reached the file before it stay there.
void put(File& f, std::string_view s, Loc where) {
  if (f.end + s.size() > f.room) {
    flush_output(f, where);
    if (s.size() >= f.room) {
      // Too big to hold: straight from the caller's bytes.
      write_all(f.fd, s.data(), s.size(), where);
      return;
    }
  }
  std::memcpy(f.buf.get() + f.end, s.data(), s.size());
  f.end += s.size();
}

// Closes one file; returns the error number of its failure, 0 when none.
int close_file(File& f) {
  int failure = 0;
  if (f.mode == Mode::output) {
    try {
      detail::HoldErrors hold;
      flush_output(f, {});
    } catch (const Error& e) {
      failure = e.number;
    }
  }
  if (f.fd >= 0 && ::close(f.fd) != 0 && failure == 0 && errno != EINTR && f.mode == Mode::output)
    failure = write_error(errno);
  f.fd = -1;
  f.mode = Mode::closed;
  f.pos = f.end = 0;
  f.ended = false;
  return failure;
}

int close_every_file() {
  int failure = 0;
  for (File& f : files) {
    if (f.mode == Mode::closed) continue;
    int e = close_file(f);
    if (failure == 0) failure = e;
  }
  return failure;
}

}  // namespace

void open_input(std::string_view name, int file, Loc where) { open_file(name, file, Mode::input, where); }

void open_output(std::string_view name, int file, Loc where) { open_file(name, file, Mode::output, where); }

std::string read_line(int file, Loc where) {
  std::string line;
  read_line(file, line, where);
  return line;
}

void read_line(int file, std::string& line, Loc where) {
  std::string_view v = next_line(slot(file, Mode::input, where), where);
  line.assign(v.data(), v.size());
}

std::string_view read_line_view(int file, Loc where) { return next_line(slot(file, Mode::input, where), where); }

void skip_line(int file, Loc where) { next_line(slot(file, Mode::input, where), where); }

namespace {

// How rare a byte of an upper-cased text is in ordinary text, higher is
// rarer: blanks and the common letters lowest, letters by their frequency
// in English.
int rarity(unsigned char c) {
  static const std::string_view letters = "ETAOINSHRDLCUMWFGYPBVKJXQZ";
  if (c == ' ') return 0;
  if (c >= 'A' && c <= 'Z') return 1 + static_cast<int>(letters.find(static_cast<char>(c)));
  if (c >= '0' && c <= '9') return 10;
  if (c < 32) return 25;
  return c < 128 ? 20 : 30;
}

// The bytes that upper-case to `u`; more than four stop the count.
ByteSet forms_of(unsigned char u) {
  ByteSet forms;
  for (int c = 0; c < 256 && forms.size <= 4; ++c)
    if (upper_case_code(static_cast<unsigned char>(c)) == u) {
      if (forms.size < 4) forms.bytes[forms.size] = static_cast<char>(c);
      ++forms.size;
    }
  return forms;
}

// The key of `upper`: its two rarest bytes among those that at most four
// bytes upper-case to (one twice for a text of one such byte). False when
// there is none.
bool key_of(std::string_view upper, Key& key) {
  std::size_t found = 0;
  int rarest[2] = {-1, -1};
  for (std::size_t i = 0; i < upper.size() && i < page; ++i) {
    const auto u = static_cast<unsigned char>(upper[i]);
    const int r = rarity(u);
    if (r <= rarest[1]) continue;
    ByteSet forms = forms_of(u);
    if (forms.size == 0 || forms.size > 4) continue;
    const int place = r > rarest[0] ? 0 : 1;
    if (place == 0) {
      rarest[1] = rarest[0];
      key.at[1] = key.at[0];
      key.forms[1] = key.forms[0];
    }
    rarest[place] = r;
    key.at[place] = i;
    key.forms[place] = forms;
    ++found;
  }
  if (found == 0) return false;
  if (rarest[1] < 0) {
    key.at[1] = key.at[0];
    key.forms[1] = key.forms[0];
  }
  return true;
}

// Whether the bytes from `start` upper-case to `upper` within one line; also
// true when what is read so far ends first and more may come.
bool holds_at(const File& f, std::size_t start, std::string_view upper, std::size_t limit) {
  if (start + upper.size() > limit) return !f.ended;
  const char* b = f.buf.get() + start;
  for (std::size_t i = 0; i < upper.size(); ++i) {
    const auto c = static_cast<unsigned char>(b[i]);
    if (c == '\r' || (lf_ends && c == '\n')) return false;
    if (upper_case_code(c) != static_cast<unsigned char>(upper[i])) return false;
  }
  return true;
}

}  // namespace

long long skip_lines_without(int file, long long most, std::string_view upper, Loc where) {
  File& f = slot(file, Mode::input, where);
  if (most <= 0 || upper.empty()) return 0;
  Key key;
  if (!key_of(upper, key)) return 0;
  // The places after pos already known to start no text: every place whose
  // text lay wholly in what was read. A line that comes in small reads is
  // then searched once, not again from its start after each read.
  std::size_t settled = 0;
  auto read_on = [&](std::size_t limit) {
    settled = limit - f.pos + 1 > upper.size() ? limit - f.pos + 1 - upper.size() : 0;
    fill(f, where);
  };
  for (;;) {
    const std::size_t limit = scan_limit(f);
    std::size_t hit = limit;
    for (std::size_t from = f.pos + settled; from < limit;) {
      const std::size_t start = scans.find_key(f, from, limit, key);
      if (start >= limit) break;
      if (holds_at(f, start, upper, limit)) {
        hit = start;
        break;
      }
      from = start + 1;
    }
    if (hit < limit) {
      // Only the lines that end before the line that holds the text.
      Skipped s = scans.skip(f, static_cast<std::uint64_t>(most), hit);
      if (s.lines == 0 && s.long_line) next_line(f, where);  // raises error 15
      // The text's start at the end of what is read so far, in the very
      // first line: read on, whether the rest of it follows decides.
      if (s.lines > 0 || hit + upper.size() <= limit) return static_cast<long long>(s.lines);
      read_on(limit);
      continue;
    }
    Skipped s = scans.skip(f, static_cast<std::uint64_t>(most), limit);
    std::uint64_t done = s.lines;
    if (!s.long_line && done < static_cast<std::uint64_t>(most) && f.ended && f.pos < f.end) {
      f.pos = f.end;  // the last line, without a line end
      ++done;
    }
    if (done > 0) return static_cast<long long>(done);
    if (s.long_line) {
      next_line(f, where);  // raises error 15
      return 1;
    }
    if (f.ended) return 0;
    read_on(limit);
  }
}

long long skip_lines(int file, long long most, Loc where) {
  File& f = slot(file, Mode::input, where);
  if (most <= 0) return 0;
  return static_cast<long long>(skip_some(f, static_cast<std::uint64_t>(most), where));
}

bool at_end(int file, Loc where) {
  File& f = slot(file, Mode::input, where);
  if (f.pos < f.end) return false;
  if (f.ended) return true;
  fill(f, where);
  return f.pos == f.end;
}

namespace {

// read_number_field's rule on a field that lies wholly in the buffer, with
// what ends it: `field` and where the next field starts. False, taking
// nothing, when the field or its end may need another read, or holds a
// byte the field drops: the byte by byte way then decides.
bool buffered_field(const File& f, std::string_view& field, std::size_t& next) {
  const char* b = f.buf.get();
  const std::size_t end = f.end;
  std::size_t p = f.pos;
  while (p < end && b[p] == ' ') ++p;
  const std::size_t start = p;
  const char lf_end = lf_ends ? '\n' : '\r';
  for (;; ++p) {
    if (p == end || p - start == 255) return false;
    const char c = b[p];
    if (c == ',' || c == ' ' || c == '\r' || c == lf_end) break;
    if (c == '\t' || c == '\n') return false;
  }
  field = std::string_view(b + start, p - start);
  while (p < end && (b[p] == ' ' || b[p] == '\t' || (b[p] == '\n' && !lf_ends))) ++p;
  if (p == end) {
    if (!f.ended) return false;
  } else if (b[p] == '\r') {
    ++p;
    if (p < end && b[p] == '\n') ++p;
    else if (p == end && !f.ended) return false;
  } else if (b[p] == ',' || b[p] == lf_end) {
    ++p;
  }
  next = p;
  return true;
}

}  // namespace

float read_number_field(int file, Loc where) {
  File& f = slot(file, Mode::input, where);
  std::string_view in_buffer;
  std::size_t next = 0;
  if (buffered_field(f, in_buffer, next)) {
    f.pos = next;
    return read_number(in_buffer, nullptr, where);
  }
  int c = peek(f, where);
  while (c == ' ') {
    ++f.pos;
    c = peek(f, where);
  }
  if (c < 0) raise(err::input_past_end, where);
  char field[255];
  std::size_t n = 0;
  // Under the LF rule an LF ends the field and is taken as a line end,
  // like a CR; otherwise it is skipped like a TAB.
  const int lf_end = lf_ends ? '\n' : '\r';
  while (n < sizeof field && c >= 0 && c != ',' && c != ' ' && c != '\r' && c != lf_end) {
    if (c != '\t' && c != '\n') field[n++] = static_cast<char>(c);
    ++f.pos;
    c = peek(f, where);
  }
  while (c == ' ' || c == '\t' || (c == '\n' && !lf_ends)) {
    ++f.pos;
    c = peek(f, where);
  }
  if (c == '\r') {
    ++f.pos;
    if (peek(f, where) == '\n') ++f.pos;
  } else if (c == ',' || c == lf_end) {
    ++f.pos;
  }
  return read_number(std::string_view(field, n), nullptr, where);
}

void write_text(int file, std::string_view s, Loc where) { put(slot(file, Mode::output, where), s, where); }

void write_number(int file, float x, Loc where) { write_text(file, number_text(x), where); }

void write_line_end(int file, Loc where) { write_text(file, "\r\n", where); }

void close_all(Loc where) {
  if (int failure = close_every_file()) raise(failure, where);
}

std::string command_tail() { return tail; }

namespace detail {

void files_start(std::vector<std::string> args) {
  close_every_file();
  choose_scans();
  tail.clear();
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) tail += ' ';
    tail += args[i];
  }
  tail.erase(0, std::min(tail.find_first_not_of(' '), tail.size()));
  // The host's arguments are UTF-8; the program's strings are code page 437.
  tail = utf8_to_cp437(tail);
  printer_start();
}

void files_end() { close_every_file(); }

void use_sse2_scans(bool only) {
  sse2_only = only;
  choose_scans();
}

}  // namespace detail

}  // namespace devio
