// DOS names found on the host: which entry a name typed in code page 437
// opens when the host spells it in UTF-8, in another character set, or in
// other capitals, and which of several such entries wins.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/files.h"
#include "tests/support.h"

namespace fs = std::filesystem;
using devio::host_path;

namespace {

class DosNames : public ::testing::Test {
 protected:
  void SetUp() override { ::unsetenv("DEVIO_DRIVE_C"); }
  // An empty file at `host` (a path in the host's bytes), its directories made.
  void make(const std::string& host) {
    fs::path p = fs::path(host);
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
  }
  testing_support::WorkingDir work_{"devio_dosname"};
};

struct Lookup {
  const char* typed;  // the DOS name, in code page 437
  const char* found;  // the host's name, in its own bytes
};

// A name made of the bytes of its UTF-8 spelling (typed so, or read from a
// file written on the host) finds the file those bytes name; so does one in
// a character set that is not UTF-8, whose bytes are the host's name.
TEST_F(DosNames, ANameAsItsBytesStandIsFound) {
  make("\xc3\xa9t\xc3\xa9.txt");  // "été.txt" in UTF-8
  make("caf\xe9.txt");             // "café.txt" in Latin-1
  for (Lookup c : {Lookup{"\xc3\xa9t\xc3\xa9.txt", "\xc3\xa9t\xc3\xa9.txt"},
                   Lookup{"\xc3\xa9T\xc3\xa9.TXT", "\xc3\xa9t\xc3\xa9.txt"},
                   Lookup{"\x82t\x82.txt", "\xc3\xa9t\xc3\xa9.txt"},  // the same name in code page 437
                   Lookup{"caf\xe9.txt", "caf\xe9.txt"},
                   Lookup{"CAF\xe9.TXT", "caf\xe9.txt"}}) {
    EXPECT_EQ(host_path(c.typed), c.found) << c.typed;
  }
}

// Code page 437 has both cases of eight letters beyond ASCII; a name typed
// with either opens a file named with the other.
TEST_F(DosNames, TheLettersWithBothCasesInTheCodePageMatchEitherCase) {
  struct Pair {
    unsigned char small, capital;  // codes in code page 437
    const char* small_utf8;
    const char* capital_utf8;
  };
  const std::vector<Pair> pairs = {
      {0x81, 0x9A, "\xc3\xbc", "\xc3\x9c"},  // u umlaut
      {0x82, 0x90, "\xc3\xa9", "\xc3\x89"},  // e acute
      {0x84, 0x8E, "\xc3\xa4", "\xc3\x84"},  // a umlaut
      {0x86, 0x8F, "\xc3\xa5", "\xc3\x85"},  // a ring
      {0x87, 0x80, "\xc3\xa7", "\xc3\x87"},  // c cedilla
      {0x91, 0x92, "\xc3\xa6", "\xc3\x86"},  // ae
      {0x94, 0x99, "\xc3\xb6", "\xc3\x96"},  // o umlaut
      {0xA4, 0xA5, "\xc3\xb1", "\xc3\x91"},  // n tilde
  };
  for (const Pair& p : pairs) {
    std::string small(1, static_cast<char>(p.small)), capital(1, static_cast<char>(p.capital));
    SCOPED_TRACE(std::string(p.small_utf8) + " and " + p.capital_utf8);
    std::string up_dir = "up" + std::to_string(p.small), low_dir = "low" + std::to_string(p.small);
    make(up_dir + "/" + p.capital_utf8 + "L.TXT");
    make(low_dir + "/" + p.small_utf8 + "l.txt");
    EXPECT_EQ(host_path(up_dir + "\\" + small + "l.txt"), up_dir + "/" + p.capital_utf8 + "L.TXT");
    EXPECT_EQ(host_path(low_dir + "\\" + capital + "L.TXT"), low_dir + "/" + p.small_utf8 + "l.txt");
  }
}

// A letter whose capital code page 437 lacks has no other case: "á" does
// not open "Á", which the code page cannot even write.
TEST_F(DosNames, ALetterWithoutACapitalInTheCodePageMatchesOnlyItself) {
  make("\xc3\x81.TXT");  // "Á.TXT"
  make("\xc3\x9f.txt");  // "ß.txt"
  EXPECT_EQ(host_path("\xa0.TXT"), "\xc3\xa1.TXT") << "not found: the name as typed";
  EXPECT_EQ(host_path("\xe1.TXT"), "\xc3\x9f.txt");  // sharp s, in either case of the rest
}

// Several entries that differ only in case: the one spelt exactly as typed,
// else the smallest, whatever order the directory lists them in.
TEST_F(DosNames, OfSeveralMatchesTheExactSpellingThenTheSmallestWins) {
  for (const char* name : {"fred.TXT", "Fred.txt", "FRED.TXT", "fReD.txt"}) make(std::string("one/") + name);
  make("Docs/a.txt");
  make("DOCS/b.txt");
  make("docs/c.txt");
  for (Lookup c : {Lookup{"one\\Fred.txt", "one/Fred.txt"}, Lookup{"one\\fred.txt", "one/FRED.TXT"},
                   Lookup{"ONE\\FRED.txt", "one/FRED.TXT"}, Lookup{"Docs\\b.txt", "Docs/b.txt"},
                   Lookup{"DoCs\\B.TXT", "DOCS/b.txt"}, Lookup{"docs\\C.TXT", "docs/c.txt"}}) {
    EXPECT_EQ(host_path(c.typed), c.found) << c.typed;
  }
}

}  // namespace
