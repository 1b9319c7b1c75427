// Find's skip: passing over the lines that cannot hold the text looked
// for. The text's key (its two rarest bytes, by a table of how rare each
// byte is), the search for the places that hold both key bytes (SSE2, and
// AVX2 where the processor has it), and the check of a place within one
// line.
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define DEVIO_AVX2 1
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <algorithm>
#include <bit>

#include "devio/files.h"
#include "devio/lines/find_skip.h"
#include "devio/lines/line_rule.h"
#include "devio/text.h"

namespace devio::files_detail {

namespace {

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

using FindKey = std::size_t (*)(const File&, std::size_t, std::size_t, const Key&);
FindKey find_key = find_key_sse2;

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

void choose_key_search(bool avx2) {
#if defined(DEVIO_AVX2)
  find_key = avx2 ? find_key_avx2 : find_key_sse2;
#else
  (void)avx2;
  find_key = find_key_sse2;
#endif
}

}  // namespace devio::files_detail

namespace devio {

using namespace files_detail;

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
      const std::size_t start = find_key(f, from, limit, key);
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

}  // namespace devio
