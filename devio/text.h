// Strings and numbers: string functions, number text, number reading.
//
// Strings are byte strings (codes 0 to 255) of at most max_string bytes.
// Positions count from 1. Numbers are single precision.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "devio/program.h"

namespace devio {

inline constexpr std::size_t max_string = 32750;

// Raises error 15 when a string of `size` bytes would be too long.
void check_length(std::size_t size, Loc where = Loc::current());

int length_of(const std::string& s);
std::string left_of(const std::string& s, int n, Loc where = Loc::current());
std::string right_of(const std::string& s, int n, Loc where = Loc::current());
std::string mid_of(const std::string& s, int start, int n, Loc where = Loc::current());
int find_text(int start, const std::string& s, const std::string& t, Loc where = Loc::current());
std::string upper_case(std::string s);
void upper_case_in_place(std::string& s);
unsigned char upper_case_code(unsigned char c);
std::string repeat_text(int n, const std::string& s, Loc where = Loc::current());
std::string fill_text(int n, const std::string& s, Loc where = Loc::current());
std::string char_of(int code, Loc where = Loc::current());
int code_of(const std::string& s, Loc where = Loc::current());
// Negative, zero or positive as a orders before, with or after b.
int compare_text(const std::string& a, const std::string& b);
// a followed by b; error 15 past the string limit.
std::string concat(const std::string& a, const std::string& b, Loc where = Loc::current());
void replace_at(std::string& v, int start, int n, const std::string& r, Loc where = Loc::current());

// Sign position, digits, one trailing blank: " 5 ", "-.5 ", " 1.234568E+7 ".
std::string number_text(float x);
// The number text without its trailing blank.
std::string short_number(float x);
// Number text of an exact whole count (for counters wider than a float holds).
std::string number_text(long long n);
std::string short_number(long long n);

// Nearest whole number, halves to even; error 6 outside -32768..32767.
int to_whole(float x, Loc where = Loc::current());
float floor_of(float x);

// Reads a number from the start of `text` ("&H1F", "-.5E+2", "12abc" -> 12,
// junk -> 0). `used`, when given, receives how many characters were read.
// Error 6 when the value is beyond the single-precision range.
float read_number(std::string_view text, std::size_t* used = nullptr, Loc where = Loc::current());

}  // namespace devio
