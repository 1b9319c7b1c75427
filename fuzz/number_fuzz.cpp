// Number reading and number text over arbitrary bytes.
//
// The input is the text to read. Its first four bytes, taken as the bits of
// a float, are also a number to write. Checked:
// - reading raises nothing but error 6, reads a prefix of the text, and that
//   prefix alone reads the same;
// - the value is the one a plain reference reading gives (the C library for
//   decimals, exact integers for the "&" forms);
// - number text follows the digit rule, worked here from the exact decimal
//   expansion of the value;
// - a number read back from its own number text is the same number when
//   seven digits spell it exactly, and within the seventh digit otherwise.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "devio/program.h"
#include "devio/text.h"
#include "fuzz/fuzz_support.h"

using fuzz_support::broken;
using fuzz_support::shown;

namespace {

struct Read {
  std::optional<float> value;  // none: error 6
  std::size_t used = 0;
};

Read read(std::string_view text) {
  Read r;
  try {
    r.value = devio::read_number(text, &r.used);
  } catch (const devio::Error& e) {
    if (e.number != devio::err::overflow) broken("read_number " + shown(text) + " raised " + std::to_string(e.number));
  }
  return r;
}

bool same(const Read& a, const Read& b) {
  if (a.value.has_value() != b.value.has_value()) return false;
  return !a.value || *a.value == *b.value;
}

std::string value_text(const Read& r) {
  if (!r.value) return "error 6";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(*r.value));
  return buf;
}

// The "&" forms: the digits' exact value, rounded once to a float.
Read reference_based(std::string_view text) {
  Read r;
  std::size_t pos = 1;
  int base = 8;
  if (pos < text.size()) {
    char c = text[pos];
    if (c == 'H' || c == 'h') {
      base = 16, ++pos;
    } else if (c == 'O' || c == 'o' || c == 'Q' || c == 'q') {
      ++pos;
    } else if (c == 'B' || c == 'b') {
      base = 2, ++pos;
    }
  }
  unsigned __int128 v = 0;
  bool huge = false;
  std::size_t first = pos;
  for (; pos < text.size(); ++pos) {
    int d = -1;
    char c = text[pos];
    if (c >= '0' && c <= '9') d = c - '0';
    if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0 || d >= base) break;
    if (v > (~static_cast<unsigned __int128>(0) - static_cast<unsigned>(d)) / static_cast<unsigned>(base)) huge = true;
    v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
  }
  if (pos == first) {
    r.value = 0.0f;
    r.used = 0;
    return r;
  }
  r.used = pos;
  float f = static_cast<float>(v);  // rounds to nearest; 2^128 and up is infinite
  if (!huge && !std::isinf(f)) r.value = f;
  return r;
}

// Decimals: the part that fits the pattern, read by strtof (D as E).
Read reference_decimal(std::string_view text, std::size_t used) {
  Read r;
  r.used = used;
  if (used == 0) {
    r.value = 0.0f;
    return r;
  }
  std::string prefix(text.substr(0, used));
  for (char& c : prefix)
    if (c == 'D' || c == 'd') c = 'e';
  errno = 0;
  char* end = nullptr;
  float f = std::strtof(prefix.c_str(), &end);
  if (std::isinf(f)) return r;  // beyond the single range
  r.value = f;
  return r;
}

// How much of `text` fits the decimal pattern: sign, digits with one point,
// an exponent part; 0 when no digit comes.
std::size_t decimal_length(std::string_view text) {
  std::size_t i = 0, n = text.size();
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  bool digit = false, point = false;
  for (; i < n; ++i) {
    if (text[i] == '.' && !point) {
      point = true;
    } else if (text[i] >= '0' && text[i] <= '9') {
      digit = true;
    } else {
      break;
    }
  }
  if (!digit) return 0;
  if (i < n && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
  }
  return i;
}

// The digit rule on exact decimal digits: |x| = 0.digits × 10^e.
std::string digit_rule(std::string digits, int e) {
  std::string d = digits.substr(0, 7);
  d.resize(7, '0');
  if (digits.size() > 7 && digits[7] >= '5') {
    int i = 6;
    while (i >= 0 && d[static_cast<std::size_t>(i)] == '9') d[static_cast<std::size_t>(i--)] = '0';
    if (i >= 0) {
      ++d[static_cast<std::size_t>(i)];
    } else {
      d = "1000000";
      ++e;
    }
  }
  while (d.size() > 1 && d.back() == '0') d.pop_back();
  int n = static_cast<int>(d.size());
  int k = e - n;
  if (k >= 0 && n + k <= 7) return d + std::string(static_cast<std::size_t>(k), '0');
  if (k < 0 && -k <= 7) {
    int f = -k;
    if (n > f) return d.substr(0, static_cast<std::size_t>(n - f)) + "." + d.substr(static_cast<std::size_t>(n - f));
    return "." + std::string(static_cast<std::size_t>(f - n), '0') + d;
  }
  std::string out(1, d[0]);
  if (n > 1) out += "." + d.substr(1);
  int x = e - 1;
  out += x >= 0 ? "E+" : "E-";
  return out + std::to_string(std::abs(x));
}

// Number text from the rule, for a finite float.
std::string reference_text(float x) {
  if (x == 0) return " 0 ";
  std::string sign = x < 0 ? "-" : " ";
  // Every float's expansion has fewer than 120 significant digits: exact.
  char buf[200];
  std::snprintf(buf, sizeof buf, "%.150e", std::fabs(static_cast<double>(x)));
  std::string s = buf;
  std::size_t epos = s.find('e');
  std::string digits = s.substr(0, 1) + s.substr(2, epos - 2);
  int e10 = std::atoi(s.c_str() + epos + 1);
  return sign + digit_rule(digits, e10 + 1) + " ";
}

std::string reference_text(long long n) {
  if (n == 0) return " 0 ";
  std::string sign = n < 0 ? "-" : " ";
  unsigned long long a = n < 0 ? 0ull - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
  std::string digits = std::to_string(a);
  return sign + digit_rule(digits, static_cast<int>(digits.size())) + " ";
}

// How many significant digits the shortest exact spelling of x needs.
int shortest_digits(float x) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific);
  std::string s(buf, r.ptr);
  s = s.substr(0, s.find('e'));
  s.erase(std::remove(s.begin(), s.end(), '.'), s.end());
  while (s.size() > 1 && s.back() == '0') s.pop_back();
  return static_cast<int>(s.size());
}

void check_text(float x) {
  if (!std::isfinite(x)) return;
  std::string text = devio::number_text(x);
  std::string want = reference_text(x);
  FUZZ_REQUIRE(text == want, "number_text(" + std::to_string(x) + ") is " + shown(text) + ", the rule gives " + shown(want));
  FUZZ_REQUIRE(devio::short_number(x) + " " == text, "short number text of " + shown(text));
  // Read back: the reader skips nothing, so the sign position's blank goes.
  std::string_view body = std::string_view(text).substr(text[0] == ' ' ? 1 : 0);
  Read back = read(body);
  FUZZ_REQUIRE(back.value.has_value(), "number text " + shown(text) + " reads as error 6");
  FUZZ_REQUIRE(back.used == body.size() - 1, "number text " + shown(text) + " is not read up to its blank");
  // Seven digits hold a float only roughly (and a denormal more roughly
  // still); when they spell it exactly, it comes back exactly.
  if (shortest_digits(x) <= 7)
    FUZZ_REQUIRE(*back.value == x, "number text " + shown(text) + " reads back as " + value_text(back));
  double error = std::fabs(static_cast<double>(*back.value) - x);
  FUZZ_REQUIRE(error <= 6e-7 * std::fabs(static_cast<double>(x)) + 1.5e-45,
               "number text " + shown(text) + " reads back as " + value_text(back) + ", too far");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  Read got = read(text);
  FUZZ_REQUIRE(got.used <= text.size(), "read_number used more than the text");
  if (got.value && got.used == 0) FUZZ_REQUIRE(*got.value == 0, "nothing read but not 0: " + shown(text));
  if (got.value) {
    Read prefix = read(text.substr(0, got.used));
    FUZZ_REQUIRE(same(got, prefix) && prefix.used == got.used,
                 "the read part of " + shown(text) + " alone reads differently");
  }

  bool based = !text.empty() && text[0] == '&';
  Read want = based ? reference_based(text) : reference_decimal(text, decimal_length(text));
  if (got.value && want.value)
    FUZZ_REQUIRE(got.used == want.used, "read_number " + shown(text) + " used " + std::to_string(got.used) +
                                          " characters, the pattern holds " + std::to_string(want.used));
  FUZZ_REQUIRE(same(got, want),
               "read_number " + shown(text) + " gives " + value_text(got) + ", nearest is " + value_text(want));

  if (got.value) check_text(*got.value);
  if (size >= 4) {
    float bits;
    std::memcpy(&bits, data, 4);
    check_text(bits);
  }
  if (size >= 8) {
    long long n;
    std::memcpy(&n, data, 8);
    std::string text_n = devio::number_text(n);
    FUZZ_REQUIRE(text_n == reference_text(n), "number_text(" + std::to_string(n) + ") is " + shown(text_n) +
                                                  ", the rule gives " + shown(reference_text(n)));
  }
  return 0;
}
