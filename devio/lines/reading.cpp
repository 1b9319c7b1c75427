// The line-end rule and the reading of lines by it: the rule chosen at
// program start, the scans that find one line end and that count the line
// ends of whole blocks (SSE2, and AVX2 where the processor has it), the
// search for a Ctrl-Z that the counting of whole windows puts off, and
// reading or skipping lines. A new rule of line ends is read in
// choose_scans and given its scans there beside the DOS and the LF ones;
// Linux text (DEVIO_TEXT) takes the LF one.
//
// Lines are found by scanning the buffer for the next line end; passing
// over many lines counts the line ends of whole 64-byte blocks at once and
// locates an exact line end only in the block where the wanted line starts.
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define DEVIO_AVX2 1
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "devio/files.h"
#include "devio/lines/line_rule.h"
#include "devio/text/linux_text.h"
#include "devio/text.h"

namespace devio::files_detail {

bool lf_ends = false;

namespace {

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
// LF at p is then no line end of its own). The last argument is a hint a
// kind of scan may keep from window to window (see window_ends_avx2).

template <bool with_lf>
std::uint64_t window_ends_sse2(const char* p, bool& has_ctrl_z, bool cr_before, bool&) {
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

// Under the LF rule, the bytes of the 32 at p (x) that are a Ctrl-Z or a CR
// whose next byte is no LF; that byte is read even after a window, where
// the buffer runs on past the data.
[[gnu::target("avx2")]] inline __m256i odd_lf_avx2(const char* p, __m256i x) {
  const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
  const __m256i lone_cr = _mm256_andnot_si256(_mm256_cmpeq_epi8(next, _mm256_set1_epi8('\n')),
                                              _mm256_cmpeq_epi8(x, _mm256_set1_epi8('\r')));
  return _mm256_or_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8(26)), lone_cr);
}

// The first look at a window: the counted bytes in four interleaved
// streams of 32 bytes, each with its own counts (one chain of adds would
// hold the loop to one vector a cycle), and whether it holds a byte that
// asks for more (see window_ends_avx2). Written out by hand, so that every
// sum stays in a register.
template <bool with_lf, bool pairs>
[[gnu::target("avx2")]] inline bool first_look_avx2(const char* p, std::uint64_t& counted_sum) {
  const __m256i cr = _mm256_set1_epi8('\r'), lf = _mm256_set1_epi8('\n'), zero = _mm256_setzero_si256();
  const __m256i z = _mm256_set1_epi8(26);
  const __m256i counted = with_lf ? lf : cr;
  // Indexed by the low half of a byte: CR at 13, Ctrl-Z at 10; every
  // other entry differs from any byte of that low half.
  const __m256i odd_bytes = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 26, -1, -1, 13, -1, -1,
                                             -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 26, -1, -1, 13, -1, -1);
  __m256i a0 = zero, a1 = zero, a2 = zero, a3 = zero;  // at most 32 in a lane
  __m256i o0 = zero, o1 = zero;  // Ctrl-Zs; under the LF rule CRs (with pairs: without their LF) too
  for (std::size_t i = 0; i < window; i += 128) {
    const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32));
    const __m256i x2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 64));
    const __m256i x3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 96));
    a0 = _mm256_sub_epi8(a0, _mm256_cmpeq_epi8(x0, counted));
    a1 = _mm256_sub_epi8(a1, _mm256_cmpeq_epi8(x1, counted));
    a2 = _mm256_sub_epi8(a2, _mm256_cmpeq_epi8(x2, counted));
    a3 = _mm256_sub_epi8(a3, _mm256_cmpeq_epi8(x3, counted));
    if (pairs) {
      o0 = _mm256_or_si256(o0, _mm256_or_si256(odd_lf_avx2(p + i, x0), odd_lf_avx2(p + i + 32, x1)));
      o1 = _mm256_or_si256(o1, _mm256_or_si256(odd_lf_avx2(p + i + 64, x2), odd_lf_avx2(p + i + 96, x3)));
    } else if (with_lf) {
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
  counted_sum = sum_lanes_avx2(_mm256_add_epi8(_mm256_add_epi8(a0, a1), _mm256_add_epi8(a2, a3)));
  const __m256i odd = _mm256_or_si256(o0, o1);
  return !_mm256_testz_si256(odd, odd);
}

// Counted: the CRs under the DOS rule. Under the LF rule the LFs, which are
// the line ends as long as the window holds no CR and no Ctrl-Z (most
// windows of a Linux text file), and but for the window's two ends as long
// as every CR is followed by an LF and there is no Ctrl-Z (a CR LF file read
// as Linux text); otherwise the exact way below. `crs` says that windows
// before held CRs, so that this one is looked at for CRs without an LF at
// once; it is set when one does.
template <bool with_lf>
[[gnu::target("avx2")]] inline std::uint64_t window_ends_avx2(const char* p, bool& has_ctrl_z, bool cr_before,
                                                              bool& crs) {
  const __m256i cr = _mm256_set1_epi8('\r'), lf = _mm256_set1_epi8('\n'), zero = _mm256_setzero_si256();
  const __m256i z = _mm256_set1_epi8(26);
  const bool pairs = with_lf && crs;  // CRs expected, each with its LF
  std::uint64_t counted_sum = 0;
  const bool odd = pairs ? first_look_avx2<with_lf, true>(p, counted_sum) : first_look_avx2<with_lf, false>(p, counted_sum);
  // A CR LF ends its line at the CR: the one on the window's last byte is
  // this window's, an LF after the CR before the window is not (also in a
  // window without a CR).
  const std::uint64_t paired_sum = counted_sum + (p[window - 1] == '\r') - (cr_before && p[0] == '\n');
  if (!odd) {
    has_ctrl_z = false;
    return with_lf ? paired_sum : counted_sum;
  }
  if (!with_lf) {
    has_ctrl_z = true;
    return 0;  // not counted: the caller stops at a Ctrl-Z
  }
  if (!pairs) {
    // CRs after all: a second look for one without its LF.
    crs = true;
    __m256i lone = zero;
    for (std::size_t i = 0; i < window; i += 32)
      lone = _mm256_or_si256(lone, odd_lf_avx2(p + i, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i))));
    if (_mm256_testz_si256(lone, lone)) {
      has_ctrl_z = false;
      return paired_sum;
    }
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

// Scans::skip for one rule and one kind of scan.
template <bool with_lf, Ends (*ends)(const char*), std::uint64_t (*window_ends)(const char*, bool&, bool, bool&)>
Skipped skip_with(File& f, std::uint64_t most, std::size_t limit) {
  const char* b = f.buf.get();
  // Just past the last line end seen: where the current line starts, or
  // one byte before it when an LF follows a CR.
  std::size_t line_from = f.pos;
  std::uint64_t done = 0;
  std::uint64_t carry = 0;
  bool crs = false;  // whole windows counted held CRs
  for (std::size_t at = f.pos; at < limit; at += block) {
    // Whole windows while each holds a line end (so none of their lines is
    // too long) and the wanted line is not among them.
    while (at + window <= limit && at + window - line_from <= max_string) {
      bool stop = false;
      const std::uint64_t count = window_ends(b + at, stop, with_lf && at > f.pos && b[at - 1] == '\r', crs);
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

template <bool with_lf>
constexpr Scans sse2_scans{find_end_with<with_lf, ends_sse2<with_lf>>,
                           skip_with<with_lf, ends_sse2<with_lf>, window_ends_sse2<with_lf>>, window_ends_sse2<with_lf>};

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
constexpr Scans avx2_scans{find_end_avx2<with_lf>, skip_avx2<with_lf>, window_ends_avx2<with_lf>};
#endif

}  // namespace

Scans scans = sse2_scans<false>;

namespace {

bool lf_asked() {
  const char* rule = std::getenv("DEVIO_LINE_END");
  return rule != nullptr && (std::strcmp(rule, "lf") == 0 || std::strcmp(rule, "LF") == 0);
}

bool only_sse2 = false;  // as the run's start chose

// The scans for lf_ends and the processor at hand; whether they are AVX2.
bool pick_scans() {
#if defined(DEVIO_AVX2)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2 && !only_sse2) {
    scans = lf_ends ? avx2_scans<true> : avx2_scans<false>;
    return true;
  }
#endif
  scans = lf_ends ? sse2_scans<true> : sse2_scans<false>;
  return false;
}

}  // namespace

// The rule of the run, and the scans for it and the processor at hand.
// The rules: the DOS one, unless DEVIO_LINE_END asks for the LF one or
// DEVIO_TEXT for Linux text (a viewer then tells its file by read_as_linux_text).
bool choose_scans(bool sse2_only) {
  only_sse2 = sse2_only;
  lf_ends = lf_asked() || text_setting() != TextSetting::dos;
  return pick_scans();
}

}  // namespace devio::files_detail

namespace devio {

void read_as_linux_text(bool linux_text) {
  files_detail::lf_ends = linux_text || files_detail::lf_asked();
  files_detail::pick_scans();
}

}  // namespace devio

namespace devio::files_detail {

void search_ctrl_z(File& f, std::size_t from) {
  from = std::max(from, f.unsearched);
  f.searched = true;
  if (from >= f.end) return;
  if (auto* z = static_cast<char*>(std::memchr(f.buf.get() + from, ctrl_z, f.end - from))) {
    f.end = static_cast<std::size_t>(z - f.buf.get());
    f.ended = true;
  }
}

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
      if (avail == 0) raise(err::input_past_end, about("reading", f.name), where);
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

namespace {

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
