// Strings and numbers: tables of cases, called directly
// (no running program needed).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "devio/text.h"
#include "tests/support.h"

using namespace devio;

namespace {

using testing_support::error_of;

// Builds a string of raw byte codes for tests whose data may hold NUL or codes above 127.
// Appending one char at a time keeps zeros inside the string, so bytes({0, 201}) has length 2,
// whereas a C string literal passed on would end at its first NUL.
std::string bytes(std::initializer_list<int> codes) {
  std::string s;
  // The step through unsigned char fixes the byte first, 200 staying 200, before it is stored in a
  // char that may be signed on the platform. Tests that read such a byte back cast the same way.
  for (int c : codes) s += static_cast<char>(static_cast<unsigned char>(c));
  return s;
}

// ---------------------------------------------------------------------------
// Number text
// ---------------------------------------------------------------------------

struct FloatCase {
  // Holds the single nearest to the decimal in the table, so the expected text follows the stored
  // value and not the literal: 9999999.5f is already 10000000 before number_text sees it.
  float x;
  const char* text;  // with sign position and trailing blank
};

TEST(NumberText, Float) {
  const std::vector<FloatCase> cases = {
      // The documented examples.
      {0.0f, " 0 "},
      {5.0f, " 5 "},
      {-5.0f, "-5 "},
      {20000.0f, " 20000 "},
      {0.5f, " .5 "},
      {-0.05f, "-.05 "},
      {12.5f, " 12.5 "},
      {1234567.0f, " 1234567 "},
      {10000000.0f, " 1E+7 "},
      {12345678.0f, " 1.234568E+7 "},
      {0.0000001f, " .0000001 "},
      {0.00000001f, " 1E-8 "},
      {-0.5f, "-.5 "},
      {100.0f, " 100 "},
      {1.0f, " 1 "},
      {9.0f, " 9 "},
      {10.0f, " 10 "},
      // Negative zero has the blank sign position.
      {-0.0f, " 0 "},
      // Exact values: 0.05f is 0.0500000007..., 1e-7f is 1.00000001e-7.
      {0.05f, " .05 "},
      {1e-7f, " .0000001 "},
      // 1e-8f is 9.99999993922529e-9: the eighth digit 9 rounds up, with a carry.
      {1e-8f, " 1E-8 "},
      {1e7f, " 1E+7 "},
      {1.234568e7f, " 1.234568E+7 "},  // exactly 12345680
      // Rounding at the eighth digit: 5 or more rounds up, even at an exact half.
      {1234568.5f, " 1234569 "},   // exact half: up (printf would give 1234568)
      {1234567.5f, " 1234568 "},   // exact half
      {1234568.4f, " 1234568 "},   // 1234568.375
      {-1234568.5f, "-1234569 "},  // the magnitude rounds
      {123456.75f, " 123456.8 "},  // exact half at digit 8
      {123456.25f, " 123456.3 "},  // exact half, the odd neighbour would be ...2 under printf
      {0.125f, " .125 "},
      {9999999.5f, " 1E+7 "},      // the single is 10000000
      {9999999.4f, " 9999999 "},   // the single is 9999999
      {9999999.0f, " 9999999 "},
      // Carries into a new digit: the singles just below powers of ten.
      {0.01f, " .01 "},            // 0.00999999977648258...
      {1e-6f, " .000001 "},        // 9.99999997475242707e-7
      {1e-4f, " .0001 "},          // 9.99999974737875163e-5
      {1e-9f, " 1E-9 "},           // 9.99999971718068536e-10
      {1e11f, " 1E+11 "},          // 99999997952
      {1e19f, " 1E+19 "},          // 9999999980506447872
      // No carry: the eighth digit is below 5.
      {99999.99f, " 99999.99 "},   // 99999.9921875
      {0.099999994f, " 9.999999E-2 "},  // 0.0999999940395..., f = 8
      {99999992.0f, " 9.999999E+7 "},
      {0.9999999f, " .9999999 "},  // 0.99999988079...
      // 0.99999997f is the single 1 - 2^-24 = 0.999999940395355...: its eighth
      // digit is 4, so rounding the exact value gives .9999999. (Only the
      // decimal 0.99999997 itself, which no single equals, would round to 1.)
      {0.99999997f, " .9999999 "},
      {0.99999998f, " 1 "},        // that single is 1
      {16777216.0f, " 1.677722E+7 "},
      {16777215.0f, " 1.677722E+7 "},
      {2000000.0f, " 2000000 "},
      {20000000.0f, " 2E+7 "},
      {123.456f, " 123.456 "},     // 123.456001281738...
      {-123.456f, "-123.456 "},
      {3.14159265f, " 3.141593 "},
      {0.1f, " .1 "},
      {0.3f, " .3 "},              // 0.300000011920928955...
      {1.1f, " 1.1 "},
      {1.5e-7f, " 1.5E-7 "},       // f = 8 > 7
      {0.0000015f, " .0000015 "},  // f = 7
      {0.00001234f, " 1.234E-5 "}, // f = 8
      {0.0001234f, " .0001234 "},  // f = 7
      {1.234567e-5f, " 1.234567E-5 "},
      // Very large and very small.
      {3.4e38f, " 3.4E+38 "},      // 339999995214436424907732413799364296704
      {-3.4e38f, "-3.4E+38 "},
      {FLT_MAX, " 3.402823E+38 "},
      {1e38f, " 1E+38 "},
      {1e-38f, " 9.999999E-39 "},  // 9.99999935e-39
      {1e-37f, " 1E-37 "},         // 9.99999991e-38: carry
      {FLT_MIN, " 1.175494E-38 "},
      {std::numeric_limits<float>::denorm_min(), " 1.401298E-45 "},
      {-std::numeric_limits<float>::denorm_min(), "-1.401298E-45 "},
      {1e-40f, " 9.999946E-41 "},  // denormal 9.99994610111476e-41
      {std::ldexp(1.0f, -140), " 7.174648E-43 "},
      {1e-45f, " 1.401298E-45 "},
      {std::ldexp(1.0f, 64), " 1.844674E+19 "},
      {std::ldexp(1.0f, 63), " 9.223372E+18 "},
      {std::ldexp(1.0f, 100), " 1.267651E+30 "},
      {1e10f, " 1E+10 "},
      {-1e10f, "-1E+10 "},
  };
  // Each row serves both functions, which ties them together: a change to the digits of
  // number_text has to show in short_number as well. Comparing text also checks the sign position
  // of negative zero, which a comparison of numbers could not see, as 0 and -0 are equal.
  for (const auto& c : cases) {
    EXPECT_EQ(number_text(c.x), c.text) << "x = " << c.x;
    std::string shorter = c.text;
    // Only the last character goes, so each text in the table must end in its blank. The sign
    // position stays: \" .5 \" turns into \" .5\", still with a blank in front.
    shorter.pop_back();
    EXPECT_EQ(short_number(c.x), shorter) << "x = " << c.x;
  }
}

TEST(NumberText, ShortOfSmallWholes) {
  // The loop ends at 9 because '0' + i gives a digit character only for a single digit. Ten, zero
  // and a negative number follow as written-out cases.
  for (int i = 1; i <= 9; ++i) {
    EXPECT_EQ(short_number(static_cast<float>(i)), std::string(" ") + static_cast<char>('0' + i));
  }
  EXPECT_EQ(short_number(10.0f), " 10");
  EXPECT_EQ(short_number(0.0f), " 0");
  EXPECT_EQ(short_number(-7.0f), "-7");
}

// Every whole number a single holds exactly below 10^7 prints as its digits.
TEST(NumberText, AllSmallWholes) {
  for (int i = -100000; i <= 100000; ++i) {
    std::string want(1, i < 0 ? '-' : ' ');
    // The sign is already in place, so the digits come from the magnitude; to_string of a negative
    // number would add a second minus. Zero takes the blank sign, giving \" 0 \".
    want += std::to_string(i < 0 ? -i : i);
    want += ' ';
    // ASSERT stops at the first wrong number, so one broken rule does not print some 200000
    // failures.
    ASSERT_EQ(number_text(static_cast<float>(i)), want);
  }
  // These are the last thousand numbers before the exponent form begins at 10000000. All lie below
  // 2^24 = 16777216, so the cast to float loses nothing and the digits of i are the right
  // expectation.
  for (int i = 9999000; i <= 9999999; ++i) {
    ASSERT_EQ(number_text(static_cast<float>(i)), std::string(" ").append(std::to_string(i)).append(" "));
  }
}

struct WholeCase {
  // The type matters: a long long selects the whole-count form, which works on digits a single
  // could not hold. Casting it to float in a test selects the other form.
  long long n;
  const char* text;
};

// The same seven-digit rule applied to exact counts. 12345685 has eighth digit 5 and rounds up to
// 1.234569E+7, while its single, 12345684, would round down to 1.234568E+7. 99999995 carries
// through every digit to 1E+8. The smallest long long is included because its magnitude, 2^63,
// does not fit in a long long, so a plain negation inside the function would overflow.
TEST(NumberText, LongLong) {
  const std::vector<WholeCase> cases = {
      {0, " 0 "},
      {5, " 5 "},
      {-5, "-5 "},
      {1234567, " 1234567 "},
      {9999999, " 9999999 "},
      {10000000, " 1E+7 "},
      {12345678, " 1.234568E+7 "},
      // Beyond 2^24: the exact count, not its nearest single.
      {16777217, " 1.677722E+7 "},
      {22000001, " 2.2E+7 "},
      {22000005, " 2.200001E+7 "},  // eighth digit 5: up
      {22000004, " 2.2E+7 "},
      {12345685, " 1.234569E+7 "},  // the single of 12345685 is 12345684
      {-12345685, "-1.234569E+7 "},
      {99999995, " 1E+8 "},
      {99999994, " 9.999999E+7 "},
      {1000000000000LL, " 1E+12 "},
      {std::numeric_limits<long long>::max(), " 9.223372E+18 "},
      {std::numeric_limits<long long>::min(), "-9.223372E+18 "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(number_text(c.n), c.text) << "n = " << c.n;
    std::string shorter = c.text;
    shorter.pop_back();
    EXPECT_EQ(short_number(c.n), shorter) << "n = " << c.n;
  }
}

// Plain integers of every width are exact counts; a double is the number it
// rounds to, stored as a program's number.
TEST(NumberText, TakesPlainIntegersAndDoubles) {
  // A variable and a literal are both tried, as are short, long and size_t, so that every call
  // compiles without a cast to one chosen type and without an ambiguous overload.
  const int i = 5;
  EXPECT_EQ(number_text(i), " 5 ");
  EXPECT_EQ(number_text(-5), "-5 ");
  EXPECT_EQ(short_number(7), " 7");
  EXPECT_EQ(number_text(static_cast<short>(-32768)), "-32768 ");
  EXPECT_EQ(number_text(std::size_t{20000}), " 20000 ");
  // The value 2^64 - 1 lies beyond long long. Passed through a signed type it would turn into -1
  // and print as \"-1 \", so unsigned counts need to keep their own range.
  EXPECT_EQ(number_text(std::numeric_limits<unsigned long long>::max()), " 1.844674E+19 ");
  EXPECT_EQ(short_number(std::numeric_limits<unsigned long long>::max()), " 1.844674E+19");
  EXPECT_EQ(number_text(123456789L), " 1.234568E+8 ");
  // A double is narrowed to a single before it is written. That is why 0.1 prints as .1 here, just
  // as 0.1f does in the float table.
  EXPECT_EQ(number_text(0.5), " .5 ");
  EXPECT_EQ(short_number(-0.05), "-.05");
  EXPECT_EQ(number_text(0.1), " .1 ");
  // 1e39 is an ordinary double but is past the largest single, about 3.4e38. The narrowing has to
  // report overflow instead of handing an infinity to the formatter.
  EXPECT_EQ(error_of([] { number_text(1e39); }), err::overflow);
  EXPECT_EQ(error_of([] { short_number(-1e39); }), err::overflow);
}

// The float and the whole-count forms agree wherever the float is exact:
// both give the written text, and its negative.
TEST(NumberText, FloatAndWholeAgree) {
  const std::vector<WholeCase> cases = {
      {1, " 1 "},           {7, " 7 "},
      {99, " 99 "},         {32767, " 32767 "},
      {65536, " 65536 "},   {1048576, " 1048576 "},
      {16777215, " 1.677722E+7 "}, {16777216, " 1.677722E+7 "},
      {33554432, " 3.355443E+7 "},
  };
  for (const auto& c : cases) {
    // Skipping the first character drops the blank sign position, and the minus takes its place:
    // \" 7 \" becomes \"-7 \". This works only while the rows hold positive numbers.
    std::string negative = "-" + std::string(c.text + 1);
    EXPECT_EQ(number_text(c.n), c.text);
    // The cast is exact for each row, since the numbers are at most 2^24 or, like 33554432 = 2^25,
    // a power of two. A row such as 16777217 would break the premise of the test, because its
    // single is a different number.
    EXPECT_EQ(number_text(static_cast<float>(c.n)), c.text);
    EXPECT_EQ(number_text(-c.n), negative);
    EXPECT_EQ(number_text(static_cast<float>(-c.n)), negative);
  }
}

// ---------------------------------------------------------------------------
// Number reading
// ---------------------------------------------------------------------------

struct ReadCase {
  const char* text;
  float value;
  // Counts the characters taken from the front of the text, sign and prefix included. It is 0 when
  // no number was found, which tells \"abc\" apart from \"0\": both give the value 0, but \"0\"
  // uses one character.
  std::size_t used;
};

// Reading takes the longest number at the front and stops without an error at the first character
// that does not fit: \"&H1FG\" gives 31 from 4 characters, and \"&O178\" stops before the 8. A
// bare & means octal. A sign, point or prefix with no digit after it uses nothing, yet an exponent
// mark after digits is consumed even when no exponent follows, so \"12E+\" gives 12 and uses 4. D
// works as E does.
TEST(NumberReading, Forms) {
  const std::vector<ReadCase> cases = {
      {"&H1F", 31.0f, 4},
      {"&h1f", 31.0f, 4},
      {"&HfF", 255.0f, 4},
      {"&HFFFF", 65535.0f, 6},
      {"&H10000", 65536.0f, 7},
      {"&HFFFFFF", 16777215.0f, 8},
      {"&H1FG", 31.0f, 4},
      {"&O17", 15.0f, 4},
      {"&o17", 15.0f, 4},
      {"&Q17", 15.0f, 4},
      {"&q17", 15.0f, 4},
      {"&O178", 15.0f, 4},
      {"&B101", 5.0f, 5},
      {"&b101", 5.0f, 5},
      {"&B1012", 5.0f, 5},
      {"&17", 15.0f, 3},
      {"&0", 0.0f, 2},
      {"&H", 0.0f, 0},
      {"&", 0.0f, 0},
      {"&9", 0.0f, 0},
      {"&Z1", 0.0f, 0},
      {"12abc", 12.0f, 2},
      {"1 2", 1.0f, 1},
      {".5", 0.5f, 2},
      {"-.5E+2", -50.0f, 6},
      {"1D3", 1000.0f, 3},
      {"1d3", 1000.0f, 3},
      {"1e3", 1000.0f, 3},
      {"2.5E-1", 0.25f, 6},
      {"+7", 7.0f, 2},
      {"-7", -7.0f, 2},
      {"abc", 0.0f, 0},
      {"", 0.0f, 0},
      {"-", 0.0f, 0},
      {".", 0.0f, 0},
      {"+.", 0.0f, 0},
      {"-x", 0.0f, 0},
      {"7,5", 7.0f, 1},
      {"1.5.3", 1.5f, 3},
      {"5.", 5.0f, 2},
      {"12E", 12.0f, 3},
      {"12E+", 12.0f, 4},
      {"12Ex", 12.0f, 3},
      {"0", 0.0f, 1},
      {"000", 0.0f, 3},
      {"0.000", 0.0f, 5},
      {"00012", 12.0f, 5},
      {"1e-50", 0.0f, 5},
      {"-1e-50", 0.0f, 6},
      {"1e-46", 0.0f, 5},
      {"0E999999999999999999999", 0.0f, 23},
      {"1e-999999999999999999999", 0.0f, 24},
      {" 5", 0.0f, 0},  // callers skip leading blanks themselves
      {"3.4E38", 3.4e38f, 6},
      {"3.402823E+38", 3.402823e38f, 12},
      {"1e-40", 1e-40f, 5},
      {"1.401298E-45", std::numeric_limits<float>::denorm_min(), 12},
      {"0.1", 0.1f, 3},
      {"16777217", 16777216.0f, 8},  // the halfway point: to even
      {"16777219", 16777220.0f, 8},  // the halfway point: to even
      {"888", 888.0f, 3},
      {"-999", -999.0f, 4},
  };
  for (const auto& c : cases) {
    // Starts at a count that no row expects, so a read that forgets to write the result is caught,
    // above all in the rows where 0 is the answer.
    std::size_t used = 12345;
    float v = read_number(c.text, &used);
    // The match is exact, with no tolerance, because each text has one correct nearest single.
    // Zero is the exception in one respect: 0 equals -0, so the rows with \"-1e-50\" do not fix
    // the sign of the result.
    EXPECT_EQ(v, c.value) << "text \"" << c.text << "\"";
    EXPECT_EQ(used, c.used) << "text \"" << c.text << "\"";
    EXPECT_EQ(read_number(c.text), c.value) << "text \"" << c.text << "\" without used";
  }
}

// The nearest single to the decimal text itself, not to its nearest double.
TEST(NumberReading, NoDoubleRounding) {
  // 1 + 2^-24 + 2^-60: just above the halfway point between 1 and 1 + 2^-23;
  // its nearest double is the halfway point, which would round down to 1.
  EXPECT_EQ(read_number("1.00000005960464477539930798492507009688"), 1.00000011920928955078125f);
  // Just below the halfway point: 1.
  EXPECT_EQ(read_number("1.00000005960464477539"), 1.0f);
  // Exactly the halfway point: to even, 1.
  EXPECT_EQ(read_number("1.000000059604644775390625"), 1.0f);
  // The same, with a nonzero digit far past 120 significant digits.
  std::string past = "1.000000059604644775390625" + std::string(200, '0') + "1";
  // The final 1 stands more than 200 digits after the halfway value, yet it puts the number above
  // the half and so decides the rounding. A reader that keeps a limited number of digits must
  // still remember whether a nonzero digit was dropped.
  EXPECT_EQ(read_number(past), 1.00000011920928955078125f);
  std::size_t used = 0;
  EXPECT_EQ(read_number(past + "x", &used), 1.00000011920928955078125f);
  // Digits too far along to be stored still count as used; the end is the x, not the place where
  // digits stopped being kept.
  EXPECT_EQ(used, past.size());
}

TEST(NumberReading, LongDigitRuns) {
  // Very long runs are read without overflow or undefined behaviour.
  std::string ones(5000, '1');
  // 5000 ones are about 1.1e4999, so the size of the number has to be followed separately from its
  // digits. The opposite extreme, 1e-5001 below, quietly becomes 0: only too large a number is an
  // error.
  EXPECT_EQ(error_of([&] { read_number(ones); }), err::overflow);
  std::string zeros = "0." + std::string(5000, '0') + "1";
  EXPECT_EQ(read_number(zeros), 0.0f);
  // Thirty zeros put the 1 at the 31st decimal place, hence 1.5e-31. Leading zeros must move the
  // exponent without using up room for significant digits.
  std::string small = "0." + std::string(30, '0') + "15";  // 1.5e-31
  EXPECT_EQ(read_number(small), 1.5e-31f);
  std::string big(39, '0');  // 1e38
  big[0] = '1';
  EXPECT_EQ(read_number(big), 1e38f);
  std::string lead = std::string(4000, '0') + "42";
  std::size_t used = 0;
  // Leading zeros add nothing to the value, but they are part of the number and count as used:
  // 4002 characters for 42.
  EXPECT_EQ(read_number(lead, &used), 42.0f);
  EXPECT_EQ(used, lead.size());
  // Hexadecimal, octal and binary of any length: the whole number, rounded.
  // 2^128 - 1 rounds to 2^128: past the single range.
  EXPECT_EQ(error_of([] { read_number("&H" + std::string(32, 'F')); }), err::overflow);
  // 31 digits F are 2^124 - 1, which has far more than 24 significant bits and rounds up to 2^124.
  // One more F pushes the same rounding to 2^128 and so to overflow.
  EXPECT_EQ(read_number("&H" + std::string(31, 'F')), std::ldexp(1.0f, 124));
  EXPECT_EQ(read_number("&H1" + std::string(30, '0')), std::ldexp(1.0f, 120));
  EXPECT_EQ(read_number("&H" + std::string(100, '0') + "1F"), 31.0f);
  EXPECT_EQ(read_number("&B1" + std::string(100, '0')), std::ldexp(1.0f, 100));
  // Each octal digit carries three bits, so a 1 with 40 zeros is 2^120. Together with the
  // hexadecimal and binary lines this checks the bits per digit of each base.
  EXPECT_EQ(read_number("&O1" + std::string(40, '0')), std::ldexp(1.0f, 120));
  // 2^24 + 1 (halfway): to even; 2^24 + 1 followed by a 1 far below: up.
  EXPECT_EQ(read_number("&H1000001"), 16777216.0f);
  // The 21 digits after the halfway pattern scale it by 2^(4 * 21). Singles just above 2^24 are 2
  // apart, so the last 1 lifts 16777217 to 16777218 instead of the even 16777216. As in decimal, a
  // far digit may not be lost.
  EXPECT_EQ(read_number("&H1000001" + std::string(20, '0') + "1"),
            std::ldexp(16777218.0f, 4 * 21));
  EXPECT_EQ(read_number("&H1000003"), 16777220.0f);
  EXPECT_EQ(read_number("&HFFFFFFFFFFFFFFFF"), 18446744073709551616.0f);
  EXPECT_EQ(error_of([] { read_number("&H" + std::string(5000, 'F')); }), err::overflow);
  // A 1 with 128 zeros is 2^128, the first power of two past the single range; 127 zeros, on the
  // next line, still fit.
  EXPECT_EQ(error_of([] { read_number("&B1" + std::string(128, '0')); }), err::overflow);
  EXPECT_EQ(read_number("&B1" + std::string(127, '0')), std::ldexp(1.0f, 127));
}

struct RangeCase {
  const char* text;
  int error;  // 0: no error
};

// Overflow is judged after rounding, not by comparing with the largest single. 3.402823567e38 is
// above that single but below the halfway point, so it rounds back and is accepted, while
// 3.4028236e38 lies beyond it and fails. The hexadecimal rows put the same limit at 24 one-bits
// followed by 104 zero bits. Underflow to zero is never an error here.
TEST(NumberReading, Range) {
  const std::vector<RangeCase> cases = {
      {"1e39", err::overflow},
      {"-1e39", err::overflow},
      {"1E40", err::overflow},
      {"1D39", err::overflow},
      {"1e99999999999999999999", err::overflow},
      {"3.5e38", err::overflow},
      // The largest single is 3.40282346639e38; the halfway point from it to
      // 2^128 is 3.40282356779733661637e38: past that the single overflows.
      {"3.4028235e38", 0},
      {"3.402823567e38", 0},
      {"3.4028236e38", err::overflow},
      {"3.40282357e38", err::overflow},
      {"-3.4e38", 0},
      {"1e38", 0},
      {"1e-50", 0},
      {"-1e-50", 0},
      {"1e-45", 0},
      {"&H" "FFFFFF" "00000000000000000000000000", 0},  // (2^24-1) * 2^104
      {"&H1" "00000000000000000000000000000000", err::overflow},  // 2^128
  };
  for (const auto& c : cases) {
    // error_of gives 0 when nothing is thrown, so rows that succeed and rows that fail go through
    // the same comparison.
    EXPECT_EQ(error_of([&] { read_number(c.text); }), c.error) << "text \"" << c.text << "\"";
  }
}

TEST(NumberReading, ErrorCarriesLocation) {
  Loc here = Loc::current();
  try {
    // The location is passed by hand and was taken on an earlier source line than this call. The
    // check below therefore passes only if the error keeps the caller's location instead of
    // recording its own or the place of the call. The null pointer just fills the place of the
    // count.
    read_number("1e39", nullptr, here);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.number, err::overflow);
    EXPECT_EQ(e.where.line(), here.line());
  }
}

// A number text reads back as the number it shows: each number's short
// text, written out, and that text read back.
TEST(NumberReading, RoundTripOfNumberText) {
  struct Case {
    float x;
    const char* text;
  };
  for (Case c : {Case{0.0f, " 0"}, Case{5.0f, " 5"}, Case{-5.0f, "-5"}, Case{0.5f, " .5"}, Case{-0.05f, "-.05"},
                 Case{12.5f, " 12.5"}, Case{1234567.0f, " 1234567"}, Case{1e7f, " 1E+7"}, Case{1e-8f, " 1E-8"},
                 Case{888.0f, " 888"}, Case{-999.0f, "-999"}, Case{-200.0f, "-200"}}) {
    EXPECT_EQ(short_number(c.x), c.text) << c.x;
    std::string_view t = c.text;
    // read_number does not skip blanks: \" 5\" would give 0 with nothing used. The blank in the
    // sign position has to go first, while a minus belongs to the number and stays.
    if (t[0] == ' ') t.remove_prefix(1);
    // Equality can be exact because each chosen number needs no more than seven significant
    // digits. For a number like 16777216, whose text is 1.677722E+7, the text reads back as
    // 16777220.
    EXPECT_EQ(read_number(t), c.x) << c.text;
  }
}

// ---------------------------------------------------------------------------
// Whole numbers
// ---------------------------------------------------------------------------

struct WholeOfCase {
  float x;
  int value;  // when error is 0
  int error;
};

// Rounding comes first, halves going to the even neighbour, and the range check looks at the
// rounded result. So -32768.5 becomes -32768 and passes, while 32767.5 becomes 32768 and
// overflows. NaN and infinity count as overflow too. The row 0.49999997 guards against rounding by
// adding 0.5: in single arithmetic that sum is 1, although the answer is 0.
TEST(Numbers, ToWhole) {
  const std::vector<WholeOfCase> cases = {
      {0.5f, 0, 0},       {1.5f, 2, 0},        {2.5f, 2, 0},         {3.5f, 4, 0},
      {-0.5f, 0, 0},      {-1.5f, -2, 0},      {-2.5f, -2, 0},       {2.4f, 2, 0},
      {2.6f, 3, 0},       {-2.6f, -3, 0},      {0.49999997f, 0, 0},  {0.0f, 0, 0},
      {32767.0f, 32767, 0}, {32767.4f, 32767, 0}, {-32768.0f, -32768, 0},
      {-32768.4f, -32768, 0}, {-32768.5f, -32768, 0},
      {32767.6f, 0, err::overflow}, {32767.5f, 0, err::overflow},
      {32768.0f, 0, err::overflow}, {-32768.6f, 0, err::overflow},
      {-32769.0f, 0, err::overflow}, {1e10f, 0, err::overflow},
      {-3.4e38f, 0, err::overflow},
      {std::numeric_limits<float>::infinity(), 0, err::overflow},
      {std::numeric_limits<float>::quiet_NaN(), 0, err::overflow},
  };
  for (const auto& c : cases) {
    if (c.error != 0) {
      EXPECT_EQ(error_of([&] { to_whole(c.x); }), c.error) << "x = " << c.x;
    } else {
      EXPECT_EQ(to_whole(c.x), c.value) << "x = " << c.x;
    }
  }
}

TEST(Numbers, FloorOf) {
  EXPECT_EQ(floor_of(2.7f), 2.0f);
  EXPECT_EQ(floor_of(-2.5f), -3.0f);
  EXPECT_EQ(floor_of(3.0f), 3.0f);
  EXPECT_EQ(floor_of(-3.0f), -3.0f);
  EXPECT_EQ(floor_of(0.0f), 0.0f);
  EXPECT_EQ(floor_of(-0.1f), -1.0f);
  EXPECT_EQ(floor_of(255.0f / 7.0f), 36.0f);
  EXPECT_EQ(floor_of(1e10f), 1e10f);
}

// ---------------------------------------------------------------------------
// String functions
// ---------------------------------------------------------------------------

TEST(Strings, LeftRightMid) {
  EXPECT_EQ(left_of("abc", 0), "");
  EXPECT_EQ(left_of("abc", 2), "ab");
  EXPECT_EQ(left_of("abc", 3), "abc");
  EXPECT_EQ(left_of("abc", 5), "abc");
  EXPECT_EQ(left_of("", 5), "");
  // A count larger than the text is cut to its length, but a negative count is an error. right_of
  // follows the same rule from the other end.
  EXPECT_EQ(error_of([] { left_of("abc", -1); }), err::illegal_call);
  EXPECT_EQ(right_of("abc", 0), "");
  EXPECT_EQ(right_of("abc", 2), "bc");
  EXPECT_EQ(right_of("abc", 5), "abc");
  EXPECT_EQ(error_of([] { right_of("abc", -1); }), err::illegal_call);
  // Positions start at 1. A start past the end gives an empty string, whereas 0 or less is an
  // error, and so is a negative count.
  EXPECT_EQ(mid_of("abc", 1, 2), "ab");
  EXPECT_EQ(mid_of("abc", 2, 5), "bc");
  EXPECT_EQ(mid_of("abc", 3, 1), "c");
  EXPECT_EQ(mid_of("abc", 2, 0), "");
  EXPECT_EQ(mid_of("abc", 4, 1), "");
  EXPECT_EQ(mid_of("abc", 100, 1), "");
  EXPECT_EQ(mid_of("", 1, 1), "");
  EXPECT_EQ(error_of([] { mid_of("abc", 0, 1); }), err::illegal_call);
  EXPECT_EQ(error_of([] { mid_of("abc", 1, -1); }), err::illegal_call);
  EXPECT_EQ(error_of([] { mid_of("abc", -5, 1); }), err::illegal_call);
  EXPECT_EQ(length_of(""), 0);
  EXPECT_EQ(length_of("abc"), 3);
  // 32750 is the longest string the other functions will build; here the length comes back
  // unchanged.
  EXPECT_EQ(length_of(std::string(32750, 'x')), 32750);
}

// A number argument is rounded as to_whole rounds it, then checked: error 6
// outside -32768..32767, error 5 outside what the function takes.
struct NumberArgumentCase {
  // The text of the call, used only to name the row when it fails, since a stored function cannot
  // be printed.
  const char* call;
  // All rows share one signature so they fit in one table. Functions that return a number are
  // wrapped in to_string, and replace_at, which changes its argument, returns the changed copy.
  std::function<std::string()> f;
  std::string result;  // when error is 0
  int error;
};

// The two stages give different errors, and the rows tell them apart. For left_of, -0.4 rounds to
// 0 and is valid, -0.6 rounds to -1 and is an illegal call, and 40000 fails in the first stage as
// overflow. The largest size_t must overflow too; wrapped to a signed -1 it would wrongly reach
// the second stage.
TEST(Strings, NumberArgumentsAreRoundedAndChecked) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<NumberArgumentCase> cases = {
      {"left_of(abcdef, 2.7)", [] { return left_of("abcdef", 2.7f); }, "abc", 0},
      {"left_of(abcdef, 2.5)", [] { return left_of("abcdef", 2.5f); }, "ab", 0},  // halves to even
      {"left_of(abcdef, 3.5)", [] { return left_of("abcdef", 3.5f); }, "abcd", 0},
      {"left_of(abcdef, 2.7 as double)", [] { return left_of("abcdef", 2.7); }, "abc", 0},
      {"left_of(abc, -0.4)", [] { return left_of("abc", -0.4f); }, "", 0},  // rounds to 0
      {"left_of(abc, -0.6)", [] { return left_of("abc", -0.6f); }, "", err::illegal_call},
      {"right_of(abcdef, 1.6)", [] { return right_of("abcdef", 1.6f); }, "ef", 0},
      {"mid_of(abcdef, 1.6, 2.4)", [] { return mid_of("abcdef", 1.6f, 2.4f); }, "bc", 0},
      {"mid_of(abc, 0.4, 1)", [] { return mid_of("abc", 0.4f, 1); }, "", err::illegal_call},
      {"find_text(1.6, abcabc, a)", [] { return std::to_string(find_text(1.6f, "abcabc", "a")); }, "4", 0},
      {"char_of(65.6)", [] { return char_of(65.6f); }, "B", 0},
      {"char_of(65.4)", [] { return char_of(65.4f); }, "A", 0},
      {"char_of(255.4)", [] { return char_of(255.4f); }, bytes({255}), 0},
      {"char_of(255.6)", [] { return char_of(255.6f); }, "", err::illegal_call},
      {"char_of(-32768)", [] { return char_of(-32768); }, "", err::illegal_call},
      {"repeat_text(2.6, ab)", [] { return repeat_text(2.6f, "ab"); }, "ababab", 0},
      {"fill_text(1.5, x)", [] { return fill_text(1.5f, "x"); }, "xx", 0},
      {"replace_at(abcd, 1.6, 1.6, xyz)",
       [] {
         std::string v = "abcd";
         // Both 1.6 arguments round to 2, so two characters from position 2 are replaced: abcd
         // becomes axyd, and the z is not used.
         replace_at(v, 1.6f, 1.6f, "xyz");
         return v;
       },
       "axyd", 0},
      {"left_of(abc, 32767)", [] { return left_of("abc", 32767); }, "abc", 0},
      {"left_of(abc, 32767.6)", [] { return left_of("abc", 32767.6f); }, "", err::overflow},
      {"left_of(abc, 1e10)", [] { return left_of("abc", 1e10f); }, "", err::overflow},
      {"left_of(abc, infinity)", [=] { return left_of("abc", inf); }, "", err::overflow},
      {"char_of(NaN)", [=] { return char_of(nan); }, "", err::overflow},
      {"left_of(abc, 40000)", [] { return left_of("abc", 40000); }, "", err::overflow},
      {"mid_of(abc, 1, -32769)", [] { return mid_of("abc", 1, -32769); }, "", err::overflow},
      {"left_of(abc, 5e9 as long long)", [] { return left_of("abc", 5000000000LL); }, "", err::overflow},
      {"left_of(abc, largest size_t)",
       [] { return left_of("abc", std::numeric_limits<std::size_t>::max()); }, "", err::overflow},
      {"find_text(-2147483648, abc, a)",
       [] { return std::to_string(find_text(std::numeric_limits<int>::min(), "abc", "a")); }, "", err::overflow},
  };
  for (const auto& c : cases) {
    if (c.error != 0) {
      EXPECT_EQ(error_of(c.f), c.error) << c.call;
    } else {
      EXPECT_EQ(c.f(), c.result) << c.call;
    }
  }
}

struct FindCase {
  int start;
  const char* s;
  const char* t;
  int result;
};

// The result is a position counted from 1 at the beginning of the text, even when the search
// starts later: from 2, \"abc\" in \"abcabc\" is found at 4. Not found is 0. An empty search text
// matches at the start itself, but only if a character stands there, so start 4 in \"abc\" gives
// 0, as does an empty text.
TEST(Strings, FindText) {
  const std::vector<FindCase> cases = {
      {1, "abc", "", 1},
      {3, "abc", "", 3},
      {4, "abc", "", 0},
      {1, "", "a", 0},
      {1, "", "", 0},
      {2, "abcabc", "abc", 4},
      {1, "abcabc", "abc", 1},
      {5, "abcabc", "abc", 0},
      {4, "abcabc", "abc", 4},
      {1, "abc", "c", 3},
      {1, "abc", "abcd", 0},
      {1, "abc", "ABC", 0},  // case matters
      {1, "aaab", "aab", 2},
      {3, "abc", "c", 3},
      {100, "abc", "a", 0},
      {1, "hello world", "o w", 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_text(c.start, c.s, c.t), c.result) << c.start << " \"" << c.s << "\" \"" << c.t << "\"";
  }
  EXPECT_EQ(error_of([] { find_text(0, "abc", "a"); }), err::illegal_call);
  // The start is checked before anything else, so it is an error even when both strings are empty.
  EXPECT_EQ(error_of([] { find_text(-1, "", ""); }), err::illegal_call);
  // Bytes above 127 and NUL are plain bytes.
  std::string s = bytes({1, 0, 200, 0, 201, 255});
  // The 0 at position 2 is followed by 200, so the match has to be the 0 at position 4. A search
  // that treated NUL as the end of the pattern would stop at 2.
  EXPECT_EQ(find_text(1, s, bytes({0, 201})), 4);
  EXPECT_EQ(find_text(1, s, bytes({255})), 6);
  // A long line.
  std::string longline(32000, 'a');
  longline += "needle";
  EXPECT_EQ(find_text(1, longline, "needle"), 32001);
  // Starting one character after the needle begins leaves no whole match, so the start really
  // limits the search.
  EXPECT_EQ(find_text(32002, longline, "needle"), 0);
}

TEST(Strings, UpperCase) {
  EXPECT_EQ(upper_case(bytes({132, 98, 122})), bytes({142, 66, 90}));
  EXPECT_EQ(upper_case("Hello, World! 123"), "HELLO, WORLD! 123");
  EXPECT_EQ(upper_case(""), "");
  // The whole table: a-z and the seven code page 437 pairs, nothing else.
  std::vector<int> want(256);
  // Every code first maps to itself and the lines below overwrite the exceptions, so the order
  // matters. Any code not overwritten is thereby checked to stay unchanged.
  for (int i = 0; i < 256; ++i) want[i] = i;
  for (int c = 'a'; c <= 'z'; ++c) want[c] = c - 32;
  // The pairs share no common distance, such as +10 for 132 and -7 for 135, so each is written out
  // and no arithmetic can replace the list.
  want[132] = 142;
  want[148] = 153;
  want[129] = 154;
  want[130] = 144;
  want[164] = 165;
  want[134] = 143;
  want[135] = 128;
  std::string all;
  // Byte i of the string is code i, which lets the result at index i be compared directly with
  // want[i]. NUL is included, so the functions must go by length.
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  std::string up = upper_case(all);
  std::string in_place = all;
  upper_case_in_place(in_place);
  // Stops here if the size is wrong, because the loop below indexes all 256 places.
  ASSERT_EQ(up.size(), 256u);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(static_cast<unsigned char>(up[i]), want[i]) << "code " << i;
    EXPECT_EQ(static_cast<unsigned char>(in_place[i]), want[i]) << "code " << i;
    // The copying form, the in-place form and the single-code form are checked against one table,
    // so they cannot drift apart.
    EXPECT_EQ(upper_case_code(static_cast<unsigned char>(i)), want[i]) << "code " << i;
  }
}

TEST(Strings, RepeatAndFill) {
  EXPECT_EQ(repeat_text(0, "abc"), "");
  EXPECT_EQ(repeat_text(3, "ab"), "ababab");
  EXPECT_EQ(repeat_text(5, ""), "");
  EXPECT_EQ(repeat_text(1, "abc"), "abc");
  EXPECT_EQ(repeat_text(32750, "a").size(), 32750u);
  EXPECT_EQ(repeat_text(16375, "ab").size(), 32750u);
  // The limit applies to the total length, count times text length: 16375 copies of two characters
  // are just allowed, 16376 are not. These counts are valid whole numbers, so the error is about
  // the string; 2147483647 fails earlier, when the count itself is checked.
  EXPECT_EQ(error_of([] { repeat_text(32751, "a"); }), err::string_too_long);
  EXPECT_EQ(error_of([] { repeat_text(16376, "ab"); }), err::string_too_long);
  EXPECT_EQ(error_of([] { repeat_text(30000, "abc"); }), err::string_too_long);
  EXPECT_EQ(error_of([] { repeat_text(2147483647, "abc"); }), err::overflow);  // not a whole number
  EXPECT_EQ(error_of([] { repeat_text(-1, "abc"); }), err::illegal_call);
  // MARVEN's expanded key: floor(255 / L) + 1 copies of a keyword of length L.
  struct Key {
    std::string keyword;
    // A float, because floor_of returns one and the formula below is computed in single
    // arithmetic.
    float copies;
    std::string expanded;
  };
  // The long keywords end in a different letter, so a copy that is cut short or shifted shows at
  // the seam. A run of one letter would hide that.
  const std::string q100 = std::string(99, 'Q') + "R";
  const std::string m128 = std::string(127, 'M') + "N";
  const std::string x255 = std::string(254, 'x') + "y";
  for (const Key& k : {Key{"K", 256, std::string(256, 'K')},
                       Key{"AB", 128, "ABABABABABABABABABABABABABABABABABABABABABABABABABABABABABABABAB"
                                      "ABABABABABABABABABABABABABABABABABABABABABABABABABABABABABABABAB"
                                      "ABABABABABABABABABABABABABABABABABABABABABABABABABABABABABABABAB"
                                      "ABABABABABABABABABABABABABABABABABABABABABABABABABABABABABABABAB"},
                       Key{"XYZ", 86, "XYZXYZXYZXYZXYZXYZXYZXYZXYZXYZXYZXYZXYZXYZXYZXYZXYZXYZXYZXYZXYZXYZXYZXYZXYZXYZ"
                                      "XYZXYZXYZXYZXYZXYZXYZXYZXYZXYZXYZXYZXYZXYZXYZXYZXYZXYZXYZXYZXYZXYZXYZXYZXYZXYZ"
                                      "XYZXYZXYZXYZXYZXYZXYZXYZXYZXYZXYZXYZXYZXYZXYZXYZXYZXYZXYZXYZXYZXYZXYZXYZXYZXYZ"
                                      "XYZXYZXYZXYZXYZXYZXYZXYZ"},
                       Key{q100, 3, q100 + q100 + q100}, Key{m128, 2, m128 + m128}, Key{x255, 2, x255 + x255}}) {
    // For length 2, 255 / 2 = 127.5, floored to 127, plus 1 gives 128 copies or 256 characters.
    // The formula gives at least 256 characters for every length in the table; 255 needs 2 copies
    // and reaches 510.
    float copies = floor_of(255.0f / static_cast<float>(k.keyword.size())) + 1;
    EXPECT_EQ(copies, k.copies) << k.keyword.size();
    EXPECT_EQ(repeat_text(static_cast<int>(k.copies), k.keyword), k.expanded) << k.keyword.size();
  }
  // Only the first character of the text is used. That is why an empty text is an error here,
  // while repeat_text accepts one and returns an empty string.
  EXPECT_EQ(fill_text(3, "xyz"), "xxx");
  EXPECT_EQ(fill_text(0, "x"), "");
  EXPECT_EQ(fill_text(32750, "-").size(), 32750u);
  EXPECT_EQ(error_of([] { fill_text(32751, "-"); }), err::string_too_long);
  EXPECT_EQ(error_of([] { fill_text(-1, "x"); }), err::illegal_call);
  EXPECT_EQ(error_of([] { fill_text(3, ""); }), err::illegal_call);
}

TEST(Strings, CharAndCode) {
  EXPECT_EQ(char_of(65), "A");
  // The expected value is built with a length, since the literal \"\\0\" would convert to an empty
  // string. Code 0 must give a string of one character.
  EXPECT_EQ(char_of(0), std::string(1, '\0'));
  EXPECT_EQ(char_of(255), bytes({255}));
  EXPECT_EQ(error_of([] { char_of(256); }), err::illegal_call);
  EXPECT_EQ(error_of([] { char_of(-1); }), err::illegal_call);
  EXPECT_EQ(code_of("A"), 65);
  EXPECT_EQ(code_of("Abc"), 65);
  EXPECT_EQ(code_of(bytes({200})), 200);
  EXPECT_EQ(code_of(bytes({0})), 0);
  EXPECT_EQ(error_of([] { code_of(""); }), err::illegal_call);
  // Going through all 256 codes shows that none turns negative or is lost on the way to a string
  // and back.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(code_of(char_of(i)), i);
}

TEST(Strings, Compare) {
  EXPECT_EQ(compare_text("abc", "abc"), 0);
  EXPECT_EQ(compare_text("", ""), 0);
  // Only the sign of the result is checked, so its size is not part of the contract. When one text
  // is the beginning of the other, the shorter comes first.
  EXPECT_LT(compare_text("ab", "abc"), 0);
  EXPECT_GT(compare_text("abc", "ab"), 0);
  EXPECT_LT(compare_text("", "a"), 0);
  EXPECT_LT(compare_text("abc", "abd"), 0);
  EXPECT_GT(compare_text("b", "abc"), 0);
  // Unsigned byte order: 200 after 65.
  EXPECT_GT(compare_text(bytes({200}), "A"), 0);
  EXPECT_LT(compare_text("A", bytes({200})), 0);
  // NUL is an ordinary byte here: both texts begin with it and the length decides. A comparison
  // that stopped at NUL would call them equal.
  EXPECT_LT(compare_text(bytes({0}), bytes({0, 0})), 0);
}

TEST(Strings, Concat) {
  EXPECT_EQ(concat("ab", "cd"), "abcd");
  EXPECT_EQ(concat("", ""), "");
  EXPECT_EQ(concat("", "x"), "x");
  EXPECT_EQ(concat(std::string(32749, 'a'), "b").size(), 32750u);
  // A full string may still be joined with an empty one, because the check is on the combined
  // length and not on either part.
  EXPECT_EQ(concat(std::string(32750, 'a'), "").size(), 32750u);
  EXPECT_EQ(error_of([] { concat(std::string(32750, 'a'), "b"); }), err::string_too_long);
  EXPECT_EQ(error_of([] { concat(std::string(20000, 'a'), std::string(20000, 'b')); }), err::string_too_long);
}

TEST(Strings, CheckLength) {
  EXPECT_EQ(error_of([] { check_length(0); }), 0);
  EXPECT_EQ(error_of([] { check_length(32750); }), 0);
  EXPECT_EQ(error_of([] { check_length(32751); }), err::string_too_long);
  // A length is not treated as a number argument: the largest size_t reports a string that is too
  // long, not the overflow that left_of gives for the same value.
  EXPECT_EQ(error_of([] { check_length(std::numeric_limits<std::size_t>::max()); }), err::string_too_long);
}

struct ReplaceCase {
  const char* v;
  int start;
  int n;
  const char* r;
  const char* result;
};

// The number of characters written is the smallest of the count, the length of the new text and
// the room up to the end. For \"abc\" from 3 with count 5 and \"xyz\" these are 5, 3 and 1, so one
// character changes and the result is \"abx\". A start past the end changes nothing and is no
// error.
TEST(Strings, ReplaceAt) {
  const std::vector<ReplaceCase> cases = {
      {"abc", 3, 5, "xyz", "abx"},
      {"abc", 4, 1, "xyz", "abc"},
      {"abc", 100, 1, "xyz", "abc"},
      {"abc", 1, 5, "xyz", "xyz"},
      {"abcdef", 2, 2, "xyz", "axydef"},
      {"abcdef", 2, 5, "xy", "axydef"},
      {"abcdef", 1, 0, "xyz", "abcdef"},
      {"abcdef", 6, 1, "xyz", "abcdex"},
      {"abc", 1, 3, "", "abc"},
      {"", 1, 1, "x", ""},
  };
  for (const auto& c : cases) {
    std::string v = c.v;
    replace_at(v, c.start, c.n, c.r);
    EXPECT_EQ(v, c.result) << "\"" << c.v << "\" " << c.start << " " << c.n << " \"" << c.r << "\"";
    // The target never grows or shrinks, whatever the length of the new text.
    EXPECT_EQ(v.size(), std::string(c.v).size());
  }
  std::string v = "abc";
  EXPECT_EQ(error_of([&] { replace_at(v, 0, 1, "x"); }), err::illegal_call);
  EXPECT_EQ(error_of([&] { replace_at(v, 1, -1, "x"); }), err::illegal_call);
  // A rejected call leaves the target as it was, so the arguments have to be checked before the
  // first character is written.
  EXPECT_EQ(v, "abc");
}

TEST(Strings, ErrorsCarryLocation) {
  Loc here = Loc::current();
  // The calls fail at different stages: repeat_text(40000) while its count is being rounded,
  // char_of(300) in the function's own range check. The location must be handed on through each
  // stage. The lambdas hold references to here, which outlives the loop.
  for (auto f : std::vector<std::function<void()>>{
           [&] { left_of("a", -1, here); },
           [&] { right_of("a", -1, here); },
           [&] { mid_of("a", 0, 1, here); },
           [&] { find_text(0, "a", "a", here); },
           [&] { fill_text(-1, "a", here); },
           [&] { char_of(300, here); },
           [&] { code_of("", here); },
           [&] { std::string v = "a"; replace_at(v, 0, 1, "b", here); },
           [&] { repeat_text(40000, "a", here); },
           [&] { concat(std::string(32750, 'a'), "b", here); },
           [&] { check_length(40000, here); },
           [&] { to_whole(40000.0f, here); },
       }) {
    try {
      f();
      // Records the failure and goes on, so one function that does not throw does not keep the
      // rest of the list from being checked.
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.where.line(), here.line());
    }
  }
}

}  // namespace
