// Linux's own text beside the DOS rules: which one DEVIO_TEXT asks for, how
// a file is told to be Linux text, and how a line of it shows in the cells
// of code page 437. A line end alone is the layer's LF rule (DEVIO_LINE_END).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "devio/program/settings.h"

namespace devio {

// How much of a file "auto" looks at.
inline constexpr std::size_t text_sample_size = 64 * 1024;

// "auto": the first line end of `sample` is a lone LF, or `sample` is UTF-8
// holding a character of two bytes or more (a sequence cut by the end of
// the sample counts as whole).
bool looks_like_linux_text(std::string_view sample);

// A character that code page 437 lacks shows as this one (a small square).
inline constexpr unsigned char stand_in = 0xFE;
// A tab moves on to the next of the columns 9, 17, 25 ...
inline constexpr std::size_t tab_stop = 8;

// The cells `line` shows as Linux text, one code page 437 code each: tabs
// expanded into blanks; a line that is UTF-8 shows its characters (the
// stand-in for one code page 437 lacks), any other line its bytes. `line`
// itself when that changes nothing (ASCII without tabs), else `cells`.
std::string_view linux_cells(std::string_view line, std::string& cells);

// The cells `first` (from 1) to `first` + `count` - 1 of `line` as
// linux_cells shows it, in the line's own bytes: a character as it stands
// in the file, a tab's cells as blanks. `utf8` tells whether the bytes are
// UTF-8 characters or one byte a character.
struct LinuxPiece {
  std::string bytes;
  bool utf8 = false;
};
void linux_piece(std::string_view line, std::size_t first, std::size_t count, LinuxPiece& piece);

// Cells with their letters in capitals for Find (cp437_upper).
void linux_upper_in_place(std::string& cells);

}  // namespace devio
