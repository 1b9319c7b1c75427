// What a console shows and what it delivers: the 80 x 25 screen model and
// the key strings. The consoles and the renderer need this much and no
// program service.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <span>
#include <vector>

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

// Which part of a character two columns wide a cell holds.
enum class Half : std::uint8_t { whole, left, right };

// A cell holds a code of code page 437, or a character of its own that code
// page 437 lacks (Linux text); then `code` is the stand-in, which a
// terminal without UTF-8 shows. A wide character fills a left and a right
// cell; nothing is drawn over half of it.
struct Cell {
  std::uint8_t code = ' ';
  Colour colour;
  Half half = Half::whole;
  char32_t unicode = 0;             // 0: the code's own character
  std::array<char32_t, 2> marks{};  // combining marks riding on it, 0 for none
  friend bool operator==(const Cell&, const Cell&) = default;
};

// Appends the cells character `c` shows as in `colour` (char_kind): a code
// of code page 437 where it has one (below 0x20 and 0x7F: the PC's
// pictures), else the character itself; a wide one as its two halves; a
// combining mark rides on the last cell (a blank when there is none); a
// hidden character adds nothing; an unshown one is the stand-in.
void append_cells(std::vector<Cell>& out, char32_t c, Colour colour);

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
  // Row `row` in UTF-8 as a terminal shows it: each code as its character
  // (0 and 255 as blanks), each character of its own with its marks.
  std::string shown(int row) const;

  // The rules themselves; arguments are assumed in range.
  void set_colour(Colour c) { colour_ = c; }
  void set_border(int b) { border_ = b; }
  void clear();
  void place(int row, int col);  // ends a pending wrap
  void set_visible(bool v) { visible_ = v; }
  // Stores a cell directly (the line editor's erase); a wide character it
  // lands on half of is blanked whole.
  void put_cell(int row, int col, Cell c);
  // The item-fit rule for an item `width` columns wide: one that fits in a
  // row but not in what is left of it starts on the next.
  void fit(std::size_t width);
  void write(std::string_view s);       // item-fit rule, then writing rule
  void write_raw(std::string_view s);   // writing rule only (prompts, echo)
  // Ready-made cells in their own colours, by the writing rule; a wide
  // character that finds one column left in the row leaves it blank and
  // goes on at the next.
  void write_cells(std::span<const Cell> cells);
  void end_line();
  void scroll_up();

 private:
  void put(unsigned char c);
  void put_pair(const Cell& left, const Cell& right);
  void next_column(bool last);
  void break_halves(int row, int col, int width);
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
// A typed character that code page 437 lacks, as a console delivers it:
// its UTF-8, two to four bytes, the first 0xC2 or above.
inline bool is_unicode(std::string_view k) {
  return k.size() >= 2 && k.size() <= 4 && static_cast<unsigned char>(k[0]) >= 0xC2;
}
}  // namespace key

}  // namespace devio
