#include "devio/text/linux_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "devio/text/codepage.h"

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

}  // namespace devio
