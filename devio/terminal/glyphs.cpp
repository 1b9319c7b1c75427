#include "devio/terminal/glyphs.h"

#include <array>
#include <cstdlib>
#include <string_view>

namespace devio::term {
namespace {

// Codes 0 to 31 and 127 are pictures on the PC screen, not controls.
constexpr std::array<char32_t, 32> low = {
    U' ',     U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC'};

constexpr std::array<char32_t, 128> high = {
    // 0x80
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    // 0x90
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    // 0xA0
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    // 0xB0
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    // 0xC0
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    // 0xD0
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    // 0xE0
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    // 0xF0
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U' '};

// Stand-ins, one ASCII character per code, indexed like the tables above.
constexpr std::string_view low_ascii = " oo****.#o#MFdd*><|!PS-|^v><L-^v";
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
  if (code < 32) return low[code];
  if (code == 127) return U'\u2302';
  if (code < 128) return code;
  return high[code - 128];
}

char glyph_ascii(std::uint8_t code) {
  if (code < 32) return low_ascii[code];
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
  for (const Alias& a : aliases) {
    if (a.c == c) return a.code;
  }
  return -1;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool locale_is_utf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') return has_utf8(v);
  }
  return false;
}

}  // namespace devio::term
