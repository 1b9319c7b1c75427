// What a console shows and what it delivers: the 80 x 25 screen model and
// the key strings. The consoles and the renderer need this much and no
// program service.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace devio {

inline constexpr int rows = 25;
inline constexpr int columns = 80;

// One clock tick is 1/18.20648193359375 of a second.
inline constexpr double ticks_per_second = 18.20648193359375;

// A colour as the PC keeps it: foreground in bits 0-3, background in bits
// 4-6, blink in bit 7.
struct Colour {
  std::uint8_t attr = 0x07;
  int foreground() const { return attr & 0x0f; }
  int background() const { return (attr >> 4) & 0x07; }
  bool blink() const { return (attr & 0x80) != 0; }
  static Colour of(int fg, int bg, bool blink = false) {
    return Colour{static_cast<std::uint8_t>((fg & 0x0f) | ((bg & 0x07) << 4) | (blink ? 0x80 : 0))};
  }
  friend bool operator==(Colour, Colour) = default;
};

struct Cell {
  std::uint8_t code = ' ';
  Colour colour;
  friend bool operator==(Cell, Cell) = default;
};

// The screen model: the grid, the cursor with its pending wrap, the current
// and border colours. All writing, wrapping and scrolling rules live here.
class Screen {
 public:
  Screen();

  const Cell& at(int row, int col) const { return cells_[(row - 1) * columns + (col - 1)]; }
  Cell& at(int row, int col) { return cells_[(row - 1) * columns + (col - 1)]; }
  int row() const { return row_; }
  int col() const { return col_; }
  bool cursor_visible() const { return visible_; }
  bool wrap_pending() const { return wrap_pending_; }
  Colour colour() const { return colour_; }
  int border() const { return border_; }

  // Row `row` as 80 characters of codes.
  std::string text(int row) const;
  // The whole grid as 25 lines of 80 characters joined by '\n'.
  std::string text() const;

  // The rules themselves; arguments are assumed in range.
  void set_colour(Colour c) { colour_ = c; }
  void set_border(int b) { border_ = b; }
  void clear();
  void place(int row, int col);  // ends a pending wrap
  void set_visible(bool v) { visible_ = v; }
  // Stores a cell directly (the line editor's erase).
  void put_cell(int row, int col, Cell c) { at(row, col) = c; }
  void write(std::string_view s);       // item-fit rule, then writing rule
  void write_raw(std::string_view s);   // writing rule only (prompts, echo)
  void end_line();
  void scroll_up();

 private:
  void put(unsigned char c);
  std::array<Cell, rows * columns> cells_{};
  int row_ = 1, col_ = 1;
  bool visible_ = false;
  bool wrap_pending_ = false;
  Colour colour_{};
  int border_ = 0;
};

// Key strings of the extended keys: code 0 and the scan code.
namespace key {
inline const std::string up{'\0', 'H'};
inline const std::string down{'\0', 'P'};
inline const std::string page_up{'\0', 'I'};
inline const std::string page_down{'\0', 'Q'};
inline const std::string home{'\0', 'G'};
inline const std::string end{'\0', 'O'};
inline const std::string left{'\0', 'K'};
inline const std::string right{'\0', 'M'};
inline const std::string insert{'\0', 'R'};
inline const std::string del{'\0', 'S'};
inline const std::string enter{"\r"};
inline const std::string esc{"\x1b"};
inline const std::string backspace{"\b"};
inline const std::string tab{"\t"};
std::string extended(int scan);
std::string function(int n);  // F1 to F12
}  // namespace key

}  // namespace devio
