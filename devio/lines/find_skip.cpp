// Find's skip: passing over the lines that cannot hold the text looked
// for. The text's key (its two rarest bytes, by a table of how rare each
// byte is), the search for the places that hold both key bytes (scans.h),
// and the check of a place within one line.
#include <algorithm>
#include <bit>

#include "devio/files.h"
#include "devio/lines/line_rule.h"
#include "devio/lines/scans.h"
#include "devio/text.h"

namespace devio::files_detail {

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
  if (start + upper.size() > limit) return !f.in.ended;
  const char* b = f.in.buf.get() + start;
  for (std::size_t i = 0; i < upper.size(); ++i) {
    const auto c = static_cast<unsigned char>(b[i]);
    if (c == '\r' || (f.in.lf_ends && c == '\n')) return false;
    if (upper_case_code(c) != static_cast<unsigned char>(upper[i])) return false;
  }
  return true;
}

}  // namespace

}  // namespace devio::files_detail

namespace devio {

using namespace files_detail;

long long skip_lines_without(int file, long long most, std::string_view upper, Loc where) {
  File& f = slot(file, Mode::input, where);
  if (most <= 0 || upper.empty()) return 0;
  Key key;
  if (!key_of(upper, key)) return 0;
#if defined(DEVIO_AVX2)
  const auto find_key = avx2_scans() ? find_key_avx2 : find_key_sse2;
#else
  const auto find_key = find_key_sse2;
#endif
  // The places after pos already known to start no text: every place whose
  // text lay wholly in what was read. A line that comes in small reads is
  // then searched once, not again from its start after each read.
  std::size_t settled = 0;
  auto read_on = [&](std::size_t limit) {
    settled = limit - f.in.pos + 1 > upper.size() ? limit - f.in.pos + 1 - upper.size() : 0;
    fill(f, where);
  };
  for (;;) {
    const std::size_t limit = scan_limit(f);
    std::size_t hit = limit;
    for (std::size_t from = f.in.pos + settled; from < limit;) {
      const std::size_t start = find_key(f.in.buf.get(), from, limit, key);
      if (start >= limit) break;
      if (holds_at(f, start, upper, limit)) {
        hit = start;
        break;
      }
      from = start + 1;
    }
    if (hit < limit) {
      // Only the lines that end before the line that holds the text.
      Skipped s = scans_of(f).skip(f, static_cast<std::uint64_t>(most), hit);
      if (s.lines == 0 && s.long_line) next_line(f, where);  // raises error 15
      // The text's start at the end of what is read so far, in the very
      // first line: read on, whether the rest of it follows decides.
      if (s.lines > 0 || hit + upper.size() <= limit) return static_cast<long long>(s.lines);
      read_on(limit);
      continue;
    }
    Skipped s = scans_of(f).skip(f, static_cast<std::uint64_t>(most), limit);
    std::uint64_t done = s.lines;
    if (!s.long_line && done < static_cast<std::uint64_t>(most) && f.in.ended && f.in.pos < f.in.end) {
      f.in.pos = f.in.end;  // the last line, without a line end
      ++done;
    }
    if (done > 0) return static_cast<long long>(done);
    if (s.long_line) {
      next_line(f, where);  // raises error 15
      return 1;
    }
    if (f.in.ended) return 0;
    read_on(limit);
  }
}

}  // namespace devio
