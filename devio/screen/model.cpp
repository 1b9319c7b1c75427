/*
 * Applies the wrapping and scrolling rules to a grid of cells and a cursor, and turns characters
 * and function keys into the forms the consoles use. Text goes from write through fit to
 * write_raw, which stores a cell with put and then lets next_column settle the cursor; write_cells
 * does the same, with put_pair for wide characters. Between those two steps the column may stand
 * past 80, so next_column must run before the next cell. A write that fills the bottom row's last
 * cell leaves its scroll pending in wrap_pending_.
 */
#include "devio/screen/model.h"

#include <algorithm>
#include <cstring>

#include "devio/text/codepage.h"
#include "devio/text/linux_text.h"

namespace devio {

// ---- cells ----

void append_cells(std::vector<Cell>& out, char32_t c, Colour colour) {
  if (c < 0x20 || c == 0x7F) {
    out.push_back(Cell{static_cast<std::uint8_t>(c), colour});
    return;
  }
  if (const int code = cp437_code(c); code >= 0) {
    out.push_back(Cell{static_cast<std::uint8_t>(code), colour});
    return;
  }
  switch (char_kind(c)) {
    case CharKind::narrow:
      out.push_back(Cell{stand_in, colour, Half::whole, c});
      return;
    case CharKind::wide:
      out.push_back(Cell{stand_in, colour, Half::left, c});
      out.push_back(Cell{' ', colour, Half::right});
      return;
    case CharKind::mark: {
      if (out.empty()) out.push_back(Cell{' ', colour});
      Cell* base = &out.back();
      // A mark after a wide character belongs to its left half, since shown skips right halves and
      // would lose it. Each cell has two places for marks; a third mark is dropped.
      if (base->half == Half::right && out.size() >= 2) base = &out[out.size() - 2];
      for (char32_t& m : base->marks) {
        if (m == 0) {
          m = c;
          break;
        }
      }
      return;
    }
    case CharKind::hidden:
      return;
    case CharKind::unshown:
      out.push_back(Cell{stand_in, colour});
      return;
  }
}

// ---- the model ----

Screen::Screen() { cells_.fill(Cell{' ', colour_}); }

std::string Screen::text(int row) const {
  std::string out(columns, ' ');
  for (int c = 1; c <= columns; ++c) out[c - 1] = static_cast<char>(at(row, c).code);
  return out;
}

// 25 rows of 80 bytes and 24 line breaks make 2024 bytes, with no break after the last row.
std::string Screen::text() const {
  std::string out;
  for (int r = 1; r <= rows; ++r) {
    if (r > 1) out += '\n';
    out += text(r);
  }
  return out;
}

std::string Screen::shown(int row) const {
  std::string out;
  for (int c = 1; c <= columns; ++c) {
    const Cell& cell = at(row, c);
    if (cell.half == Half::right) continue;  // its left half shows the whole
    if (cell.unicode != 0) {
      append_utf8(out, cell.unicode);
    } else if (cell.code == 0 || cell.code == 255) {
      out += ' ';
    } else {
      append_utf8(out, cp437_char(cell.code));
    }
    for (char32_t m : cell.marks) {
      if (m != 0) append_utf8(out, m);
    }
  }
  return out;
}

void Screen::clear() {
  cells_.fill(Cell{' ', colour_});
  row_ = col_ = 1;
  wrap_pending_ = false;
}

void Screen::place(int row, int col) {
  row_ = row;
  col_ = col;
  wrap_pending_ = false;
}

void Screen::scroll_up() {
  // The ranges overlap, hence memmove. The cursor is not moved here; callers set it themselves.
  std::memmove(&cells_[0], &cells_[columns], sizeof(Cell) * columns * (rows - 1));
  std::fill(cells_.end() - columns, cells_.end(), Cell{' ', colour_});
}

// Cells `col` to `col` + `width` - 1 are about to be written: a wide
// character with only one half among them loses the other as well.
void Screen::break_halves(int row, int col, int width) {
  // With a wide character in columns 10 and 11, a write at 11 blanks column 10, and a write at 10
  // blanks column 11. This must run before the new cells are stored, because it reads the old
  // halves.
  if (at(row, col).half == Half::right && col > 1) {
    Cell& left = at(row, col - 1);
    if (left.half == Half::left) left = Cell{' ', left.colour};
  }
  const int last = col + width - 1;
  if (at(row, last).half == Half::left && last < columns) {
    Cell& right = at(row, last + 1);
    if (right.half == Half::right) right = Cell{' ', right.colour};
  }
}

void Screen::put_cell(int row, int col, Cell c) {
  break_halves(row, col, 1);
  at(row, col) = c;
}

void Screen::put(unsigned char c) {
  if (wrap_pending_) {
    scroll_up();
    row_ = rows;
    col_ = 1;
    wrap_pending_ = false;
  }
  Cell& cell = at(row_, col_);
  if (cell.half != Half::whole) break_halves(row_, col_, 1);
  cell = Cell{c, colour_};
  ++col_;
}

void Screen::put_pair(const Cell& left, const Cell& right) {
  if (wrap_pending_) {
    scroll_up();
    row_ = rows;
    col_ = 1;
    wrap_pending_ = false;
  } else if (col_ == columns) {
    // Half a wide character never stands alone: the last column stays blank.
    put(' ');
    // Passing false makes the bottom row scroll at once, because the pair still has to be written:
    // from row 25, column 80, it lands in columns 1 and 2 of the new bottom row.
    next_column(false);
  }
  break_halves(row_, col_, 2);
  at(row_, col_) = left;
  at(row_, col_ + 1) = right;
  col_ += 2;
}

// After a cell is written: past the row's end the cursor goes on at the
// next row, or (after the last cell of a write) waits on the bottom row.
void Screen::next_column(bool last) {
  if (col_ <= columns) return;
  if (row_ < rows) {
    ++row_;
    col_ = 1;
  } else if (last) {
    col_ = columns;  // the scroll waits for the next write or line end
    wrap_pending_ = true;
  } else {
    scroll_up();
    col_ = 1;
  }
}

void Screen::write_raw(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    put(static_cast<unsigned char>(s[i]));
    // Only the last byte may leave a wrap pending. From row 25, column 80, one byte leaves the
    // cursor there; two bytes scroll the screen and leave it at column 2.
    next_column(i + 1 == s.size());
  }
}

void Screen::write_cells(std::span<const Cell> cells) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const Cell& c = cells[i];
    if (c.half == Half::left && i + 1 < cells.size() && cells[i + 1].half == Half::right) {
      put_pair(c, cells[i + 1]);
      ++i;
    } else {
      // The blank lets put do any pending scroll and clear a split wide character; the real cell
      // then replaces it, one column behind the cursor.
      put(' ');
      // A half without its other half shows as a blank in its colour.
      at(row_, col_ - 1) = c.half == Half::whole ? c : Cell{' ', c.colour};
    }
    next_column(i + 1 == cells.size());
  }
}

void Screen::fit(std::size_t width) {
  // At column 75 a width of 6 ends at column 80 and stays, while 7 moves to the next row. With a
  // wrap pending, put already starts a fresh row, and end_line would scroll twice.
  if (!wrap_pending_ && width > 0 && width <= static_cast<std::size_t>(columns) &&
      col_ + static_cast<int>(width) - 1 > columns) {
    end_line();
  }
}

void Screen::write(std::string_view s) {
  if (s.empty()) return;
  fit(s.size());
  write_raw(s);
}

void Screen::end_line() {
  if (wrap_pending_) {
    scroll_up();
    wrap_pending_ = false;
    row_ = rows;
  }
  // After a pending wrap this scrolls a second time, leaving a blank row under the full one, just
  // as a full row higher up wraps first and then ends its line.
  col_ = 1;
  if (row_ < rows) {
    ++row_;
  } else {
    scroll_up();
  }
}

// ---- keys ----

std::string key::extended(int scan) { return std::string{'\0', static_cast<char>(scan)}; }

std::string key::function(int n) {
  // F1 gives 59 and F10 gives 68; any number outside 1 to 11 gets F12's code.
  if (n >= 1 && n <= 10) return extended(58 + n);
  return extended(n == 11 ? 133 : 134);
}

}  // namespace devio
