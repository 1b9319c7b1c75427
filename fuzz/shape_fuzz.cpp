// Linux text's shaping of arbitrary lines: the shown characters, the cut
// by columns, Find's folding and the printer's piece.
//
// The line is either raw bytes or built of the pieces that matter (colour
// sequences and their numbers, the erase, backspaces, tabs, wide
// characters, marks, hidden and unshown characters, bytes that are not
// UTF-8). Checked:
// - the columns are the widths added up, a character is narrow, wide or
//   unshown, and only a UTF-8 line holds wide characters and marks;
// - every character's bytes lie in the line, each after the one before;
// - a plain ASCII line shows byte for byte, and a UTF-8 line shows the
//   same with a hidden character after it (the short way and the long one
//   agree);
// - a cut holds exactly the columns asked for that the line has, each
//   character whole from the line or a blank; two cuts side by side hold
//   the columns of the one across both;
// - the folded line holds a character for each character and mark;
// - the piece is the cut's characters in the line's own bytes, UTF-8
//   when the line is.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "devio/text.h"
#include "fuzz/fuzz_support.h"

using fuzz_support::shown;

namespace {

constexpr std::array<std::string_view, 28> pieces = {
    "\x1b[", "m",      ";",      "1",      "38;5;",  "48;2;",  "255",      "\x1b[K",   "\x1b[0K", "\x1b[m",
    "\b",    "_",      "\t",     "x",      "\xE6\x97\xA5",  // a wide character
    "\xCC\x81",                                             // a combining mark
    "\xE2\x80\x8B",                                         // zero width space
    "\xEF\xBB\xBF",                                         // byte order mark
    "\xC2\x85",                                             // a C1 control
    "\xE2\x80\xAE",                                         // a bidirectional override
    "\xEE\x80\x80",                                         // private use
    "\xE2\x80\x90",                                         // a hyphen of three bytes
    "\xC3\xA9",      "\xE9",   "\xC3",   "\x1b",   "9",      " ",
};

int width(const devio::ShownChar& c) { return c.kind == devio::CharKind::wide ? 2 : 1; }

std::size_t columns_of(const std::vector<devio::ShownChar>& chars) {
  std::size_t n = 0;
  for (const auto& c : chars) n += static_cast<std::size_t>(width(c));
  return n;
}

bool same(const devio::ShownChar& a, const devio::ShownChar& b) {
  return a.c == b.c && a.kind == b.kind && a.marks == b.marks && a.pen == b.pen && a.at == b.at && a.size == b.size;
}

bool plain(std::string_view s) {
  return std::none_of(s.begin(), s.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c >= 0x80 || c == '\t' || c == '\b' || c == 0x1B;
  });
}

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = devio::utf8_char_at(s, i).length;
    if (n == 0) return false;
    i += n;
  }
  return true;
}

void check_shape(const std::string& line, const devio::ShownLine& shaped) {
  FUZZ_REQUIRE(shaped.columns == columns_of(shaped.chars),
               shown(line) + ": columns " + std::to_string(shaped.columns) + ", the widths add up to " +
                   std::to_string(columns_of(shaped.chars)));
  std::size_t end = 0;
  const auto where = [&](std::size_t k) { return shown(line) + " character " + std::to_string(k); };
  for (std::size_t k = 0; k < shaped.chars.size(); ++k) {
    const devio::ShownChar& c = shaped.chars[k];
    FUZZ_REQUIRE(c.kind == devio::CharKind::narrow || c.kind == devio::CharKind::wide ||
                     c.kind == devio::CharKind::unshown,
                 where(k) + " is neither narrow, wide nor unshown");
    if (!shaped.utf8) {
      FUZZ_REQUIRE(c.kind == devio::CharKind::narrow && c.marks[0] == 0, where(k) + ": a line not UTF-8 holds more");
    }
    if (c.size == 0) continue;
    FUZZ_REQUIRE(c.at >= end && c.at + c.size <= line.size(),
                 where(k) + " at " + std::to_string(c.at) + " size " + std::to_string(c.size) + " after byte " +
                     std::to_string(end));
    end = c.at + c.size;
  }
  if (plain(line)) {
    FUZZ_REQUIRE(shaped.utf8 && shaped.chars.size() == line.size(), shown(line) + ": plain, not byte for byte");
    for (std::size_t i = 0; i < line.size(); ++i) {
      const devio::ShownChar& c = shaped.chars[i];
      FUZZ_REQUIRE(c.c == static_cast<unsigned char>(line[i]) && c.at == i && c.size == 1 && c.pen == devio::Pen{},
                   shown(line) + ": plain, byte " + std::to_string(i) + " not as it stands");
    }
  }
}

// A hidden character after a UTF-8 line changes nothing that shows.
void check_long_way(const std::string& line, const devio::ShownLine& shaped) {
  if (!shaped.utf8) return;
  devio::ShownLine longer;
  devio::shape_linux_line(line + "\xE2\x80\x8B", longer);
  bool agree = longer.utf8 && longer.columns == shaped.columns && longer.chars.size() == shaped.chars.size();
  for (std::size_t k = 0; agree && k < shaped.chars.size(); ++k) agree = same(longer.chars[k], shaped.chars[k]);
  FUZZ_REQUIRE(agree, shown(line) + " shows otherwise with a zero width space after it");
}

void check_cut(const std::string& line, const devio::ShownLine& shaped, std::size_t first, std::size_t count,
               std::vector<devio::ShownChar>& cut) {
  devio::cut_columns(shaped, first, count, cut);
  const std::size_t there = shaped.columns >= first ? shaped.columns - first + 1 : 0;
  const std::size_t want = std::min(count, there);
  FUZZ_REQUIRE(columns_of(cut) == want, shown(line) + ": the cut from " + std::to_string(first) + " of " +
                                            std::to_string(count) + " holds " + std::to_string(columns_of(cut)) +
                                            " columns, not " + std::to_string(want));
  for (const devio::ShownChar& c : cut) {
    const bool blank = c.c == U' ' && c.kind == devio::CharKind::narrow && c.size == 0 && c.marks[0] == 0;
    const bool whole =
        std::any_of(shaped.chars.begin(), shaped.chars.end(), [&](const devio::ShownChar& s) { return same(s, c); });
    FUZZ_REQUIRE(blank || whole, shown(line) + ": the cut holds a character the line has not");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const auto first = in.ConsumeIntegralInRange<std::size_t>(1, 90);
  const auto count = in.ConsumeIntegralInRange<std::size_t>(0, 90);
  const auto split = in.ConsumeIntegralInRange<std::size_t>(0, count);
  std::string line;
  if (in.ConsumeBool()) {
    line = in.ConsumeRemainingBytesAsString();
  } else {
    while (in.remaining_bytes() > 0 && line.size() < 4000) {
      const auto pick = in.ConsumeIntegralInRange<std::size_t>(0, pieces.size());
      if (pick == pieces.size()) {
        line += static_cast<char>(in.ConsumeIntegral<std::uint8_t>());
      } else {
        line += pieces[pick];
      }
    }
  }

  // Reused as the viewer reuses them, so a shape that keeps something of
  // the input before shows too.
  static devio::ShownLine shaped;
  static std::vector<devio::ShownChar> cut;
  static std::vector<devio::ShownChar> left;
  static std::vector<devio::ShownChar> right;
  devio::shape_linux_line(line, shaped);
  check_shape(line, shaped);
  check_long_way(line, shaped);
  check_cut(line, shaped, first, count, cut);

  // Two cuts side by side hold the columns of the one across both.
  devio::cut_columns(shaped, first, split, left);
  devio::cut_columns(shaped, first + split, count - split, right);
  FUZZ_REQUIRE(columns_of(left) + columns_of(right) == columns_of(cut),
               shown(line) + ": the cuts at " + std::to_string(first + split) + " do not add up");

  std::u32string folded;
  devio::fold_shown(shaped, folded);
  std::size_t marks = 0;
  for (const auto& c : shaped.chars) marks += (c.marks[0] != 0) + (c.marks[1] != 0);
  FUZZ_REQUIRE(folded.size() == shaped.chars.size() + marks, shown(line) + ": folded to a length of its own");

  devio::LinuxPiece piece;
  devio::linux_piece(line, first, count, piece);
  std::string want;
  for (const auto& c : cut) want += c.size == 0 ? std::string(" ") : line.substr(c.at, c.size);
  FUZZ_REQUIRE(piece.utf8 == shaped.utf8, shown(line) + ": the piece tells UTF-8 otherwise");
  FUZZ_REQUIRE(piece.bytes == want, shown(line) + ": the piece is " + shown(piece.bytes) + ", the cut " + shown(want));
  if (piece.utf8) FUZZ_REQUIRE(valid_utf8(piece.bytes), shown(line) + ": the piece " + shown(piece.bytes) + " is not UTF-8");

  // The typed forms take any bytes.
  const std::u32string typed = devio::fold_utf8(line);
  FUZZ_REQUIRE(typed.size() <= line.size(), shown(line) + ": folded to more characters than bytes");
  const std::string upper = devio::upper_utf8(line);
  FUZZ_REQUIRE(valid_utf8(upper) == valid_utf8(line), shown(line) + ": its capitals are UTF-8 otherwise");
  return 0;
}
