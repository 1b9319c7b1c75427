// Linux's own text beside the DOS rules: which one DEVIO_TEXT asks for, how
// a file is told to be Linux text, and how a line of it shows: every
// character a terminal can show, by its Unicode width, with the colours and
// overstrikes a pager is sent. A line end alone is the layer's LF rule
// (DEVIO_LINE_END).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "devio/program/settings.h"

namespace devio {

// How much of a file "auto" looks at.
inline constexpr std::size_t text_sample_size = 64 * 1024;

// "auto": the first line end of `sample` is a lone LF, or `sample` is UTF-8
// holding a character of two bytes or more (a sequence cut by the end of
// the sample counts as whole).
bool looks_like_linux_text(std::string_view sample);

// A character that cannot be shown shows as this code page 437 code (a
// small square).
inline constexpr unsigned char stand_in = 0xFE;
// A tab moves on to the next of the columns 9, 17, 25 ...
inline constexpr std::size_t tab_stop = 8;

// What a character is on the screen, by Unicode's width and category.
enum class CharKind : std::uint8_t {
  narrow,    // one column
  wide,      // two columns: East Asian wide and fullwidth
  mark,      // a combining mark (Mn, Me): no column, it rides on the one before
  hidden,    // a format character (Cf) but the bidirectional controls, and the
             // variation selectors: not shown
  unshown,   // the stand-in, never sent to a terminal: the C1 and bidirectional controls,
             // unassigned and private-use code points, noncharacters,
             // surrogates, the line and paragraph separators
};
// The C0 controls and DEL are narrow: they show as the PC's pictures.
CharKind char_kind(char32_t c);

// Unicode's simple case folding: the one form that a character and its
// capital or small letter share (Ø and ø, Σ, σ and ς).
char32_t fold_char(char32_t c);

// The PC's 16 colours as a VGA shows them, 0xRRGGBB.
inline constexpr std::array<std::uint32_t, 16> pc_palette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// Every character that folds as `c` does (`c` among them), smallest first:
// ς, σ and Σ; k, K and the Kelvin sign.
std::vector<char32_t> case_forms(char32_t c);

// How a character looks as the colour sequences and overstrikes before it
// left it.
struct Pen {
  std::int8_t fg = -1;  // a PC colour 0 to 15; -1 the window's
  std::int8_t bg = -1;  // a PC colour 0 to 15; -1 the window's
  bool bold = false;
  bool underline = false;
  bool reverse = false;
  friend bool operator==(Pen, Pen) = default;
};

// The PC colours (foreground 0 to 15, background 0 to 7) that `pen` shows
// in on a window of `window_fg` on `window_bg`.
struct PenColours {
  int fg = 7;
  int bg = 0;
  friend bool operator==(PenColours, PenColours) = default;
};
PenColours pen_colours(Pen pen, int window_fg, int window_bg);

// One character of a line as Linux text shows it.
struct ShownChar {
  // Below 0x80 the byte itself (a control shows as its PC picture); in a
  // line that is not UTF-8, a byte above 0x7F is its code page 437
  // character.
  char32_t c = U' ';
  CharKind kind = CharKind::narrow;  // narrow, wide or unshown
  std::array<char32_t, 2> marks{};   // combining marks riding on it, 0 for none
  Pen pen;
  // Its bytes in the line, marks included; size 0 for a tab's blank.
  std::uint32_t at = 0;
  std::uint32_t size = 0;
  int width() const { return kind == CharKind::wide ? 2 : 1; }
};

struct ShownLine {
  std::vector<ShownChar> chars;
  std::size_t columns = 0;  // the widths added up
  bool utf8 = false;        // the line is UTF-8 (else one byte a character)
};

// Shapes `line` into `out`: tabs expanded into blanks; colour sequences
// (ESC [ ... m) and the erase to the line's end (ESC [ K) take no column
// and set the pen; overstrikes (c BS c bold, _ BS c underline, both) show
// the character once; hidden characters are left out.
void shape_linux_line(std::string_view line, ShownLine& out);

// The columns `first` (from 1) to `first` + `count` - 1 of `line`: a wide
// character that either end cuts becomes a blank in its pen.
void cut_columns(const ShownLine& line, std::size_t first, std::size_t count, std::vector<ShownChar>& out);

// The characters of `line` as Find compares them, folded (fold_char), a
// character's marks after it.
void fold_shown(const ShownLine& line, std::u32string& out);
// A string typed in UTF-8, folded likewise.
std::u32string fold_utf8(std::string_view utf8);
// A string typed in UTF-8 with its letters in capitals (Unicode's simple
// upper case).
std::string upper_utf8(std::string_view utf8);

// The columns `first` to `first` + `count` - 1 of `line` (cut_columns) in
// the line's own bytes, as Print sends them: a character as it stands in
// the file, a tab's or a cut character's columns as blanks. `utf8` tells
// whether the bytes are UTF-8 characters or one byte a character.
struct LinuxPiece {
  std::string bytes;
  bool utf8 = false;
};
void linux_piece(std::string_view line, std::size_t first, std::size_t count, LinuxPiece& piece);

}  // namespace devio
