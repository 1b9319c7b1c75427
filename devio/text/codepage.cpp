/*
 * Converts characters and whole names between code page 437 and Unicode. Two tables and one
 * special case for code 127 give the character of a code, and the reverse table is built from that
 * same lookup, so the two directions cannot drift apart. Both name conversions decode with the
 * same UTF-8 reader and ask the same question, whether a character has a code above 127. That
 * shared test lets one direction recognise the sequences the other left alone. Malformed input
 * raises no error: its bytes are handled one at a time.
 */
#include "devio/text/codepage.h"

#include <algorithm>
#include <array>
#include <utility>

namespace devio {
namespace {

// Codes 0 to 31 are pictures on the PC screen, not controls.
constexpr std::array<char32_t, 32> low = {
    U'\u0000', U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC'};

// Indexed by code - 128, so the order is the mapping. Were a character listed twice, cp437_code
// would return the lower code.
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
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0'};

// The code above 127 of a character, or -1: what a name's character becomes.
int high_code(char32_t c) {
  int code = cp437_code(c);
  // The pictures for 1 to 31 and 127 have codes too, but in a name those bytes would be controls:
  // U+2665 is code 3, gives -1 here and stays UTF-8.
  return code >= 128 ? code : -1;
}

}  // namespace

char32_t cp437_char(std::uint8_t code) {
  if (code < 32) return low[code];
  if (code == 127) return U'\u2302';
  if (code < 128) return code;
  return high[code - 128];
}

// By a table sorted by character: Find under Linux text decodes every line
// it looks at.
int cp437_code(char32_t c) {
  // The other values below 0x80 go to the table, where U+0000 finds code 0 and U+0001 or U+007F
  // find nothing.
  if (c < 0x80 && c != 0x7F && c >= 0x20) return static_cast<int>(c);
  static const auto table = [] {
    std::array<std::pair<char32_t, int>, 256> t{};
    for (int code = 0; code < 256; ++code) t[code] = {cp437_char(static_cast<std::uint8_t>(code)), code};
    std::sort(t.begin(), t.end());
    return t;
  }();
  // -1 sorts before every real code, so the search lands on the first pair for `c` if there is
  // one.
  auto it = std::lower_bound(table.begin(), table.end(), std::pair<char32_t, int>{c, -1});
  return it != table.end() && it->first == c ? it->second : -1;
}

unsigned char cp437_upper(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
  switch (c) {
    case 0x81: return 0x9A;  // u umlaut
    case 0x82: return 0x90;  // e acute
    case 0x84: return 0x8E;  // a umlaut
    case 0x86: return 0x8F;  // a ring
    case 0x87: return 0x80;  // c cedilla
    case 0x91: return 0x92;  // ae
    case 0x94: return 0x99;  // o umlaut
    case 0xA4: return 0xA5;  // n tilde
    // Letters whose capital the code page lacks, such as 0x85 (a grave), end up here.
    default: return c;
  }
}

// `i` must be inside `s`. ASCII also gives length 0, so callers deal with it themselves.
Utf8Char utf8_char_at(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b = byte(i);
  // C0 and C1 could only begin overlong forms, and F5 upwards only values past Unicode.
  std::size_t n = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return {};
  // The mask drops the length bits of the lead byte: E2 98 BA gives 2, then 0x98, then 0x263A.
  char32_t c = b & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return {};
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and what lies past Unicode are not characters.
  if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF)) return {};
  return {c, n};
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

std::string utf8_to_cp437(std::string_view utf8) {
  std::string out;
  // The result is never longer than the input, as one code replaces two bytes or more.
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    Utf8Char d = utf8_char_at(utf8, i);
    if (d.length == 0) {
      out += utf8[i++];
      continue;
    }
    if (int code = high_code(d.c); code >= 0) {
      out += static_cast<char>(code);
    } else {
      out.append(utf8.substr(i, d.length));
    }
    i += d.length;
  }
  return out;
}

std::string cp437_to_utf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size() * 2);
  for (std::size_t i = 0; i < cp437.size();) {
    auto b = static_cast<unsigned char>(cp437[i]);
    if (b < 0x80) {
      out += cp437[i++];
      continue;
    }
    // A sequence whose character has a high code would have been converted already, so its bytes
    // must be codes: C3 A9 (e acute, code 0x82) becomes U+251C and U+2310, while C5 82 (U+0142, no
    // code) is kept.
    if (Utf8Char d = utf8_char_at(cp437, i); d.length > 0 && high_code(d.c) < 0) {
      out.append(cp437.substr(i, d.length));
      i += d.length;
      continue;
    }
    append_utf8(out, cp437_char(b));
    ++i;
  }
  return out;
}

}  // namespace devio
