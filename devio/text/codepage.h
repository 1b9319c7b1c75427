// Code page 437, the character set of the programs' strings, and UTF-8,
// the host's: the one table both the names of files and the terminal's
// glyphs are made from.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace devio {

// The Unicode character of `code` in code page 437: ASCII, the PC's
// pictures for 1 to 31 and 127, and the letters, symbols and box drawing
// of 128 to 254; 0 is U+0000 and 255 the no-break space.
char32_t cp437_char(std::uint8_t code);
// The code whose character is `c`, or -1 when code page 437 has none.
int cp437_code(char32_t c);

// The capital of a letter of code page 437 that has one there too (a to z
// and its eight accented small letters); any other code as it is.
unsigned char cp437_upper(unsigned char code);

// The character of the well-formed UTF-8 sequence of two bytes or more at
// s[i], and its length; length 0 when the bytes there are not one.
struct Utf8Char {
  char32_t c = 0;
  std::size_t length = 0;
};
Utf8Char utf8_char_at(std::string_view s, std::size_t i);

// Appends `c` to `out` in UTF-8.
void append_utf8(std::string& out, char32_t c);

// Names between the programs (code page 437) and the host (UTF-8). The
// characters above ASCII that code page 437 has become their codes; any
// other bytes stay as they are, so a name with a character that code page
// 437 lacks comes through unchanged.
std::string utf8_to_cp437(std::string_view utf8);
// The other way: codes 128 to 255 become their characters in UTF-8, except
// within a UTF-8 sequence that utf8_to_cp437 left standing, which stays.
std::string cp437_to_utf8(std::string_view cp437);

}  // namespace devio
