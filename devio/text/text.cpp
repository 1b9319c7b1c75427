// Strings and numbers: string functions, number text,
// number reading.
#include "devio/text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>

namespace devio {
namespace {

// ---------------------------------------------------------------------------
// Number text
// ---------------------------------------------------------------------------

// The significant decimal digits of an exact value: |x| = 0.d1 d2 ... × 10^exp.
// Only the first eight digits matter to the algorithm (seven kept, the eighth
// decides the rounding), so only those are kept; the rest are cut off exactly.
struct Digits {
  char d[8];  // '0'..'9'; positions past count are '0'
  int count;  // digits held, 1..8
  int exp;    // the position of the decimal point
};

// The digits of an unsigned whole number.
Digits digits_of(std::uint64_t v) {
  char buf[20];
  int len = 0;
  do {
    buf[len++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  Digits r{};
  r.exp = len;
  r.count = len < 8 ? len : 8;
  for (int i = 0; i < 8; ++i) r.d[i] = i < len ? buf[len - 1 - i] : '0';
  return r;
}

// A nonnegative whole number in base 10^9, least significant limb first;
// big enough for m × 5^149 (about 112 digits) and for m × 2^104 (39 digits).
class Big {
 public:
  explicit Big(std::uint32_t v) {
    limbs_[0] = v % base;
    limbs_[1] = v / base;
    size_ = limbs_[1] != 0 ? 2 : 1;
  }
  void multiply(std::uint32_t factor) {  // factor < 2^32
    std::uint64_t carry = 0;
    for (int i = 0; i < size_; ++i) {
      std::uint64_t p = static_cast<std::uint64_t>(limbs_[i]) * factor + carry;
      limbs_[i] = static_cast<std::uint32_t>(p % base);
      carry = p / base;
    }
    while (carry != 0) {
      limbs_[size_++] = static_cast<std::uint32_t>(carry % base);
      carry /= base;
    }
  }
  // All decimal digits, most significant first, without leading zeros.
  int write(char* out) const {
    char* p = out;
    std::uint32_t top = limbs_[size_ - 1];
    char buf[10];
    int len = 0;
    do {
      buf[len++] = static_cast<char>('0' + top % 10);
      top /= 10;
    } while (top != 0);
    while (len > 0) *p++ = buf[--len];
    for (int i = size_ - 2; i >= 0; --i) {
      std::uint32_t v = limbs_[i];
      for (int k = 8; k >= 0; --k) {
        p[k] = static_cast<char>('0' + v % 10);
        v /= 10;
      }
      p += 9;
    }
    return static_cast<int>(p - out);
  }

 private:
  static constexpr std::uint32_t base = 1000000000u;
  std::array<std::uint32_t, 20> limbs_{};
  int size_ = 1;
};

// The exact digits of a positive finite float.
Digits digits_of(float a) {
  if (a < 18446744073709551616.0f && a == std::floor(a)) {
    return digits_of(static_cast<std::uint64_t>(a));
  }
  int e2 = 0;
  float frac = std::frexp(a, &e2);  // a = frac × 2^e2, 0.5 <= frac < 1
  // a = m × 2^q with m a whole number below 2^24 (exact for denormals too).
  auto m = static_cast<std::uint32_t>(std::ldexp(frac, 24));
  int q = e2 - 24;
  while (q < 0 && (m & 1) == 0) {  // m odd: q >= -149, at most 112 digits
    m >>= 1;
    ++q;
  }
  Big big(m);
  int shift = 0;  // a = big × 10^shift
  if (q >= 0) {
    for (; q >= 16; q -= 16) big.multiply(1u << 16);
    if (q > 0) big.multiply(1u << q);
  } else {
    shift = q;  // m × 2^q = m × 5^-q × 10^q
    int n = -q;
    for (; n >= 13; n -= 13) big.multiply(1220703125u);  // 5^13
    std::uint32_t p = 1;
    for (; n > 0; --n) p *= 5;
    big.multiply(p);
  }
  char buf[200];
  int len = big.write(buf);
  Digits r{};
  r.exp = len + shift;
  r.count = len < 8 ? len : 8;
  for (int i = 0; i < 8; ++i) r.d[i] = i < len ? buf[i] : '0';
  return r;
}

// Steps 3 to 6 of the number text for a value with these digits; writes the
// digits part to `out` and returns its length (at most 13 characters).
int digits_part(Digits g, char* out) {
  // Round to seven digits: cut after the seventh, up when the eighth is 5 or more.
  char d[7];
  std::memcpy(d, g.d, 7);
  int e = g.exp;
  if (g.d[7] >= '5') {
    int i = 6;
    while (i >= 0 && d[i] == '9') d[i--] = '0';
    if (i >= 0) {
      ++d[i];
    } else {  // 9999999 and up: one more digit in front
      d[0] = '1';
      ++e;
    }
  }
  int n = 7;
  while (n > 1 && d[n - 1] == '0') --n;
  int k = e - n;
  char* p = out;
  if (k >= 0 && n + k <= 7) {
    for (int i = 0; i < n; ++i) *p++ = d[i];
    for (int i = 0; i < k; ++i) *p++ = '0';
  } else if (k < 0 && -k <= 7) {
    int f = -k;
    if (n > f) {
      for (int i = 0; i < n - f; ++i) *p++ = d[i];
      *p++ = '.';
      for (int i = n - f; i < n; ++i) *p++ = d[i];
    } else {
      *p++ = '.';
      for (int i = 0; i < f - n; ++i) *p++ = '0';
      for (int i = 0; i < n; ++i) *p++ = d[i];
    }
  } else {
    *p++ = d[0];
    if (n > 1) {
      *p++ = '.';
      for (int i = 1; i < n; ++i) *p++ = d[i];
    }
    *p++ = 'E';
    int x = e - 1;
    *p++ = x >= 0 ? '+' : '-';
    if (x < 0) x = -x;
    if (x >= 10) *p++ = static_cast<char>('0' + x / 10);
    *p++ = static_cast<char>('0' + x % 10);
  }
  return static_cast<int>(p - out);
}

std::string make_text(bool negative, const Digits* g, bool blank) {
  char buf[24];
  buf[0] = negative ? '-' : ' ';
  int len = 1;
  if (g == nullptr) {
    buf[len++] = '0';
  } else {
    len += digits_part(*g, buf + 1);
  }
  if (blank) buf[len++] = ' ';
  return std::string(buf, static_cast<std::size_t>(len));
}

std::string float_text(float x, bool blank) {
  bool negative = x < 0;  // -0 prints as 0, with a blank
  // Infinities and NaNs never reach here from the programs (arithmetic raises
  // error 6 first); they get a readable text rather than digits.
  if (std::isnan(x)) return blank ? " NaN " : " NaN";
  float a = std::fabs(x);
  if (std::isinf(a)) return std::string(negative ? "-" : " ") + (blank ? "INF " : "INF");
  if (a == 0) return make_text(false, nullptr, blank);
  if (a <= 9999999 && a == std::floor(a)) {
    // A whole number of up to seven digits (every code MARVEN writes): its
    // digits as they stand, from the right.
    char buf[12];
    char* p = buf + sizeof buf;
    if (blank) *--p = ' ';
    auto v = static_cast<std::uint32_t>(a);
    do {
      *--p = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    *--p = negative ? '-' : ' ';
    return std::string(p, buf + sizeof buf);
  }
  Digits g = digits_of(a);
  return make_text(negative, &g, blank);
}

std::string whole_text(bool negative, std::uint64_t a, bool blank) {
  if (a == 0) return make_text(false, nullptr, blank);
  Digits g = digits_of(a);
  return make_text(negative, &g, blank);
}

std::string whole_text(long long n, bool blank) {
  return whole_text(n < 0, n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n), blank);
}

// Nearest whole number, halves to even; error 6 outside -32768..32767.
int whole_of(double d, Loc where) {
  if (std::isnan(d)) raise(err::overflow, where);
  double r = std::floor(d);
  double rest = d - r;  // exact
  if (rest > 0.5 || (rest == 0.5 && std::fmod(r, 2.0) != 0)) r += 1;
  if (r < -32768 || r > 32767) raise(err::overflow, where);
  return static_cast<int>(r);
}

// ---------------------------------------------------------------------------
// Upper case
// ---------------------------------------------------------------------------

constexpr std::array<unsigned char, 256> make_upper_table() {
  std::array<unsigned char, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<unsigned char>(i);
  for (int c = 'a'; c <= 'z'; ++c) t[c] = static_cast<unsigned char>(c - 'a' + 'A');
  t[132] = 142;  // ä -> Ä
  t[148] = 153;  // ö -> Ö
  t[129] = 154;  // ü -> Ü
  t[130] = 144;  // é -> É
  t[164] = 165;  // ñ -> Ñ
  t[134] = 143;  // å -> Å
  t[135] = 128;  // ç -> Ç
  return t;
}

constexpr std::array<unsigned char, 256> upper_table = make_upper_table();

// ---------------------------------------------------------------------------
// Number reading
// ---------------------------------------------------------------------------

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The value of a digit in base 2^bits, or -1.
int digit_value(char c, int bits) {
  int v = -1;
  if (c >= '0' && c <= '9') {
    v = c - '0';
  } else if (bits == 4 && c >= 'a' && c <= 'f') {
    v = c - 'a' + 10;
  } else if (bits == 4 && c >= 'A' && c <= 'F') {
    v = c - 'A' + 10;
  }
  return v < (1 << bits) ? v : -1;
}

// "&" forms. The value is the plain nonnegative whole number the digits
// spell in their base, of any length: &HFFFF is 65535 and &H10000 is 65536
// (no 16-bit wrap-around to negative values as in some BASICs), rounded to
// the nearest single-precision value; past the single range it is error 6
// like any other number. Long digit runs are read exactly: the leading 61 or
// more bits are kept, the rest only counted and remembered as nonzero or not.
float read_based(std::string_view text, std::size_t& pos, Loc where) {
  pos = 1;  // the "&"
  int bits = 3;
  if (pos < text.size()) {
    char c = text[pos];
    if (c == 'H' || c == 'h') {
      bits = 4;
      ++pos;
    } else if (c == 'O' || c == 'o' || c == 'Q' || c == 'q') {
      ++pos;
    } else if (c == 'B' || c == 'b') {
      bits = 1;
      ++pos;
    }
  }
  const std::size_t first = pos;
  std::uint64_t acc = 0;
  long long extra = 0;  // bits dropped below acc
  bool sticky = false;  // a dropped bit was 1
  for (; pos < text.size(); ++pos) {
    int v = digit_value(text[pos], bits);
    if (v < 0) break;
    if (extra == 0 && (acc >> (64 - bits)) == 0) {
      acc = (acc << bits) | static_cast<std::uint64_t>(v);
    } else {
      if (extra < 100000) extra += bits;  // far past the range already
      sticky = sticky || v != 0;
    }
  }
  if (pos == first) {  // no digit: nothing that is a number
    pos = 0;
    return 0.0f;
  }
  if (sticky) acc |= 1;  // acc holds 61 bits or more: far below the rounding point
  float f = static_cast<float>(acc);
  if (extra > 0 && f != 0) {
    if (extra > 200) raise(err::overflow, where);
    f = std::ldexp(f, static_cast<int>(extra));
  }
  if (std::isinf(f)) raise(err::overflow, where);
  return f;
}

// Decimal numbers: the digits read are turned into the canonical text
// "0.<significant digits>e<exponent>" and converted by std::from_chars, which
// rounds correctly once, from the decimal text straight to single precision
// (no double rounding through double) and does not depend on the locale.
float read_decimal(std::string_view text, std::size_t& pos, Loc where) {
  const std::size_t size = text.size();
  bool negative = false;
  pos = 0;
  if (pos < size && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  {
    // Up to seven digits and no point or exponent after them (every code
    // MARVEN reads): a whole number that a single holds exactly.
    std::size_t end = pos;
    std::uint32_t whole = 0;
    while (end < size && end - pos < 8 && is_digit(text[end])) whole = whole * 10 + static_cast<std::uint32_t>(text[end++] - '0');
    const bool more = end < size && (is_digit(text[end]) || text[end] == '.' || text[end] == 'E' || text[end] == 'e' ||
                                     text[end] == 'D' || text[end] == 'd');
    if (end > pos && end - pos <= 7 && !more) {
      pos = end;
      if (whole == 0) return 0.0f;
      return negative ? -static_cast<float>(whole) : static_cast<float>(whole);
    }
  }
  // Significant digits: more than 120 are never needed to find the nearest
  // single (the halfway points between singles have at most 113), so the rest
  // only count as "nonzero or not", kept as one more digit 1.
  constexpr int keep = 120;
  char sig[keep + 1];
  int nsig = 0;
  bool dropped_nonzero = false;
  long long point = 0;  // the decimal exponent of the digits kept: 0.sig × 10^point
  bool any_digit = false;
  bool seen_point = false;
  for (; pos < size; ++pos) {
    char c = text[pos];
    if (c == '.' && !seen_point) {
      seen_point = true;
      continue;
    }
    if (!is_digit(c)) break;
    any_digit = true;
    if (nsig == 0 && c == '0') {
      if (seen_point) --point;  // a leading zero after the point
      continue;
    }
    if (!seen_point) ++point;
    if (nsig < keep) {
      sig[nsig++] = c;
    } else if (c != '0') {
      dropped_nonzero = true;
    }
  }
  if (!any_digit) {  // nothing that begins like a number
    pos = 0;
    return 0.0f;
  }
  if (pos < size && (text[pos] == 'E' || text[pos] == 'e' || text[pos] == 'D' || text[pos] == 'd')) {
    ++pos;
    bool exp_negative = false;
    if (pos < size && (text[pos] == '+' || text[pos] == '-')) exp_negative = text[pos++] == '-';
    long long x = 0;
    for (; pos < size && is_digit(text[pos]); ++pos) {
      if (x < 1000000) x = x * 10 + (text[pos] - '0');  // beyond that only the sign matters
    }
    point += exp_negative ? -x : x;
  }
  if (nsig == 0) return 0.0f;  // all digits zero
  if (dropped_nonzero) sig[nsig++] = '1';
  // 0.sig × 10^point lies in [10^(point-1), 10^point).
  if (point > 39) raise(err::overflow, where);  // at least 10^39
  if (point < -50) return 0.0f;                 // below 10^-50: rounds to 0
  char buf[keep + 16];
  buf[0] = '0';
  buf[1] = '.';
  std::memcpy(buf + 2, sig, static_cast<std::size_t>(nsig));
  char* end = buf + 2 + nsig;
  *end++ = 'e';
  end = std::to_chars(end, buf + sizeof buf, point).ptr;
  float f = 0;
  auto r = std::from_chars(buf, end, f);
  if (r.ec == std::errc::result_out_of_range) {
    if (point > 0) raise(err::overflow, where);
    return 0.0f;  // underflow: rounds to 0
  }
  if (std::isinf(f)) raise(err::overflow, where);
  return negative ? -f : f;
}

}  // namespace

// ---------------------------------------------------------------------------
// Strings
// ---------------------------------------------------------------------------

void check_length(std::size_t size, Loc where) {
  if (size > max_string) raise(err::string_too_long, where);
}

int Whole::rounded(Loc where) const {
  if (is_real_) return whole_of(real_, where);
  raise(err::overflow, where);
}

int length_of(const std::string& s) { return static_cast<int>(s.size()); }

std::string left_of(const std::string& s, Whole count, Loc where) {
  const int n = count.get(where);
  if (n < 0) raise(err::illegal_call, where);
  return s.substr(0, static_cast<std::size_t>(n));
}

std::string right_of(const std::string& s, Whole count, Loc where) {
  const int n = count.get(where);
  if (n < 0) raise(err::illegal_call, where);
  auto k = static_cast<std::size_t>(n);
  if (k >= s.size()) return s;
  return s.substr(s.size() - k);
}

std::string mid_of(const std::string& s, Whole first, Whole count, Loc where) {
  const int start = first.get(where);
  const int n = count.get(where);
  if (start < 1 || n < 0) raise(err::illegal_call, where);
  auto from = static_cast<std::size_t>(start - 1);
  if (from >= s.size()) return std::string();
  return s.substr(from, static_cast<std::size_t>(n));
}

int find_text(Whole first, const std::string& s, const std::string& t, Loc where) {
  const int start = first.get(where);
  if (start < 1) raise(err::illegal_call, where);
  auto from = static_cast<std::size_t>(start - 1);
  if (s.empty() || from >= s.size()) return 0;
  if (t.empty()) return start;
  if (t.size() > s.size() - from) return 0;
#if defined(__GLIBC__)
  // glibc's memmem: a vectorised first-byte scan plus the two-way algorithm.
  const void* hit = ::memmem(s.data() + from, s.size() - from, t.data(), t.size());
  if (hit == nullptr) return 0;
  return static_cast<int>(static_cast<const char*>(hit) - s.data()) + 1;
#else
  std::size_t p = std::string_view(s).find(std::string_view(t), from);
  return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
#endif
}

unsigned char upper_case_code(unsigned char c) { return upper_table[c]; }

void upper_case_in_place(std::string& s) {
  const unsigned char* table = upper_table.data();
  for (char& c : s) c = static_cast<char>(table[static_cast<unsigned char>(c)]);
}

std::string upper_case(std::string s) {
  upper_case_in_place(s);
  return s;
}

std::string repeat_text(Whole count, const std::string& s, Loc where) {
  const int n = count.get(where);
  // A negative count is an argument outside its range, error 5 (MARVEN
  // always passes at least 2).
  if (n < 0) raise(err::illegal_call, where);
  if (n == 0 || s.empty()) return std::string();
  // n × size compared without forming the product.
  if (s.size() > max_string || static_cast<std::size_t>(n) > max_string / s.size()) {
    raise(err::string_too_long, where);
  }
  std::string r;
  r.reserve(static_cast<std::size_t>(n) * s.size());
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

std::string fill_text(Whole count, const std::string& s, Loc where) {
  const int n = count.get(where);
  if (n < 0 || s.empty()) raise(err::illegal_call, where);
  check_length(static_cast<std::size_t>(n), where);
  return std::string(static_cast<std::size_t>(n), s[0]);
}

std::string char_of(Whole value, Loc where) {
  const int code = value.get(where);
  if (code < 0 || code > 255) raise(err::illegal_call, where);
  return std::string(1, static_cast<char>(static_cast<unsigned char>(code)));
}

int code_of(const std::string& s, Loc where) {
  if (s.empty()) raise(err::illegal_call, where);
  return static_cast<unsigned char>(s[0]);
}

int compare_text(const std::string& a, const std::string& b) {
  // std::char_traits<char>::compare orders bytes as unsigned char.
  int c = a.compare(b);
  return (c > 0) - (c < 0);
}

std::string concat(const std::string& a, const std::string& b, Loc where) {
  if (a.size() > max_string || b.size() > max_string - a.size()) raise(err::string_too_long, where);
  std::string r;
  r.reserve(a.size() + b.size());
  r += a;
  r += b;
  return r;
}

void replace_at(std::string& v, Whole first, Whole length, const std::string& r, Loc where) {
  const int start = first.get(where);
  const int n = length.get(where);
  if (start < 1 || n < 0) raise(err::illegal_call, where);
  auto from = static_cast<std::size_t>(start - 1);
  if (from >= v.size()) return;
  std::size_t count = static_cast<std::size_t>(n);
  if (r.size() < count) count = r.size();
  if (v.size() - from < count) count = v.size() - from;
  v.replace(from, count, r, 0, count);
}

// ---------------------------------------------------------------------------
// Numbers
// ---------------------------------------------------------------------------

std::string number_text(float x) { return float_text(x, true); }
std::string short_number(float x) { return float_text(x, false); }
std::string number_text(long long n) { return whole_text(n, true); }
std::string short_number(long long n) { return whole_text(n, false); }
std::string number_text(unsigned long long n) { return whole_text(false, n, true); }
std::string short_number(unsigned long long n) { return whole_text(false, n, false); }

int to_whole(float x, Loc where) { return whole_of(x, where); }

float floor_of(float x) { return std::floor(x); }

// `used` receives the count of characters that fit the pattern: the sign,
// digits, point and exponent part ("12E+x" uses 4), or "&", the base letter
// and the digits; 0 when no digit was read at all ("abc", "-", "&H", "&9").
float read_number(std::string_view text, std::size_t* used, Loc where) {
  std::size_t pos = 0;
  float v = !text.empty() && text[0] == '&' ? read_based(text, pos, where) : read_decimal(text, pos, where);
  if (used != nullptr) *used = pos;
  return v;
}

}  // namespace devio
