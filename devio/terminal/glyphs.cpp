/*
 * Translates between code page 437 codes and what a terminal can show or a user can type. Output
 * takes one of two routes, a Unicode glyph or a single ASCII character from fixed tables, and the
 * locale check tells which one the terminal can take. Typed characters go the other way, by
 * searching the same glyph mapping that output uses.
 */
#include "devio/terminal/glyphs.h"

#include <array>
#include <cstdlib>
#include <string_view>

#include "devio/text/codepage.h"

namespace devio::term {
namespace {

// Stand-ins, one ASCII character per code: codes 0 to 31, then 128 to 255.
constexpr std::string_view low_ascii = " oo****.#o#MFdd*><|!PS-|^v><L-^v";
// Indexed by code - 128, sixteen codes a row: 0xE1 is 225, so index 97, the 'B' in the seventh
// row.
constexpr std::string_view high_ascii =
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--%%!<>"
    "###|++++++|+++++"
    "++++-++++++++=++"
    "+++++++++++#####"
    "aBGpSsutFOOd8fen"
    "=+><()/~o..vn2# ";

// Other characters typed for a code whose glyph they resemble.
struct Alias {
  char32_t c;
  std::uint8_t code;
};
constexpr std::array<Alias, 6> aliases = {{{U'\u03B2', 0xE1},   // beta for sharp s
                                           {U'\u03BC', 0xE6},   // mu for micro
                                           {U'\u2126', 0xEA},   // ohm for omega
                                           {U'\u2211', 0xE4},   // n-ary sum for sigma
                                           {U'\u00A0', 0xFF},   // no-break space
                                           {U'\u2205', 0xED}}};  // empty set for phi

// Setting bit 0x20 folds the letters' case, and the hyphen is optional, so "en_US.UTF-8" and
// "C.utf8" both match.
bool has_utf8(std::string_view v) {
  for (std::size_t i = 0; i + 3 <= v.size(); ++i) {
    auto lower = [&](std::size_t k) { return static_cast<char>(v[k] | 0x20); };
    if (lower(i) == 'u' && lower(i + 1) == 't' && lower(i + 2) == 'f') {
      std::size_t k = i + 3;
      if (k < v.size() && v[k] == '-') ++k;
      if (k < v.size() && v[k] == '8') return true;
    }
  }
  return false;
}

}  // namespace

char32_t glyph_unicode(std::uint8_t code) {
  if (code == 0 || code == 255) return U' ';
  return cp437_char(code);
}

char glyph_ascii(std::uint8_t code) {
  if (code < 32) return low_ascii[code];
  // Code 127 sent as it is would be the DEL control character, not something visible.
  if (code == 127) return '^';
  if (code < 128) return static_cast<char>(code);
  return high_ascii[code - 128];
}

int code_of(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return static_cast<int>(c);
  for (int code = 1; code < 256; ++code) {
    if (code >= 0x20 && code < 0x7F) continue;
    if (code == 255) continue;
    if (glyph_unicode(static_cast<std::uint8_t>(code)) == c) return code;
  }
  // Tried last, so an exact glyph wins over a lookalike.
  for (const Alias& a : aliases) {
    if (a.c == c) return a.code;
  }
  return -1;
}

void append_utf8(std::string& out, char32_t c) { devio::append_utf8(out, c); }

bool locale_is_utf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(name);
    // The first variable that is set and not empty decides alone: LC_ALL=C gives false even when
    // LANG names UTF-8.
    if (v != nullptr && *v != '\0') return has_utf8(v);
  }
  return false;
}

}  // namespace devio::term
