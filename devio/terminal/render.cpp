#include "devio/terminal/render.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "devio/terminal/control.h"
#include "devio/terminal/glyphs.h"
#include "devio/text/linux_text.h"

namespace devio::term {
namespace {


// The nearest entries of the xterm 256-colour cube and grey ramp.
constexpr std::array<int, 16> xterm256 = {16, 19, 34, 37, 124, 127, 130, 248,
                                          240, 63, 83, 87, 203, 207, 227, 231};

// For weighing moves against each other; ctl::append_number writes the number itself.
std::size_t digits(int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }

std::size_t utf8_size(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// Whether `c` may reach the terminal as a character of that kind: never a
// control (C0, DEL, C1), a bidirectional control, or anything else that
// char_kind says is not shown as such.
bool sendable(char32_t c, CharKind kind) { return c >= 0x20 && c != 0x7F && char_kind(c) == kind; }

bool contains(const char* s, const char* what) { return s != nullptr && std::strstr(s, what) != nullptr; }

}  // namespace

// COLORTERM goes first, as TERM often names 256 colours on terminals that can do more. A null
// variable matches nothing, so two nulls give ansi16.
Depth depth_from(const char* colorterm, const char* term) {
  if (contains(colorterm, "truecolor") || contains(colorterm, "24bit")) return Depth::truecolor;
  if (contains(term, "256color")) return Depth::xterm256;
  return Depth::ansi16;
}

std::uint32_t pc_rgb(int n) { return pc_palette[static_cast<std::size_t>(n & 15)]; }
int pc_xterm256(int n) { return xterm256[static_cast<std::size_t>(n & 15)]; }
// The PC counts blue, green, red from bit 0; ANSI counts red, green, blue.
int pc_ansi(int n) { return ((n & 1) << 2) | (n & 2) | ((n & 4) >> 2); }

void Renderer::resize(int width, int height) {
  // At least one cell each way, so the cursor clamps in frame() have a valid range.
  width_ = std::max(1, width);
  height_ = std::max(1, height);
  front_.assign(static_cast<std::size_t>(width_ * height_), Cell{});
  back_ = front_;
  top_ = left_ = 1;
  invalidate();
}

void Renderer::invalidate() {
  // A default cell has the style unknown, 0xffff, which build_back() never makes as styles use
  // bits 0 to 8, so every cell differs in the next frame.
  std::fill(front_.begin(), front_.end(), Cell{});
  pen_ = unknown;
  cx_ = cy_ = -1;
  cursor_shown_ = -1;
}

// A shorter terminal shows the lowest-numbered rows that hold the cursor
// while it is shown (typed input), so a cleared screen shows its top again;
// a narrower one keeps its columns still while the cursor stays in view. A
// hidden cursor is only where the program last wrote: the top left shows,
// where the viewers keep their key line.
void Renderer::place_viewport(const Screen& screen) {
  const bool follow = screen.cursor_visible();
  top_ = height_ >= rows || !follow ? 1 : std::max(1, screen.row() - height_ + 1);
  if (width_ >= columns || !follow) {
    left_ = 1;
    return;
  }
  int c = screen.col();
  if (c < left_) left_ = c;
  if (c > left_ + width_ - 1) left_ = c - width_ + 1;
  left_ = std::clamp(left_, 1, columns - width_ + 1);
}

void Renderer::build_back(const Screen& screen) {
  Style border = static_cast<Style>(7 | ((screen.border() & 15) << 4));
  for (int y = 0; y < height_; ++y) {
    int r = top_ + y;
    for (int x = 0; x < width_; ++x) {
      int c = left_ + x;
      Cell& cell = back_[static_cast<std::size_t>(y * width_ + x)];
      if (r <= rows && c <= columns) {
        const devio::Cell& m = screen.at(r, c);
        cell = Cell{m.code, Half::whole,
                    static_cast<Style>(m.colour.foreground() | (m.colour.background() << 4) |
                                       (m.colour.blink() ? 0x100 : 0))};
        if (m.unicode != 0 || m.half != Half::whole || m.marks[0] != 0 || m.marks[1] != 0) {
          shape_cell(screen, r, c, x, cell);
        }
      } else {
        cell = Cell{' ', Half::whole, border};
      }
    }
  }
}

// A cell of Linux text, as the terminal can show it. Without UTF-8: the
// stand-in's ASCII, a right half as a blank, no marks.
void Renderer::shape_cell(const Screen& screen, int r, int c, int x, Cell& cell) const {
  const devio::Cell& m = screen.at(r, c);
  if (!utf8_) {
    if (m.half == Half::right) cell.code = ' ';
    return;
  }
  if (m.half == Half::right) {
    // Its left half, just shaped, covers it; else it is a blank.
    const Cell* left = x > 0 ? &cell - 1 : nullptr;
    if (left != nullptr && left->half == Half::left) {
      cell = Cell{' ', Half::right, left->style};
    } else {
      cell.code = ' ';
    }
    return;
  }
  if (m.half == Half::left) {
    // Both halves in the terminal's row, or a blank for the one shown.
    if (x + 1 >= width_ || c == columns || screen.at(r, c + 1).half != Half::right) {
      cell.code = ' ';
      return;
    }
    if (m.unicode != 0 && sendable(m.unicode, CharKind::wide)) {
      cell.half = Half::left;
      cell.unicode = m.unicode;
    } else {
      cell.code = stand_in;
    }
  } else if (m.unicode != 0) {
    if (sendable(m.unicode, CharKind::narrow)) {
      cell.unicode = m.unicode;
    } else {
      cell.code = stand_in;
    }
  }
  std::size_t n = 0;
  for (char32_t mark : m.marks) {
    if (mark != 0 && char_kind(mark) == CharKind::mark) cell.marks[n++] = mark;
  }
}

void Renderer::colour_param(int n, bool background, std::string& out) const {
  switch (depth_) {
    case Depth::truecolor: {
      // Colour 6, 0xAA5500, goes out as 170;85;0.
      std::uint32_t rgb = pc_rgb(n);
      out += background ? ctl::background_rgb : ctl::foreground_rgb;
      ctl::append_number(out, static_cast<int>(rgb >> 16));
      out += ';';
      ctl::append_number(out, static_cast<int>((rgb >> 8) & 0xff));
      out += ';';
      ctl::append_number(out, static_cast<int>(rgb & 0xff));
      break;
    }
    case Depth::xterm256:
      out += background ? ctl::background_256 : ctl::foreground_256;
      ctl::append_number(out, pc_xterm256(n));
      break;
    case Depth::ansi16:
      // Bit 3 picks the bright form: colour 12 is the bright one of pc_ansi(12), which is 1.
      ctl::append_number(out, (background ? ctl::background_ansi : ctl::foreground_ansi) +
                                  ((n & 8) != 0 ? ctl::bright_ansi : 0) + pc_ansi(n));
      break;
  }
}

// Sends only the parts of the pen that change.
void Renderer::set_pen(Style s, std::string& out) {
  if (s == pen_) return;
  out += ctl::csi;
  bool first = true;
  auto sep = [&] {
    if (!first) out += ';';
    first = false;
  };
  // Nothing can be assumed of an unknown pen, so the list opens with a reset and both colours
  // follow.
  if (pen_ == unknown) {
    out += ctl::reset_all;
    first = false;
  }
  bool all = pen_ == unknown;
  // From 0x07 to 0x17 the xor is 0x10, so only the background is sent.
  if (all || ((s ^ pen_) & 0x0f) != 0) {
    sep();
    colour_param(s & 0x0f, false, out);
  }
  if (all || ((s ^ pen_) & 0xf0) != 0) {
    sep();
    colour_param((s >> 4) & 0x0f, true, out);
  }
  bool blink = (s & 0x100) != 0;
  // After a reset blinking is already off, so only turning it on needs a parameter.
  if (all ? blink : ((s ^ pen_) & 0x100) != 0) {
    sep();
    out += blink ? ctl::blink_on : ctl::blink_off;
  }
  out += ctl::graphic_rendition;
  pen_ = s;
}

// The bytes put_cell sends for `cell`.
std::size_t Renderer::cell_size(const Cell& cell) const {
  if (!utf8_) return 1;
  if (cell.half == Half::right) return 0;
  std::size_t n = utf8_size(cell.unicode != 0 ? cell.unicode : glyph_unicode(cell.code));
  for (char32_t m : cell.marks) {
    if (m != 0) n += utf8_size(m);
  }
  return n;
}

void Renderer::put_cell(const Cell& cell, std::string& out) const {
  if (!utf8_) {
    out += glyph_ascii(cell.code);
    return;
  }
  if (cell.half == Half::right) return;  // the left half's character covers it
  append_utf8(out, cell.unicode != 0 ? cell.unicode : glyph_unicode(cell.code));
  for (char32_t m : cell.marks) {
    if (m != 0) append_utf8(out, m);
  }
}

// Sends the character of the cell at `y`, `x`, `width` columns wide.
void Renderer::draw(int y, int x, int width, std::string& out) {
  const std::size_t i = static_cast<std::size_t>(y * width_ + x);
  move_to(y, x, out);
  set_pen(back_[i].style, out);
  put_cell(back_[i], out);
  // Written over half of a wide character, a terminal erases the whole of
  // it (or leaves a piece of it): the other half is to be drawn again.
  if (front_[i].half == Half::right && x > 0) front_[i - 1] = Cell{};
  const std::size_t last = i + static_cast<std::size_t>(width) - 1;
  if (front_[last].half == Half::left && x + width < width_) front_[last + 1] = Cell{};
  for (std::size_t k = i; k <= last; ++k) front_[k] = back_[k];
  // Without autowrap the cursor sticks in the last column.
  cx_ = x + width < width_ ? x + width : -1;
}

// Picks the shortest way to the cell: an absolute move, a move along the
// row, a carriage return, a line feed, or writing the unchanged cells again.
void Renderer::move_to(int y, int x, std::string& out) {
  if (cy_ == y && cx_ == x) return;
  // CSI r;c H, with the parts that are 1 left out
  std::size_t best = 3 + (y > 0 || x > 0 ? digits(y + 1) : 0) + (x > 0 ? 1 + digits(x + 1) : 0);
  enum { absolute, forward, back, cr, cr_forward, next_line, rewrite } how = absolute;
  if (cy_ == y && cx_ >= 0) {
    if (x > cx_) {
      std::size_t n = static_cast<std::size_t>(x - cx_);
      std::size_t cost = n == 1 ? 3 : 3 + digits(x - cx_);
      if (cost < best) {
        best = cost;
        how = forward;
      }
      // Whole characters only: not from the middle of a wide one, nor
      // over the half of one that the target cell is.
      std::size_t bytes = 0;
      bool same = front_[static_cast<std::size_t>(y * width_ + cx_)].half != Half::right;
      for (int k = cx_; k < x && same; ++k) {
        const Cell& f = front_[static_cast<std::size_t>(y * width_ + k)];
        same = f == back_[static_cast<std::size_t>(y * width_ + k)] && f.style == pen_ &&
               (f.half != Half::left || k + 1 < x);
        bytes += cell_size(f);
      }
      if (same && bytes < best) {
        best = bytes;
        how = rewrite;
      }
    } else {
      std::size_t n = static_cast<std::size_t>(cx_ - x);
      std::size_t cost = n == 1 ? 3 : 3 + digits(cx_ - x);
      if (cost < best) {
        best = cost;
        how = back;
      }
    }
    if (x == 0 && 1 < best) {
      best = 1;
      how = cr;
    } else if (x > 0 && 1 + (x == 1 ? 3 : 3 + digits(x)) < best) {
      best = 1 + (x == 1 ? 3 : 3 + digits(x));
      how = cr_forward;
    }
  } else if (cy_ >= 0 && y == cy_ + 1 && x == 0 && 2 < best) {
    how = next_line;  // never from the bottom row, so it cannot scroll
  }
  switch (how) {
    case absolute:
      ctl::append_position(out, y + 1, x + 1);
      break;
    case forward:
      out += ctl::csi;
      if (x - cx_ > 1) ctl::append_number(out, x - cx_);
      out += ctl::cursor_forward;
      break;
    case back:
      out += ctl::csi;
      if (cx_ - x > 1) ctl::append_number(out, cx_ - x);
      out += ctl::cursor_back;
      break;
    case cr:
      out += ctl::carriage_return;
      break;
    case cr_forward:
      out += ctl::carriage_return;
      out += ctl::csi;
      if (x > 1) ctl::append_number(out, x);
      out += ctl::cursor_forward;
      break;
    case next_line:
      out += ctl::new_line;
      break;
    case rewrite:
      for (int k = cx_; k < x; ++k) put_cell(front_[static_cast<std::size_t>(y * width_ + k)], out);
      break;
  }
  cy_ = y;
  cx_ = x;
}

void Renderer::frame(const Screen& screen, std::string& out) {
  place_viewport(screen);
  build_back(screen);
  std::string cells;
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      std::size_t i = static_cast<std::size_t>(y * width_ + x);
      const int width = back_[i].half == Half::left ? 2 : 1;  // then the right half follows
      if (front_[i] != back_[i] || (width == 2 && front_[i + 1] != back_[i + 1])) draw(y, x, width, cells);
      x += width - 1;
    }
  }
  int want_shown = screen.cursor_visible() ? 1 : 0;
  if (!cells.empty() && cursor_shown_ != 0) {
    out += ctl::cursor_hidden;
    cursor_shown_ = 0;
  }
  out += cells;
  if (want_shown == 1) {
    int y = std::clamp(screen.row() - top_, 0, height_ - 1);
    int x = std::clamp(screen.col() - left_, 0, width_ - 1);
    move_to(y, x, out);
  }
  if (cursor_shown_ != want_shown) {
    out += want_shown == 1 ? ctl::cursor_shown : ctl::cursor_hidden;
    cursor_shown_ = want_shown;
  }
}

}  // namespace devio::term
