#include "devio/terminal/render.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "devio/terminal/control.h"
#include "devio/terminal/glyphs.h"

namespace devio::term {
namespace {

// The classic PC text palette.
constexpr std::array<std::uint32_t, 16> palette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// The nearest entries of the xterm 256-colour cube and grey ramp.
constexpr std::array<int, 16> xterm256 = {16, 19, 34, 37, 124, 127, 130, 248,
                                          240, 63, 83, 87, 203, 207, 227, 231};

std::size_t digits(int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }

bool contains(const char* s, const char* what) { return s != nullptr && std::strstr(s, what) != nullptr; }

}  // namespace

Depth depth_from(const char* colorterm, const char* term) {
  if (contains(colorterm, "truecolor") || contains(colorterm, "24bit")) return Depth::truecolor;
  if (contains(term, "256color")) return Depth::xterm256;
  return Depth::ansi16;
}

std::uint32_t pc_rgb(int n) { return palette[static_cast<std::size_t>(n & 15)]; }
int pc_xterm256(int n) { return xterm256[static_cast<std::size_t>(n & 15)]; }
// The PC counts blue, green, red from bit 0; ANSI counts red, green, blue.
int pc_ansi(int n) { return ((n & 1) << 2) | (n & 2) | ((n & 4) >> 2); }

void Renderer::resize(int width, int height) {
  width_ = std::max(1, width);
  height_ = std::max(1, height);
  front_.assign(static_cast<std::size_t>(width_ * height_), Cell{});
  back_ = front_;
  top_ = left_ = 1;
  invalidate();
}

void Renderer::invalidate() {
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
        cell.code = m.code;
        cell.style = static_cast<Style>(m.colour.foreground() | (m.colour.background() << 4) |
                                        (m.colour.blink() ? 0x100 : 0));
      } else {
        cell.code = ' ';
        cell.style = border;
      }
    }
  }
}

void Renderer::colour_param(int n, bool background, std::string& out) const {
  switch (depth_) {
    case Depth::truecolor: {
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
  if (pen_ == unknown) {
    out += ctl::reset_all;
    first = false;
  }
  bool all = pen_ == unknown;
  if (all || ((s ^ pen_) & 0x0f) != 0) {
    sep();
    colour_param(s & 0x0f, false, out);
  }
  if (all || ((s ^ pen_) & 0xf0) != 0) {
    sep();
    colour_param((s >> 4) & 0x0f, true, out);
  }
  bool blink = (s & 0x100) != 0;
  if (all ? blink : ((s ^ pen_) & 0x100) != 0) {
    sep();
    out += blink ? ctl::blink_on : ctl::blink_off;
  }
  out += ctl::graphic_rendition;
  pen_ = s;
}

std::size_t Renderer::glyph_size(std::uint8_t code) const {
  if (!utf8_) return 1;
  char32_t c = glyph_unicode(code);
  return c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
}

void Renderer::put_glyph(std::uint8_t code, std::string& out) const {
  if (utf8_) {
    append_utf8(out, glyph_unicode(code));
  } else {
    out += glyph_ascii(code);
  }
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
      std::size_t bytes = 0;
      bool same = true;
      for (int k = cx_; k < x && same; ++k) {
        const Cell& f = front_[static_cast<std::size_t>(y * width_ + k)];
        same = f == back_[static_cast<std::size_t>(y * width_ + k)] && f.style == pen_;
        bytes += glyph_size(f.code);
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
      for (int k = cx_; k < x; ++k) put_glyph(front_[static_cast<std::size_t>(y * width_ + k)].code, out);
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
      if (front_[i] == back_[i]) continue;
      move_to(y, x, cells);
      set_pen(back_[i].style, cells);
      put_glyph(back_[i].code, cells);
      front_[i] = back_[i];
      // Without autowrap the cursor sticks in the last column.
      cx_ = x + 1 < width_ ? x + 1 : -1;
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
