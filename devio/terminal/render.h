// The terminal as a view of the screen model: a front buffer of what the
// terminal shows, and frames that send only the cells that differ.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "devio/screen/model.h"
#include "devio/terminal/goodbye.h"

namespace devio::term {

enum class Depth { ansi16, xterm256, truecolor };

// The best colour depth the terminal claims: COLORTERM, then TERM.
Depth depth_from(const char* colorterm, const char* term);

// The RGB value of PC colour `n` (0 to 15), as 0xRRGGBB.
std::uint32_t pc_rgb(int n);
// The xterm 256-colour index nearest to PC colour `n`.
int pc_xterm256(int n);
// The ANSI colour (0 to 7) and whether it is the bright one, for PC colour `n`.
int pc_ansi(int n);

class Renderer {
 public:
  Renderer(Depth depth, bool utf8) : depth_(depth), utf8_(utf8) { resize(columns, rows); }

  // The terminal's size in cells; the next frame repaints everything.
  void resize(int width, int height);
  // The terminal's content and pen are unknown: the next frame repaints all.
  void invalidate();

  // Appends to `out` what brings the terminal from the last frame to `screen`.
  void frame(const Screen& screen, std::string& out);

  int width() const { return width_; }
  int height() const { return height_; }
  // The grid row and column shown in the terminal's top left cell.
  int top() const { return top_; }
  int left() const { return left_; }
  View view() const { return View{width_, height_, top_}; }

 private:
  // fg in bits 0-3, bg in bits 4-7, blink in bit 8.
  using Style = std::uint16_t;
  static constexpr Style unknown = 0xffff;
  // A cell as the terminal is to show it: only what may be sent to it. A
  // left half stands for a wide character whose right half follows in
  // the terminal's row; the right half sends nothing of its own.
  struct Cell {
    std::uint8_t code = ' ';
    Half half = Half::whole;
    Style style = unknown;
    char32_t unicode = 0;             // 0: the code's glyph
    std::array<char32_t, 2> marks{};  // sent after it, 0 for none
    friend bool operator==(const Cell&, const Cell&) = default;
  };

  void place_viewport(const Screen& screen);
  void build_back(const Screen& screen);
  void shape_cell(const Screen& screen, int r, int c, int x, Cell& cell) const;
  void draw(int y, int x, int width, std::string& out);
  void move_to(int y, int x, std::string& out);
  void set_pen(Style s, std::string& out);
  void put_cell(const Cell& cell, std::string& out) const;
  std::size_t cell_size(const Cell& cell) const;
  void colour_param(int n, bool background, std::string& out) const;

  Depth depth_;
  bool utf8_;
  int width_ = columns, height_ = rows;
  int top_ = 1, left_ = 1;
  std::vector<Cell> front_, back_;
  Style pen_ = unknown;
  int cx_ = -1, cy_ = -1;  // the terminal cursor, 0-based; -1 when unknown
  int cursor_shown_ = -1;  // 0 hidden, 1 shown, -1 unknown
};

}  // namespace devio::term
