// A terminal emulator (libvterm) that takes in what a program writes and
// shows it cell by cell: the unit tests read frames back through it, and
// the end-to-end harness puts it at the other end of a pseudo-terminal.
#pragma once

#include <vterm.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "devio/terminal/glyphs.h"

namespace e2e {

class Emulator {
 public:
  Emulator(int cols, int rows) : cols_(cols), rows_(rows), vt_(vterm_new(rows, cols)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    callbacks_.settermprop = [](VTermProp prop, VTermValue* val, void* user) {
      if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<Emulator*>(user)->cursor_visible_ = val->boolean != 0;
      return 1;
    };
    callbacks_.damage = [](VTermRect rect, void* user) {
      auto* self = static_cast<Emulator*>(user);
      if (self->on_change_) {
        for (int r = rect.start_row; r < rect.end_row; ++r) self->on_change_(r + 1);
      }
      return 1;
    };
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
  }
  ~Emulator() { vterm_free(vt_); }
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  void feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
  void resize(int cols, int rows) {
    cols_ = cols;
    rows_ = rows;
    vterm_set_size(vt_, rows, cols);
  }
  // Called with the 1-based number of every row whose cells change.
  void on_change(std::function<void(int row)> f) { on_change_ = std::move(f); }

  int cols() const { return cols_; }
  int rows() const { return rows_; }
  VTermScreenCell cell(int row, int col) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &c);
    return c;
  }
  // The character cell `row`, `col` (1-based) shows; an empty cell is a blank.
  char32_t glyph(int row, int col) const {
    std::uint32_t c = cell(row, col).chars[0];
    return c == 0 ? U' ' : static_cast<char32_t>(c);
  }
  // Row `row` (1-based) as UTF-8, trailing blanks removed: a character two
  // columns wide once, a combining mark after its character.
  std::string row(int row) const {
    std::string s;
    for (int c = 1; c <= cols_; ++c) {
      const VTermScreenCell cell = this->cell(row, c);
      if (cell.chars[0] == static_cast<std::uint32_t>(-1)) continue;  // the right half of a wide one
      devio::term::append_utf8(s, glyph(row, c));
      for (int k = 1; k < VTERM_MAX_CHARS_PER_CELL && cell.chars[k] != 0; ++k) {
        devio::term::append_utf8(s, static_cast<char32_t>(cell.chars[k]));
      }
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  // The cursor, 0-based.
  VTermPos cursor() const {
    VTermPos p;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
    return p;
  }
  bool cursor_visible() const { return cursor_visible_; }

 private:
  int cols_, rows_;
  VTerm* vt_;
  VTermScreen* screen_ = nullptr;
  VTermScreenCallbacks callbacks_{};
  std::function<void(int)> on_change_;
  bool cursor_visible_ = true;
};

}  // namespace e2e
