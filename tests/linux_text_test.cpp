// Telling Linux text from DOS text by a file's first bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devio/text/linux_text.h"

namespace {

TEST(LinuxText, TheSampleDecides) {
  struct Case {
    const char* what;
    std::string sample;
    bool linux_text;
  };
  const std::vector<Case> cases = {
      {"nothing", "", false},
      {"ASCII without a line end", "plain words", false},
      {"first line end a lone LF", "a\nb\r\n", true},
      {"first line end CR LF, a lone LF later", "a\r\nb\nc", false},
      {"first line end a lone CR", "a\rb\nc", false},
      {"two-byte character after CR LF", "ab\r\ncaf\xC3\xA9\r\n", true},
      {"three-byte character", "x \xE2\x89\xA4 y\r\n", true},
      {"four-byte character", "\xF0\x9F\x98\x80\r\n", true},
      {"a code page 437 byte, not UTF-8", "caf\x82\r\n", false},
      {"UTF-8, then a Latin-1 byte", "caf\xC3\xA9 caf\xE9\r\n", false},
      {"overlong form", "\xE0\x80\x80\r\n", false},
      {"surrogate", "\xED\xA0\x80\r\n", false},
      {"lead byte then ASCII", "\xC3" "A\r\n", false},
      {"two-byte sequence cut by the end", "abc\xC3", true},
      {"four-byte sequence cut after three", "abc\xF0\x9F\x98", true},
      {"cut lead that no byte could finish", "abc\xF5", false},
      {"cut E0 that needs a high second byte", "abc\xE0", true},
      {"cut E0 with a low second byte", "abc\xE0\x80", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(devio::looks_like_linux_text(c.sample), c.linux_text) << c.what;
  }
}

}  // namespace
