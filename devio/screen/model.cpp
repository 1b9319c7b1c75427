#include "devio/screen/model.h"

#include <algorithm>
#include <cstring>

namespace devio {

// ---- the model ----

Screen::Screen() { cells_.fill(Cell{' ', colour_}); }

std::string Screen::text(int row) const {
  std::string out(columns, ' ');
  for (int c = 1; c <= columns; ++c) out[c - 1] = static_cast<char>(at(row, c).code);
  return out;
}

std::string Screen::text() const {
  std::string out;
  for (int r = 1; r <= rows; ++r) {
    if (r > 1) out += '\n';
    out += text(r);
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
  std::memmove(&cells_[0], &cells_[columns], sizeof(Cell) * columns * (rows - 1));
  std::fill(cells_.end() - columns, cells_.end(), Cell{' ', colour_});
}

void Screen::put(unsigned char c) {
  if (wrap_pending_) {
    scroll_up();
    row_ = rows;
    col_ = 1;
    wrap_pending_ = false;
  }
  at(row_, col_) = Cell{c, colour_};
  ++col_;
}

void Screen::write_raw(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    put(static_cast<unsigned char>(s[i]));
    if (col_ > columns) {
      if (row_ < rows) {
        ++row_;
        col_ = 1;
      } else if (i + 1 == s.size()) {
        col_ = columns;  // the scroll waits for the next write or line end
        wrap_pending_ = true;
      } else {
        scroll_up();
        col_ = 1;
      }
    }
  }
}

void Screen::write(std::string_view s) {
  if (s.empty()) return;
  if (!wrap_pending_ && s.size() <= static_cast<std::size_t>(columns) &&
      col_ + static_cast<int>(s.size()) - 1 > columns) {
    end_line();
  }
  write_raw(s);
}

void Screen::end_line() {
  if (wrap_pending_) {
    scroll_up();
    wrap_pending_ = false;
    row_ = rows;
  }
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
  if (n >= 1 && n <= 10) return extended(58 + n);
  return extended(n == 11 ? 133 : 134);
}

}  // namespace devio
