// The line-end rule of an open file and the reading of lines by it: the
// scans of each rule on the processor at hand, the rule a file opens with,
// and reading or skipping lines. A new rule of line ends is given its scans
// in line_scans beside the DOS and the LF ones; Linux text (DEVIO_TEXT)
// takes the LF one, and reads a Ctrl-Z as a character of its line.
//
// Lines are found by scanning the buffer for the next line end; passing
// over many lines counts the line ends of whole 64-byte blocks at once and
// locates an exact line end only in the block where the wanted line starts.
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "devio/files.h"
#include "devio/lines/line_rule.h"
#include "devio/files/input_copy.h"
#include "devio/lines/scans.h"
#include "devio/program/eintr.h"
#include "devio/text.h"

namespace devio::files_detail {

namespace {

// Where the line after the line end at `at` starts: past the CR and an LF
// right after it. The LF is known: a CR on the last byte waits for more.
inline std::size_t after_end(const File& f, std::size_t at) {
  const char* b = f.in.buf.get();
  return at + 1 + (b[at] == '\r' && at + 1 < f.in.end && b[at + 1] == '\n');
}

// LineScans::skip for one rule and one kind of scan.
template <bool with_lf, Ends (*ends)(const char*), std::uint64_t (*block_ends)(const char*, bool&, bool, bool&)>
Skipped skip_with(File& f, std::uint64_t most, std::size_t limit) {
  const char* b = f.in.buf.get();
  // Just past the last line end seen: where the current line starts, or
  // one byte before it when an LF follows a CR.
  std::size_t line_from = f.in.pos;
  std::uint64_t done = 0;
  std::uint64_t carry = 0;
  bool crs = false;  // whole scan blocks counted held CRs
  const bool ctrl_z_ends = f.in.ctrl_z_ends;  // else a Ctrl-Z is a character
  for (std::size_t at = f.in.pos; at < limit; at += block) {
    // Whole scan blocks while each holds a line end (so none of their lines is
    // too long) and the wanted line is not among them.
    while (at + scan_block <= limit && at + scan_block - line_from <= max_string) {
      bool stop = false;
      const std::uint64_t count = block_ends(b + at, stop, with_lf && at > f.in.pos && b[at - 1] == '\r', crs);
      if ((stop && ctrl_z_ends) || count == 0 || done + count >= most) break;
      done += count;
      for (std::size_t last = at + scan_block - block;; last -= block) {
        std::uint64_t before = with_lf && last > f.in.pos && b[last - 1] == '\r';
        if (std::uint64_t bits = end_bits<with_lf>(ends(b + last), before)) {
          line_from = last + block - static_cast<std::size_t>(std::countl_zero(bits));
          break;
        }
      }
      at += scan_block;
      carry = with_lf && b[at - 1] == '\r';
    }
    if (!f.in.searched) {
      // The scan blocks counted hold no Ctrl-Z; the rest is searched now.
      search_ctrl_z(f, at);
      limit = std::min(limit, scan_limit(f));
      if (at >= limit) break;
    }
    // Four blocks at once while none of them needs a closer look: all in
    // the data, no line too long possible, the wanted line not among them;
    // for at most a scan block.
    const std::size_t blocks_again = at + scan_block;
    while (at + 4 * block <= limit && at + 4 * block - line_from <= max_string && at < blocks_again) {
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
      std::size_t start = line_from > f.in.pos ? after_end(f, line_from - 1) : line_from;
      std::size_t stop = bits != 0 ? at + static_cast<std::size_t>(std::countr_zero(bits)) : at + valid;
      if (stop - start > max_string) {
        f.in.pos = start;
        return {done, true};
      }
    }
    if (bits == 0) continue;
    const auto count = static_cast<std::uint64_t>(std::popcount(bits));
    if (done + count >= most) {
      for (std::uint64_t k = most - done; k > 1; --k) bits &= bits - 1;
      f.in.pos = after_end(f, at + static_cast<std::size_t>(std::countr_zero(bits)));
      return {most, false};
    }
    done += count;
    line_from = at + block - static_cast<std::size_t>(std::countl_zero(bits));
  }
  if (!f.in.searched) search_ctrl_z(f, f.in.pos);
  f.in.pos = line_from > f.in.pos ? after_end(f, line_from - 1) : line_from;
  return {done, false};
}

template <bool with_lf>
std::size_t find_end_sse2(const char* b, std::size_t from, std::size_t limit) {
  return find_end_with<with_lf, ends_sse2<with_lf>>(b, from, limit);
}
template <bool with_lf>
constexpr LineScans sse2_line_scans{with_lf, find_end_sse2<with_lf>,
                               skip_with<with_lf, ends_sse2<with_lf>, scan_block_ends_sse2<with_lf>>,
                               scan_block_ends_sse2<with_lf>};

#if defined(DEVIO_AVX2)
// Flattened, so that the loops and their compares are all built for AVX2.
template <bool with_lf>
[[gnu::target("avx2"), gnu::flatten]] std::size_t find_end_avx2(const char* b, std::size_t from, std::size_t limit) {
  return find_end_with<with_lf, ends_avx2<with_lf>>(b, from, limit);
}
template <bool with_lf>
[[gnu::target("avx2"), gnu::flatten]] Skipped skip_avx2(File& f, std::uint64_t most, std::size_t limit) {
  return skip_with<with_lf, ends_avx2<with_lf>, scan_block_ends_avx2<with_lf>>(f, most, limit);
}
template <bool with_lf>
constexpr LineScans avx2_line_scans{with_lf, find_end_avx2<with_lf>, skip_avx2<with_lf>, scan_block_ends_avx2<with_lf>};
#endif

}  // namespace

const LineScans& scans_of(File& f) {
  if (f.in.scans == nullptr) {
#if defined(DEVIO_AVX2)
    if (avx2_scans()) f.in.scans = f.in.lf_ends ? &avx2_line_scans<true> : &avx2_line_scans<false>;
#endif
    if (f.in.scans == nullptr) f.in.scans = f.in.lf_ends ? &sse2_line_scans<true> : &sse2_line_scans<false>;
  }
  return *f.in.scans;
}

namespace {

// What a line too long tells besides its error: the file, and the line's
// number, its line ends counted again from the start of the file. Only
// this way out pays for the count; where the input cannot be read again,
// the file alone.
std::string too_long(File& f) {
  std::string doing = what_failed("reading", f.name);
  if (!f.regular && f.copy == nullptr) return doing;
  const std::size_t start = f.in.origin + f.in.pos;
  std::vector<char> buf(64 << 10);
  std::uint64_t ends = 0;
  char before = 0;
  for (std::size_t at = 0; at < start;) {
    const std::size_t want = std::min(buf.size(), start - at);
    detail::CopyFailure failed = detail::CopyFailure::none;
    const ssize_t n = f.copy != nullptr ? detail::read_copied(*f.copy, buf.data(), want, at, failed)
                                        : detail::retry_eintr([&] {
                                            return ::pread(f.fd, buf.data(), want, static_cast<off_t>(at));
                                          });
    if (n <= 0) return doing;
    for (ssize_t i = 0; i < n; ++i) {
      const char c = buf[static_cast<std::size_t>(i)];
      ends += c == '\r' || (f.in.lf_ends && c == '\n' && before != '\r');
      before = c;
    }
    at += static_cast<std::size_t>(n);
  }
  return doing + ", line " + std::to_string(ends + 1);
}

}  // namespace

std::string_view next_line(File& f, Loc where) {
  std::size_t scanned = 0;  // bytes from pos known to hold no line end
  for (;;) {
    const std::size_t avail = f.in.end - f.in.pos;
    const std::size_t limit = f.in.pos + std::min(avail, max_string + 1);
    const std::size_t at = scans_of(f).find_end(f.in.buf.get(), f.in.pos + scanned, limit);
    if (at < limit && (at + 1 < f.in.end || f.in.ended || f.in.buf[at] != '\r')) {
      std::string_view line(f.in.buf.get() + f.in.pos, at - f.in.pos);
      f.in.pos = after_end(f, at);
      return line;
    }
    if (at < limit) {
      // A CR on the last byte: the next read tells whether an LF follows.
      scanned = at - f.in.pos;
    } else if (f.in.ended) {
      if (avail > max_string) raise(err::string_too_long, too_long(f), where);
      if (avail == 0) raise(err::input_past_end, what_failed("reading", f.name), where);
      std::string_view line(f.in.buf.get() + f.in.pos, avail);
      f.in.pos = f.in.end;
      return line;
    } else if (avail > max_string) {
      raise(err::string_too_long, too_long(f), where);
    } else {
      scanned = avail;
    }
    fill(f, where);
  }
}

namespace {

// Skips up to `most` lines (at least one); fewer only at the end of the
// data. Reads only while no line has been skipped yet, so a failing read or
// a line too long is raised by a call that skipped nothing.
std::uint64_t skip_some(File& f, std::uint64_t most, Loc where) {
  for (;;) {
    Skipped s = scans_of(f).skip(f, most, scan_limit(f));
    if (!s.long_line && s.lines < most && f.in.ended && f.in.pos < f.in.end) {
      // The last line, without a line end.
      f.in.pos = f.in.end;
      ++s.lines;
    }
    if (s.lines > 0) return s.lines;
    if (s.long_line) {
      next_line(f, where);  // raises error 15
      return 1;
    }
    if (f.in.ended) return 0;
    fill(f, where, false);
  }
}

}  // namespace

}  // namespace devio::files_detail

namespace devio {

using namespace files_detail;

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

long long skip_lines(int file, long long most, Loc where) {
  File& f = slot(file, Mode::input, where);
  if (most <= 0) return 0;
  return static_cast<long long>(skip_some(f, static_cast<std::uint64_t>(most), where));
}

}  // namespace devio
