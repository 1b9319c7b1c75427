// Code page 437 glyphs as the terminal shows them, and typed characters back
// to their codes.
#pragma once

#include <cstdint>
#include <string>

namespace devio::term {

// The Unicode character that shows `code`; codes 0 and 255 show as a blank.
char32_t glyph_unicode(std::uint8_t code);
// A plain ASCII stand-in for `code`, for terminals without UTF-8.
char glyph_ascii(std::uint8_t code);
// The code whose glyph is `c`, or -1 when code page 437 has none.
int code_of(char32_t c);

// Appends `c` to `out` in UTF-8.
void append_utf8(std::string& out, char32_t c);

// True when the locale in the environment (LC_ALL, LC_CTYPE, LANG) is UTF-8.
bool locale_is_utf8();

}  // namespace devio::term
