// A plain model of the screen rules, written from the rules themselves, and
// its comparison with the running program's screen.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "devio/screen.h"
#include "fuzz/fuzz_support.h"

namespace fuzz_support {

// Predicts what the text screen should hold after each operation and demands that the running
// screen agree. A caller applies the same operation to both, then calls compare. Text enters
// through write, which may first end the line and then hands the bytes to write_raw; these two,
// line_end and erase share the cursor and the pending flag. Rows and columns count from 1, the
// cell arrays from 0.
constexpr int rows = 25, cols = 80;

struct ScreenModel {
  std::array<std::uint8_t, rows * cols> code{};
  std::array<std::uint8_t, rows * cols> attr{};
  int row = 1, col = 1;
  // Set only when a write ends exactly in the last cell, row 25, column 80; the scroll then waits
  // for the next byte or line end.
  bool pending = false;
  int fg = 7, bg = 0, border = 0;
  bool blink = false;
  bool visible = false;

  ScreenModel() {
    code.fill(' ');
    attr.fill(0x07);
  }
  // Needs fg in 0 to 15 and bg in 0 to 7, or the bits overlap: fg 7 on bg 1 gives 0x17, with blink
  // 0x97.
  std::uint8_t colour() const { return static_cast<std::uint8_t>(fg | (bg << 4) | (blink ? 0x80 : 0)); }
  void scroll() {
    std::memmove(&code[0], &code[cols], cols * (rows - 1));
    std::memmove(&attr[0], &attr[cols], cols * (rows - 1));
    std::memset(&code[cols * (rows - 1)], ' ', cols);
    std::memset(&attr[cols * (rows - 1)], colour(), cols);
  }
  void line_end() {
    // The postponed scroll comes on top of the line end's own, so the screen moves up two rows.
    if (pending) {
      scroll();
      pending = false;
    }
    col = 1;
    if (row == rows) {
      scroll();
    } else {
      ++row;
    }
  }
  // The item-fit rule, then the writing rule.
  void write(std::string_view s) {
    if (s.empty()) return;
    // At column 76 five characters end at 80 and stay; at 77 they would reach 81 and move down.
    // With a wrap pending, write_raw scrolls once itself; a line_end here would add a blank row.
    if (!pending && s.size() <= cols && col + static_cast<int>(s.size()) - 1 > cols) line_end();
    write_raw(s);
  }
  // The writing rule alone.
  void write_raw(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (pending) {
        scroll();
        pending = false;
        row = rows;
        col = 1;
      }
      code[static_cast<std::size_t>((row - 1) * cols + col - 1)] = static_cast<std::uint8_t>(s[i]);
      attr[static_cast<std::size_t>((row - 1) * cols + col - 1)] = colour();
      if (col < cols) {
        ++col;
      } else if (row < rows) {
        ++row;
        col = 1;
      } else if (i + 1 < s.size()) {
        scroll();
        col = 1;
      } else {
        pending = true;  // the cursor stays in the last cell
      }
    }
  }
  // The line editor's erase of the last character typed.
  void erase() {
    if (pending) {
      pending = false;  // the last character stands under the cursor
    } else if (col == 1) {
      // Steps back over a wrap, so a row above must exist.
      --row;
      col = cols;
    } else {
      --col;
    }
    code[static_cast<std::size_t>((row - 1) * cols + col - 1)] = ' ';
    attr[static_cast<std::size_t>((row - 1) * cols + col - 1)] = colour();
  }
  void clear() {
    code.fill(' ');
    // Uses the current colour, unlike the constructor's fixed 0x07; border and cursor visibility
    // stay.
    attr.fill(colour());
    row = col = 1;
    pending = false;
  }
};

inline std::string where(const ScreenModel& m, const devio::Screen& s) {
  return "model at " + std::to_string(m.row) + "," + std::to_string(m.col) + (m.pending ? " pending" : "") +
         ", screen at " + std::to_string(s.row()) + "," + std::to_string(s.col()) +
         (s.wrap_pending() ? " pending" : "");
}

inline void compare(const ScreenModel& m, const std::string& op) {
  const devio::Screen& s = devio::screen();
  FUZZ_REQUIRE(s.row() >= 1 && s.row() <= rows && s.col() >= 1 && s.col() <= cols,
               "cursor outside the grid after " + op + ": " + where(m, s));
  FUZZ_REQUIRE(s.row() == m.row && s.col() == m.col && s.wrap_pending() == m.pending,
               "cursor after " + op + ": " + where(m, s));
  FUZZ_REQUIRE(s.colour().attr == m.colour() && s.border() == m.border, "colours after " + op);
  FUZZ_REQUIRE(s.cursor_visible() == m.visible, "cursor visibility after " + op);
  for (int r = 1; r <= rows; ++r)
    for (int c = 1; c <= cols; ++c) {
      auto i = static_cast<std::size_t>((r - 1) * cols + c - 1);
      const devio::Cell& cell = s.at(r, c);
      FUZZ_REQUIRE(cell.code == m.code[i] && cell.colour.attr == m.attr[i],
                   "cell " + std::to_string(r) + "," + std::to_string(c) + " after " + op);
    }
}

}  // namespace fuzz_support
