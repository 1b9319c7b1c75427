// The cipher on its own: the expanded key, codes of characters, and the
// text forms of codes on the screen, in code files and on the printer.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "devio/files.h"
#include "devio/headless/headless.h"
#include "devio/program.h"
#include "devio/screen.h"
#include "tests/support.h"
#include "encoder/cipher.h"

namespace {

using marven::decode_code;
using marven::encode_char;
using marven::expand_key;

using testing_support::PrinterFile;
using testing_support::read_bytes;
using testing_support::write_bytes;

// Passes a label of its own to the shared TempDir, so the tests below can declare one without
// arguments.
struct TempDir : testing_support::TempDir {
  TempDir() : testing_support::TempDir("marven-cipher") {}
};

using testing_support::error_of;

// Works out the expected key by plain indexing, without calling expand_key: "AB" to 5 characters
// gives ABABA. The keyword must not be empty, since the index is taken modulo its size.
std::string repeated_to(const std::string& keyword, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += keyword[i % keyword.size()];
  return out;
}

// The lengths cover both ways a copy can end at 255. XYZ fits exactly 85 times, while SEVENCH fits
// 36 times (252 characters) and is cut after three more. At 254 characters a single one is
// repeated, and at 255 none.
TEST(ExpandedKey, RepeatsTheKeywordTo255Characters) {
  std::string k255;
  // Runs through the codes 33 to 122 before repeating, so neighbouring characters differ and a
  // shifted copy would show.
  for (int i = 0; i < 255; ++i) k255 += static_cast<char>('!' + i % 90);
  const std::vector<std::string> keywords = {"K", "AB", "XYZ", "SEVENCH", std::string(100, 'Q') + "R",
                                             std::string(127, 'M') + "N", k255.substr(0, 254), k255};
  for (const auto& kw : keywords) {
    std::string key = expand_key(kw);
    EXPECT_EQ(key.size(), 255u) << kw.size();
    EXPECT_EQ(key, repeated_to(kw, 255)) << kw.size();
  }
}

TEST(ExpandedKey, EdgeLengths) {
  EXPECT_EQ(expand_key("K"), std::string(255, 'K'));
  std::string two = expand_key("AB");
  EXPECT_EQ(two.substr(0, 4), "ABAB");
  EXPECT_EQ(two.back(), 'A');  // 128 copies cut after the 255th character
  // With a different character in the last place, the check shows that a keyword of full length
  // keeps its end and gains nothing.
  std::string k255(255, 'x');
  k255[254] = 'y';
  EXPECT_EQ(expand_key(k255), k255);
}

// Position p takes the keyword's character (p - 1) mod its length.
TEST(Cipher, EveryValueAtEveryPositionComesBack) {
  // Six characters, among them one above 127, a blank and a control code, so the sums are tried
  // with high and low key values. The blank also ends the hex escape before it.
  const std::string keyword = "K3y\xe9 \x01";
  std::string key = expand_key(keyword);
  for (int p = 1; p <= 255; ++p) {
    // The cast matters where char is signed: \xe9 would otherwise count as -23 and not as 233, and
    // the expected codes would be wrong.
    int k = static_cast<unsigned char>(keyword[static_cast<std::size_t>(p - 1) % keyword.size()]);
    for (int v = 0; v <= 255; ++v) {
      std::string ch(1, static_cast<char>(v));
      float code = encode_char(ch, static_cast<float>(p), key);
      // The codes here run from 0 - 233 = -233 to 255 - 1 = 254. ASSERT leaves the test at the
      // first mismatch, which would otherwise be reported up to 65280 times.
      ASSERT_EQ(code, static_cast<float>(v - k)) << "value " << v << " position " << p;
      ASSERT_EQ(decode_code(code, static_cast<float>(p), key), ch) << "value " << v << " position " << p;
    }
  }
}

TEST(Cipher, CodesFollowTheKeyPosition) {
  std::string key = expand_key("AB");
  // Odd positions fall on A (65) and even ones on B (66), so the same letter gives 32 at position
  // 1, 31 at 2 and 32 again at 3.
  EXPECT_EQ(encode_char("a", 1, key), 97 - 65);
  EXPECT_EQ(encode_char("a", 2, key), 97 - 66);
  EXPECT_EQ(encode_char("a", 3, key), 97 - 65);
  EXPECT_EQ(encode_char("A", 1, key), 0);    // the character equals the key character
  EXPECT_EQ(encode_char("!", 2, key), -33);  // below the key character
  // Decoding adds the key character back: 0 + 65 is A, and -33 + 66 is 33, the exclamation mark.
  EXPECT_EQ(decode_code(0, 1, key), "A");
  EXPECT_EQ(decode_code(-33, 2, key), "!");
  // A position between whole ones is rounded, halves to even.
  EXPECT_EQ(decode_code(0, 1.5f, key), "B");
  // Both 1.5 and 2.5 round to position 2 and so meet the B; 2.6 rounds to 3 and 0.6 to 1, where
  // the key has an A.
  EXPECT_EQ(decode_code(0, 2.5f, key), "B");
  EXPECT_EQ(decode_code(0, 2.6f, key), "A");
  EXPECT_EQ(decode_code(0, 0.6f, key), "A");
}

TEST(Cipher, NoKeyCharacterPastPosition255) {
  std::string key = expand_key("AB");
  EXPECT_EQ(error_of([&] { encode_char("a", 256, key); }), devio::err::illegal_call);
  EXPECT_EQ(error_of([&] { decode_code(1, 256, key); }), devio::err::illegal_call);
  // An empty string has no character to encode and is refused with the same error as a position
  // outside the key.
  EXPECT_EQ(error_of([&] { encode_char("", 1, key); }), devio::err::illegal_call);
}

TEST(Cipher, DecodedValuesOutsideACharacterAreRefused) {
  std::string key = expand_key("A");  // value 65
  // The value is compared only when error is 0; in the refused cases it is a filler.
  struct Case {
    float code;
    int error;  // 0: decodes
    int value;
  };
  // The sum of code and 65 decides. It must round to 0 to 255: -65 gives 0 and 190 gives 255,
  // while -66 and 191 fall just outside. At the far limits 32702 + 65 = 32767 still fits a 16-bit
  // whole number and 32703 does not; below, -32833 reaches -32768 exactly.
  const Case cases[] = {
      {-65, 0, 0},     {190, 0, 255},  {-66, devio::err::illegal_call, 0}, {191, devio::err::illegal_call, 0},
      {888.5f, devio::err::illegal_call, 0}, {1.5f, 0, 66},  // 66.5 rounds to the even 66
      {2.5f, 0, 68},   {-0.4f, 0, 65}, {1e9f, devio::err::overflow, 0},
      {-0.0f, 0, 65},
      // Sums a whole number holds but no character: error 5; past the
      // whole range: error 6.
      {32702, devio::err::illegal_call, 0}, {32703, devio::err::overflow, 0},
      {-32833, devio::err::illegal_call, 0}, {-32834, devio::err::overflow, 0},
  };
  for (const auto& c : cases) {
    // Declared outside the lambda so that the decoded text can be checked after error_of returns.
    std::string out;
    int e = error_of([&] { out = decode_code(c.code, 1, key); });
    EXPECT_EQ(e, c.error) << c.code;
    if (c.error == 0) {
      EXPECT_EQ(out, std::string(1, static_cast<char>(c.value))) << c.code;
    }
  }
}

TEST(CodeForms, ScreenCodesFollowOneAnotherAndWrap) {
  devio::Headless h;
  h.run([] {
    for (float c : {32.0f, -34.0f, 0.0f}) marven::show_code(c);
    marven::show_line_end();
    // Sixteen of these fill the 80 columns exactly, which leaves five for the next row, where the
    // 888 follows them.
    for (int i = 0; i < 21; ++i) marven::show_code(-100);  // 21 x 5 characters: the 17th moves on
    marven::show_line_end();
    devio::pause(1);
  });
  const auto& s = h.last();
  EXPECT_EQ(s.line(1), " 32 -34  0 888");
  // The row is compared without its trailing blank, so the blank after the sixteenth code is cut
  // off here as well.
  EXPECT_EQ(s.line(2), [] {
    std::string r;
    for (int i = 0; i < 16; ++i) r += "-100 ";
    return r.substr(0, r.size() - 1);
  }());
  EXPECT_EQ(s.line(3), "-100 -100 -100 -100 -100 888");
}

TEST(CodeForms, CodeFileLines) {
  TempDir dir;
  std::string path = dir.file("form.cod");
  devio::Headless h;
  h.run([&] {
    devio::open_output(path, 1);
    // 255 and -255 are the widest differences two character values can have. A number that is not
    // negative carries a blank where the minus sign would stand.
    for (float c : {32.0f, -34.0f, 0.0f, 255.0f, -255.0f}) marven::write_code(1, c);
    marven::write_line_marker(1);
    marven::write_line_marker(1);
    marven::write_message_marker(1);
    // Closing inside the run puts the bytes on disk before read_bytes looks at them.
    devio::close_all();
  });
  EXPECT_EQ(read_bytes(path), " 32 ,-34 , 0 , 255 ,-255 ,888\r\n888\r\n999\r\n");
}

TEST(CodeForms, ReadBackWithAnySeparators) {
  TempDir dir;
  const std::vector<std::string> files = {
      " 7 , 40 ,-3 , 0 ,888\r\n999\r\n",
      "7 40 -3 0 888 999",
      "7\r\n40\r\n-3\r\n0\r\n888\r\n999\r\n",
      "7,40,-3,0,888,999\r\n",
      "  7  ,  40,\t-3 ,, 888\r\n999",  // the empty field reads 0
      "&H7,&H28,-3,&H0,&H378\r\n&H3E7\r\n",
  };
  // The markers 888 and 999 come back as ordinary numbers; telling them from codes is left to the
  // caller. The hex forms read the same, &H378 being 888 and &H3E7 being 999.
  const std::vector<float> expected = {7, 40, -3, 0, 888, 999};
  for (const auto& bytes : files) {
    std::string path = dir.file("in.cod");
    write_bytes(path, bytes);
    std::vector<float> got;
    devio::Headless h;
    h.run([&] {
      devio::open_input(path, 1);
      for (;;) {
        float c = marven::read_code(1);
        got.push_back(c);
        // The count bounds the loop should 999 not be recognised; the comparison below then
        // reports the difference.
        if (c == marven::end_of_message || got.size() > 10) break;
      }
      devio::close_all();
    });
    EXPECT_EQ(got, expected) << bytes;
  }
}

TEST(CodeForms, PrinterZonesAndFormFeed) {
  TempDir dir;
  std::string path = dir.file("printer.out");
  {
    // The block ends the lives of the printer and the console before the file is read.
    PrinterFile printer(path);
    devio::Headless h;
    h.run([] {
      for (float c : {39.0f, -4.0f, 0.0f, 100.0f, -255.0f, 7.0f}) marven::print_code(c);
      marven::print_line_marker();
      // Five codes use up the zones of one printed line, so the marker, as the sixth item, goes to
      // the start of the next line.
      for (float c : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f}) marven::print_code(c);
      marven::print_line_marker();
      marven::print_line_marker();
      marven::print_form_feed();
    });
  }
  // Codes in zones of 14 columns; the sixth code starts a new printed line.
  std::string expected = std::string(" 39 ") + std::string(10, ' ') + "-4 " + std::string(11, ' ') + " 0 " +
                         std::string(11, ' ') + " 100 " + std::string(9, ' ') + "-255 " + "\r\n" +
                         " 7 " + std::string(11, ' ') + "888\r\n" +
                         " 1 " + std::string(11, ' ') + " 2 " + std::string(11, ' ') + " 3 " + std::string(11, ' ') +
                         " 4 " + std::string(11, ' ') + " 5 \r\n" +
                         "888\r\n"
                         "888\r\n"
                         "\f\r\n";
  EXPECT_EQ(read_bytes(path), expected);
}

// Lines under a few keywords, their codes worked out by hand: each
// character's code less that of the keyword's character beneath it.
TEST(Cipher, LinesGiveTheCodesWorkedOutByHand) {
  struct Case {
    const char* keyword;
    std::string line;
    std::vector<float> codes;
  };
  // Hello under AB, traced: H 72 - 65 = 7, e 101 - 66 = 35, l 108 - 65 = 43, l 108 - 66 = 42, o
  // 111 - 65 = 46. Blanks take part too: the one at position 7 of the second line meets K, 32 - 75
  // = -43.
  const std::vector<Case> cases = {
      {"AB", "Hello", {7, 35, 43, 42, 46}},
      {"KEY", "Attack at dawn", {-10, 47, 27, 22, 30, 18, -43, 28, 27, -43, 31, 8, 44, 41}},
      {"Q7", "\x82!", {49, -22}},  // e acute is code 130
      {"SECRET", "0123456789", {-35, -20, -17, -31, -17, -31, -29, -14, -11, -25}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keyword);
    std::string key = expand_key(c.keyword);
    for (std::size_t i = 0; i < c.line.size(); ++i) {
      // Positions count from 1 and string indexes from 0.
      float position = static_cast<float>(i + 1);
      EXPECT_EQ(encode_char(c.line.substr(i, 1), position, key), c.codes[i]) << "position " << position;
      EXPECT_EQ(decode_code(c.codes[i], position, key), c.line.substr(i, 1)) << "position " << position;
    }
  }
}

}  // namespace
