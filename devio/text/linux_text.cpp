#include "devio/text/linux_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "devio/text/codepage.h"

#include <utf8proc.h>

namespace devio {
namespace {

// Whether `s` holds only ASCII and no tab, eight bytes at a time: such a
// line shows as it stands and pays for nothing else.
bool plain_ascii(std::string_view s) {
  constexpr std::uint64_t ones = 0x0101010101010101;
  constexpr std::uint64_t high = ones * 0x80;
  const char* p = s.data();
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    const std::uint64_t t = w ^ (ones * '\t');  // a tab is a zero byte here
    if ((w | ((t - ones) & ~t)) & high) return false;
  }
  for (; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c >= 0x80 || c == '\t') return false;
  }
  return true;
}

bool is_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = utf8_char_at(s, i).length;
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Whether the bytes from s[i] to the end begin a sequence that more bytes
// would make a character: one of the two ends tried makes it one.
bool cut_sequence(std::string_view s, std::size_t i) {
  if (s.size() - i >= 4) return false;
  for (char last : {'\x80', '\xBF'}) {
    std::string whole(s.substr(i));
    whole.append(4 - whole.size(), last);
    const Utf8Char u = utf8_char_at(whole, 0);
    if (u.length > s.size() - i) return true;
  }
  return false;
}

// Calls cell(code, at, size) for every cell of `line`: a character of
// `size` bytes at `at`, or (size 0) one blank of a tab. True when the line
// is read as UTF-8.
template <class Cell>
bool each_cell(std::string_view line, Cell cell) {
  const bool utf8 = is_utf8(line);
  std::size_t column = 0;
  for (std::size_t i = 0; i < line.size();) {
    const auto b = static_cast<unsigned char>(line[i]);
    if (b == '\t') {
      do cell(static_cast<unsigned char>(' '), i, 0);
      while (++column % tab_stop != 0);
      ++i;
      continue;
    }
    std::size_t size = 1;
    unsigned char code = b;
    if (utf8 && b >= 0x80) {
      const Utf8Char u = utf8_char_at(line, i);
      size = u.length;
      const int c = cp437_code(u.c);
      code = c < 0 ? stand_in : static_cast<unsigned char>(c);
    }
    cell(code, i, size);
    ++column;
    i += size;
  }
  return utf8;
}

}  // namespace

bool looks_like_linux_text(std::string_view sample) {
  const std::size_t end = sample.find_first_of("\r\n");
  if (end != std::string_view::npos && sample[end] == '\n') return true;
  bool wide = false;  // a character of two bytes or more seen
  for (std::size_t i = 0; i < sample.size();) {
    if (static_cast<unsigned char>(sample[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = utf8_char_at(sample, i).length;
    if (n == 0) return cut_sequence(sample, i);
    wide = true;
    i += n;
  }
  return wide;
}

std::string_view linux_cells(std::string_view line, std::string& cells) {
  if (plain_ascii(line)) return line;
  cells.clear();
  each_cell(line, [&](unsigned char code, std::size_t, std::size_t) { cells += static_cast<char>(code); });
  return cells;
}

void linux_piece(std::string_view line, std::size_t first, std::size_t count, LinuxPiece& piece) {
  piece.bytes.clear();
  std::size_t n = 0;
  piece.utf8 = each_cell(line, [&](unsigned char, std::size_t at, std::size_t size) {
    ++n;
    if (n < first || n - first >= count) return;
    if (size == 0) {
      piece.bytes += ' ';
    } else {
      piece.bytes.append(line.substr(at, size));
    }
  });
}

void linux_upper_in_place(std::string& cells) {
  for (char& c : cells) c = static_cast<char>(cp437_upper(static_cast<unsigned char>(c)));
}

CharKind char_kind(char32_t c) {
  if (c < 0x7F) return CharKind::narrow;  // DEL too, below
  if (c < 0xA0) return c == 0x7F ? CharKind::narrow : CharKind::unshown;
  // The bidirectional controls could reorder what the terminal shows.
  if (c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) {
    return CharKind::unshown;
  }
  // Noncharacters: U+FDD0 to U+FDEF and the last two of every plane.
  if ((c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE || c > 0x10FFFF) return CharKind::unshown;
  // Variation selectors are marks to Unicode, but one may make a terminal
  // draw the character before it wider than its width says.
  if ((c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF)) return CharKind::hidden;
  const auto u = static_cast<utf8proc_int32_t>(c);
  switch (utf8proc_category(u)) {
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
      return CharKind::unshown;
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_ME:
      return CharKind::mark;
    case UTF8PROC_CATEGORY_CF:
      return CharKind::hidden;
    default:
      break;
  }
  switch (utf8proc_charwidth(u)) {
    case 0:
      return CharKind::mark;  // Hangul's medial and final jamo: they join the one before
    case 2:
      return CharKind::wide;
    default:
      return CharKind::narrow;
  }
}

char32_t fold_char(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
  // Where the full folding is one character the simple one is the same.
  utf8proc_int32_t folded[4];
  int last_class = 0;
  const utf8proc_ssize_t n =
      utf8proc_decompose_char(static_cast<utf8proc_int32_t>(c), folded, 4, UTF8PROC_CASEFOLD, &last_class);
  if (n == 1) return static_cast<char32_t>(folded[0]);
  // Of the characters whose full folding is longer, these few fold simply
  // to their small letter: capital sharp s and the Greek letters with
  // prosgegrammeni. Every other one folds to itself (U+0130 among them).
  if (c == 0x1E9E) return 0xDF;
  if ((c >= 0x1F88 && c <= 0x1F8F) || (c >= 0x1F98 && c <= 0x1F9F) || (c >= 0x1FA8 && c <= 0x1FAF)) return c - 8;
  if (c == 0x1FBC || c == 0x1FCC || c == 0x1FFC) return c - 9;
  return c;
}

}  // namespace devio
