// The vector scans at the bottom of the line machinery: plain functions of
// bytes in memory, with no file, buffer or rule of their own. The line ends
// of a 64-byte block as bits, the line ends of a 4 KiB scan block counted,
// the first line end, the first Ctrl-Z, and the places that hold a text's
// two key bytes; each in SSE2, and in AVX2 where the processor has it
// (isa.h). They may read past the bytes they are given, up to a scan block
// and a block: a buffer keeps that much slack after its data.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "devio/lines/buffer_layout.h"
#include "devio/lines/isa.h"

namespace devio::files_detail {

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


// The first line-end byte in b[from, limit), or limit when there is none.
template <bool with_lf, Ends (*ends)(const char*)>
std::size_t find_end_with(const char* b, std::size_t from, std::size_t limit) {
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

// The line-end bytes among the scan block at p, counted byte by byte
// in vector lanes; `has_ctrl_z` tells whether a Ctrl-Z is among them (it
// ends the data under the DOS rule; Linux text counts on past it).
// `cr_before`: the byte before p is a CR of the data (under the LF rule an
// LF at p is then no line end of its own). The last argument is a hint a
// kind of scan may keep from one scan block to the next (see
// scan_block_ends_avx2).
template <bool with_lf>
std::uint64_t scan_block_ends_sse2(const char* p, bool& has_ctrl_z, bool cr_before, bool&) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
  const __m128i z = _mm_set1_epi8(26);
  __m128i zs = zero;
  __m128i crs_before = cr_before ? _mm_set1_epi8(-1) : zero;  // the CRs of the 16 bytes before
  std::uint64_t total = 0;
  for (std::size_t half = 0; half < scan_block; half += scan_block / 2) {
    __m128i acc = zero;  // at most 128 in a lane
    for (std::size_t i = half; i < half + scan_block / 2; i += 16) {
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
  has_ctrl_z = std::memchr(p, ctrl_z, scan_block) != nullptr;
  for (std::size_t i = 0; i < scan_block; ++i)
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
// whose next byte is no LF; that byte is read even after a scan block, where
// the buffer runs on past the data.
[[gnu::target("avx2")]] inline __m256i odd_lf_avx2(const char* p, __m256i x) {
  const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
  const __m256i lone_cr = _mm256_andnot_si256(_mm256_cmpeq_epi8(next, _mm256_set1_epi8('\n')),
                                              _mm256_cmpeq_epi8(x, _mm256_set1_epi8('\r')));
  return _mm256_or_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8(26)), lone_cr);
}

// The first look at a scan block: the counted bytes in four interleaved
// streams of 32 bytes, each with its own counts (one chain of adds would
// hold the loop to one vector a cycle), and whether it holds a byte that
// asks for more (see scan_block_ends_avx2). Written out by hand, so that every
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
  for (std::size_t i = 0; i < scan_block; i += 128) {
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
// the line ends as long as the scan block holds no CR and no Ctrl-Z (most
// scan blocks of a Linux text file), and but for the scan block's two ends as long
// as every CR is followed by an LF and there is no Ctrl-Z (a CR LF file read
// as Linux text); otherwise the exact way below. `crs` says that scan blocks
// before held CRs, so that this one is looked at for CRs without an LF at
// once; it is set when one does.
template <bool with_lf>
[[gnu::target("avx2")]] inline std::uint64_t scan_block_ends_avx2(const char* p, bool& has_ctrl_z, bool cr_before,
                                                              bool& crs) {
  const __m256i cr = _mm256_set1_epi8('\r'), lf = _mm256_set1_epi8('\n'), zero = _mm256_setzero_si256();
  const __m256i z = _mm256_set1_epi8(26);
  const bool pairs = with_lf && crs;  // CRs expected, each with its LF
  std::uint64_t counted_sum = 0;
  const bool odd = pairs ? first_look_avx2<with_lf, true>(p, counted_sum) : first_look_avx2<with_lf, false>(p, counted_sum);
  // A CR LF ends its line at the CR: the one on the scan block's last byte is
  // this scan block's, an LF after the CR before the scan block is not (also in a
  // scan block without a CR).
  const std::uint64_t paired_sum = counted_sum + (p[scan_block - 1] == '\r') - (cr_before && p[0] == '\n');
  if (!odd) {
    has_ctrl_z = false;
    return with_lf ? paired_sum : counted_sum;
  }
  if (!with_lf) {
    has_ctrl_z = true;  // the CRs are counted all the same
    return counted_sum;
  }
  if (!pairs) {
    // CRs after all: a second look for one without its LF.
    crs = true;
    __m256i lone = zero;
    for (std::size_t i = 0; i < scan_block; i += 32)
      lone = _mm256_or_si256(lone, odd_lf_avx2(p + i, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i))));
    if (_mm256_testz_si256(lone, lone)) {
      has_ctrl_z = false;
      return paired_sum;
    }
  }
  __m256i all = zero, zs = zero;  // at most 128 in a lane
  __m256i crs_before = cr_before ? _mm256_set1_epi8(-1) : zero;  // the CRs of the 32 bytes before
  for (std::size_t i = 0; i < scan_block; i += 32) {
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

// The first Ctrl-Z in b[from, to), or `to` when there is none: under the DOS
// rule the data of a file ends there.
inline std::size_t find_ctrl_z(const char* b, std::size_t from, std::size_t to) {
  if (from >= to) return to;
  const void* z = std::memchr(b + from, ctrl_z, to - from);
  return z != nullptr ? static_cast<std::size_t>(static_cast<const char*>(z) - b) : to;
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
inline std::size_t find_key_sse2(const char* b, std::size_t from, std::size_t limit, const Key& key) {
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
[[gnu::target("avx2")]] inline std::size_t find_key_avx2(const char* b, std::size_t from, std::size_t limit,
                                                         const Key& key) {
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

}  // namespace devio::files_detail
