// Strings and numbers: string functions, number text, number reading.
//
// Strings are byte strings (codes 0 to 255) of at most max_string bytes.
// Positions count from 1. Numbers are single precision.
#pragma once

#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

#include "devio/program.h"
#include "devio/text/codepage.h"
#include "devio/text/linux_text.h"

namespace devio {

inline constexpr std::size_t max_string = 32750;

// Raises error 15 when a string of `size` bytes would be too long.
void check_length(std::size_t size, Loc where = Loc::current());

// Plain integers: counts, codes, positions written in the program's code.
template <class T>
concept Integer = std::integral<T> && !std::same_as<T, bool>;

// A whole-number argument (a count, position or code): a program's number,
// rounded as to_whole rounds it, or a plain integer as it is. Either must
// lie in -32768..32767 (error 6) and then in the range the function takes
// (error 5).
class Whole {
 public:
  template <class T>
    requires Integer<T> || std::floating_point<T>
  Whole(T v) noexcept {  // NOLINT(google-explicit-constructor): any number is an argument
    if constexpr (std::floating_point<T>) {
      real_ = static_cast<double>(v);
      is_real_ = true;
    } else if constexpr (std::is_signed_v<T>) {
      whole_ = static_cast<long long>(v);
    } else {
      whole_ = v > static_cast<unsigned long long>(limit) ? limit : static_cast<long long>(v);
    }
  }
  int get(Loc where) const {
    if (!is_real_ && whole_ >= -32768 && whole_ <= 32767) return static_cast<int>(whole_);
    return rounded(where);
  }

 private:
  static constexpr long long limit = 1LL << 62;  // far outside the range
  int rounded(Loc where) const;
  long long whole_ = 0;
  double real_ = 0;
  bool is_real_ = false;
};

int length_of(const std::string& s);
std::string left_of(const std::string& s, Whole n, Loc where = Loc::current());
std::string right_of(const std::string& s, Whole n, Loc where = Loc::current());
std::string mid_of(const std::string& s, Whole start, Whole n, Loc where = Loc::current());
int find_text(Whole start, const std::string& s, const std::string& t, Loc where = Loc::current());
std::string upper_case(std::string s);
void upper_case_in_place(std::string& s);
unsigned char upper_case_code(unsigned char c);
std::string repeat_text(Whole n, const std::string& s, Loc where = Loc::current());
std::string fill_text(Whole n, const std::string& s, Loc where = Loc::current());
std::string char_of(Whole code, Loc where = Loc::current());
int code_of(const std::string& s, Loc where = Loc::current());
// Negative, zero or positive as a orders before, with or after b.
int compare_text(const std::string& a, const std::string& b);
// a followed by b; error 15 past the string limit.
std::string concat(const std::string& a, const std::string& b, Loc where = Loc::current());
void replace_at(std::string& v, Whole start, Whole n, const std::string& r, Loc where = Loc::current());

// Sign position, digits, one trailing blank: " 5 ", "-.5 ", " 1.234568E+7 ".
std::string number_text(float x);
// The number text without its trailing blank.
std::string short_number(float x);
// Number text of an exact whole count (for counters wider than a float holds).
std::string number_text(long long n);
std::string number_text(unsigned long long n);
std::string short_number(long long n);
std::string short_number(unsigned long long n);
// Any other integer is an exact count too; a double is first stored as a
// program's number (error 6 beyond the single range).
template <Integer T>
std::string number_text(T n) {
  if constexpr (std::is_signed_v<T>) return number_text(static_cast<long long>(n));
  else return number_text(static_cast<unsigned long long>(n));
}
template <Integer T>
std::string short_number(T n) {
  if constexpr (std::is_signed_v<T>) return short_number(static_cast<long long>(n));
  else return short_number(static_cast<unsigned long long>(n));
}
template <std::floating_point T>
std::string number_text(T x, Loc where = Loc::current()) {
  return number_text(to_number(static_cast<double>(x), where));
}
template <std::floating_point T>
std::string short_number(T x, Loc where = Loc::current()) {
  return short_number(to_number(static_cast<double>(x), where));
}

// Nearest whole number, halves to even; error 6 outside -32768..32767.
int to_whole(float x, Loc where = Loc::current());
float floor_of(float x);

// Reads a number from the start of `text` ("&H1F", "-.5E+2", "12abc" -> 12,
// junk -> 0). `used`, when given, receives how many characters were read.
// Error 6 when the value is beyond the single-precision range.
float read_number(std::string_view text, std::size_t* used = nullptr, Loc where = Loc::current());

}  // namespace devio
