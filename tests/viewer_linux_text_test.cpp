// QXS and QXB on Linux text (DEVIO_TEXT): line ends, tabs, UTF-8, the
// column offset and cut, Find and Print, by the character as shown.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "devio/headless/headless.h"
#include "devio/screen.h"
#include "tests/support.h"
#include "tests/viewer_support.h"
#include "viewer/viewer.h"

namespace {

using namespace viewer_testing;
using devio::Headless;
using devio::Show;
using Snapshot = Headless::Snapshot;

// A setting of the environment for as long as it lives; unset for null.
struct Setting {
  Setting(const char* name, const char* value) : name_(name) {
    if (value != nullptr) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~Setting() { unsetenv(name_); }
  Setting(const Setting&) = delete;
  Setting& operator=(const Setting&) = delete;

 private:
  const char* name_;
};

struct TextSetting : Setting {
  explicit TextSetting(const char* value) : Setting("DEVIO_TEXT", value) {}
};

class LinuxTextTest : public ViewerFiles {
 protected:
  // What viewer `v` prints of `path` after the keys `moves`: P, E, then
  // `width`.
  std::string printed(const Viewer& v, const std::string& path, const std::vector<std::string>& moves,
                      const std::string& width) {
    const std::string out = (dir_ / "printer.out").string();
    std::remove(out.c_str());
    testing_support::PrinterFile printer(out);
    Headless h;
    for (const auto& k : moves) h.key(k);
    h.keys("p").line("E").line(width);
    h.run(v.program, {path});
    return testing_support::read_bytes(out);
  }
};

Snapshot first_page(const Headless& h) { return h.snapshots(Show::waiting).back(); }

// Rows 2 to n + 1 of a page.
std::vector<std::string> rows(const Snapshot& page, std::size_t n) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(page.line(static_cast<int>(i) + 2));
  return out;
}

// Screen rows as codes of code page 437: 0x82 is e acute, 0xFE the stand-in
// square (and what a character of its own reads as).
TEST_F(LinuxTextTest, ViewedLines) {
  const std::string right = devio::key::right;
  struct Case {
    const char* what;
    const char* setting;
    std::string bytes;
    std::vector<std::string> keys;
    std::vector<std::string> shown;
  };
  const std::vector<Case> cases = {
      // A tab at each column 1 to 9 moves on to column 9, the one at 9 to 17.
      {"tab at column 1", "linux", "\ty\n", {}, {"        y"}},
      {"tab at column 2", "linux", "1\ty\n", {}, {"1       y"}},
      {"tab at column 3", "linux", "12\ty\n", {}, {"12      y"}},
      {"tab at column 4", "linux", "123\ty\n", {}, {"123     y"}},
      {"tab at column 5", "linux", "1234\ty\n", {}, {"1234    y"}},
      {"tab at column 6", "linux", "12345\ty\n", {}, {"12345   y"}},
      {"tab at column 7", "linux", "123456\ty\n", {}, {"123456  y"}},
      {"tab at column 8", "linux", "1234567\ty\n", {}, {"1234567 y"}},
      {"tab at column 9", "linux", "12345678\ty\n", {}, {"12345678        y"}},
      {"two tabs", "linux", "a\t\tb\n", {}, {"a               b"}},
      {"tabs from column offset 5", "linux", "ab\tcd\n", {"4", right}, {"    cd"}},
      {"tab after a two-byte character", "linux", "\xC3\xA9\tx\n", {}, {"\x82       x"}},
      {"tab after a character code page 437 lacks", "linux", "\xE6\x97\xA5\tx\n", {}, {"\xFE       x"}},
      {"two-byte character", "linux", "caf\xC3\xA9\n", {}, {"caf\x82"}},
      {"three-byte character", "linux", "x \xE2\x89\xA4 y\n", {}, {"x \xF3 y"}},
      {"four-byte character, two columns wide", "linux", "a\xF0\x9F\x98\x80z\n", {}, {"a\xFE z"}},
      {"characters code page 437 lacks", "linux", "\xC5\x81\xC3\xB3\x64\xC5\xBA\n", {}, {"\xFE\xA2\x64\xFE"}},
      {"a character shown by a low code", "linux", "\xE2\x98\xBA!\n", {}, {"\x01!"}},
      // A line that is not UTF-8 shows its bytes; the next line is on its own.
      {"an invalid byte", "linux", "caf\xE9 \xC3\xA9\n\xC3\xA9\n", {}, {"caf\xE9 \xC3\xA9", "\x82"}},
      {"a sequence cut at the end of a line", "linux", "ab\xC3\n\xC3\xA9\n", {}, {"ab\xC3", "\x82"}},
      {"column offset counts characters", "linux", "\xC3\xA9\xC3\xA9" "abc\n", {"2", right}, {"abc"}},
      {"79 characters shown", "linux", std::string(40, 'x') + "\xE2\x94\x80" + std::string(60, 'y') + "\n", {},
       {std::string(40, 'x') + "\xC4" + std::string(38, 'y')}},
      {"CR LF ends a line too", "linux", "a\tb\r\nc\rd\n", {}, {"a       b", "c", "d"}},
      {"DOS under dos", "dos", "caf\xC3\xA9\tx\r\n", {}, {"caf\xC3\xA9\tx"}},
      // auto: the first line end, or UTF-8 in the first 64 KiB.
      {"auto: LF first", "auto", "a\tb\nc\r\nd", {}, {"a       b", "c", "d"}},
      {"auto: CR LF with UTF-8", "auto", "a\r\ncaf\xC3\xA9\tx\r\n", {}, {"a", "caf\x82    x"}},
      {"auto: CR LF in ASCII stays DOS", "auto", "a\tb\r\nc\nd\r\n", {}, {"a\tb", "c\nd"}},
      {"auto: CR LF not UTF-8 stays DOS", "auto", "caf\xE9\tx\r\n\xC3\xA9\r\n", {}, {"caf\xE9\tx", "\xC3\xA9"}},
  };
  for (const Viewer& v : both) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(v.name) + " " + c.what);
      TextSetting setting(c.setting);
      const std::string path = write("text.txt", c.bytes);
      Headless h;
      for (const auto& k : c.keys) h.key(k);
      h.run(v.program, {path});
      // The row after the last line is empty.
      std::vector<std::string> want = c.shown;
      want.push_back("");
      EXPECT_EQ(rows(first_page(h), want.size()), want);
    }
  }
}

// auto looks at the first 64 KiB only; a sequence that its end cuts counts.
TEST_F(LinuxTextTest, AutoLooksAtTheFirst64KiB) {
  std::string filler;
  for (int i = 0; i < 819; ++i) filler += std::string(78, 'a') + "\r\n";  // 65520 bytes
  struct Case {
    const char* what;
    std::string last;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"e acute cut by the end of the sample", std::string(15, 'x') + "\xC3\xA9", std::string(15, 'x') + "\x82"},
      {"e acute past the sample", std::string(16, 'x') + "\xC3\xA9", std::string(16, 'x') + "\xC3\xA9"},
  };
  TextSetting setting("auto");
  for (const Viewer& v : both) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(v.name) + " " + c.what);
      const std::string path = write("big.txt", filler + c.last + "\r\n");
      Headless h;
      h.key(devio::key::end);
      h.run(v.program, {path});
      EXPECT_EQ(first_page(h).line(24), c.shown);
    }
  }
}

// A DOS file under auto is still read by the LF rule when DEVIO_LINE_END=lf
// asks for it: its lone LF ends a line, its tab stays a byte.
TEST_F(LinuxTextTest, LineEndSettingHoldsForAFileAutoFindsDos) {
  const std::string progress = "  Determining number of lines in file :";
  struct Case {
    const char* text;
    const char* line_end;
    std::vector<std::string> shown;
  };
  const std::vector<Case> cases = {
      {"auto", "lf", {"a\tb", "c", "d", "e"}},
      {"auto", nullptr, {"a\tb", "c\nd", "e"}},
      {"dos", "lf", {"a\tb", "c", "d", "e"}},
      {"linux", nullptr, {"a       b", "c", "d", "e"}},
  };
  const std::string path = write("dos.txt", "a\tb\r\nc\nd\r\ne\r\n");
  for (const Viewer& v : both) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(v.name) + " DEVIO_TEXT=" + c.text + " DEVIO_LINE_END=" +
                   (c.line_end != nullptr ? c.line_end : "(unset)"));
      TextSetting text(c.text);
      Setting line_end("DEVIO_LINE_END", c.line_end);
      Headless h;
      h.keep_frames();
      h.run(v.program, {path});
      std::string counted;
      for (const auto& f : h.frames(Show::update))
        if (f.line(1).rfind(progress, 0) == 0) counted = f.line(1);
      EXPECT_EQ(counted, progress + " " + std::to_string(c.shown.size()));
      std::vector<std::string> want = c.shown;
      want.push_back("");
      EXPECT_EQ(rows(first_page(h), want.size()), want);
    }
  }
}

// A menu in UTF-8: accented capitals (AE too, which the DOS case rule
// leaves alone), characters code page 437 lacks (the
// euro sign, L stroke, z acute), a tab, and one line in Latin-1.
const std::string menu =
    "Menu du jour\n"
    "CAF\xC3\x89 NOIR\t2,50 \xE2\x82\xAC\n"
    "le caf\xC3\xA9 cr\xC3\xA8me\n"
    "\xC5\x81\xC3\xB3\x64\xC5\xBA caf\xC3\xA9\n"
    "Latin-1 caf\xE9\n"
    "fin\n"
    "\xC3\x86ON\n";

// Rows 2 to `last` whose first character is in the bar colours.
std::vector<int> highlighted(const Snapshot& page, int last = 8) {
  std::vector<int> out;
  for (int row = 2; row <= last; ++row)
    if (page.colour(row, 1) == bar_colour) out.push_back(row);
  return out;
}

TEST_F(LinuxTextTest, FindComparesTheCharactersAsShown) {
  struct Case {
    const char* what;
    std::string typed;  // code page 437, as the console gives it
    std::vector<int> rows;
  };
  const std::vector<Case> cases = {
      {"e acute finds both cases", "caf\x82", {3, 4, 5}},
      {"capitals typed", "CAF\x90 NOIR", {3}},
      {"the blanks of a tab", "noir       2", {3}},
      // The square typed is a character of its own, not what shows for
      // the characters that cannot be shown.
      {"the stand-in", "\xFE", {}},
      {"a byte of the line that is not UTF-8", "caf\xE9", {6}},
      {"the bytes of a UTF-8 character are not its character", "\xC3\xA9", {}},
      {"small ae finds the capital", "\x91on", {8}},
  };
  TextSetting setting("linux");
  const std::string path = write("menu.txt", menu);
  for (const Viewer& v : both) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(v.name) + " " + c.what);
      Headless h;
      h.keys("f").line(c.typed);
      h.run(v.program, {path});
      const Snapshot page = first_page(h);
      EXPECT_EQ(page.line(3), "CAF\x90 NOIR       2,50 \xFE");
      EXPECT_EQ(page.line(4), "le caf\x82 cr\x8Ame");
      EXPECT_EQ(page.line(5), "\xFE\xA2\x64\xFE caf\x82");
      EXPECT_EQ(page.line(6), "Latin-1 caf\xE9");
      EXPECT_EQ(page.line(8), "\x92ON");
      EXPECT_EQ(highlighted(page), c.rows);
      EXPECT_EQ(h.find("  Not found!") != nullptr, c.rows.empty());
    }
  }
}

TEST_F(LinuxTextTest, NextGoesFromFoundLineToFoundLine) {
  // Lines 2, 3 and 4 hold it: Find, two Nexts, and the third finds no more.
  TextSetting setting("linux");
  const std::string path = write("menu.txt", menu);
  for (const Viewer& v : both) {
    for (int nexts : {2, 3}) {
      SCOPED_TRACE(std::string(v.name) + " " + std::to_string(nexts) + " Nexts");
      Headless h;
      h.keys("f").line("CAF\x82");
      for (int i = 0; i < nexts; ++i) h.keys("n");
      h.run(v.program, {path});
      EXPECT_EQ(h.find("  Not found!") != nullptr, nexts == 3);
    }
  }
}

TEST_F(LinuxTextTest, PrintSendsTheFilesOwnBytes) {
  struct Case {
    const char* what;
    std::vector<std::string> keys;
    std::vector<std::string> pieces;
  };
  const std::vector<Case> cases = {
      {"from column 1",
       {},
       {"Menu du jour", "CAF\xC3\x89 NOIR   ", "le caf\xC3\xA9 cr\xC3\xA8m", "\xC5\x81\xC3\xB3\x64\xC5\xBA caf\xC3\xA9",
        "Latin-1 caf\xE9", "fin", "\xC3\x86ON"}},
      {"from column 6",
       {"5", devio::key::right},
       {"du jour", "NOIR       2", "f\xC3\xA9 cr\xC3\xA8me", "caf\xC3\xA9", "-1 caf\xE9", "", ""}},
  };
  TextSetting setting("linux");
  const std::string path = write("menu.txt", menu);
  for (const Viewer& v : both) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(v.name) + " " + c.what);
      std::string want;
      for (const auto& p : c.pieces) want += p + "\r\n";
      EXPECT_EQ(printed(v, path, c.keys, "12"), want + "\f\r\n");
    }
  }
}

// Print leaves the colour sequences and overstrikes out and counts columns:
// a wide character that the width cuts is a blank.
TEST_F(LinuxTextTest, PrintLeavesTheSequencesOutAndCountsColumns) {
  TextSetting setting("linux");
  const std::string path = write("log.txt", "\x1b[33mcommit\x1b[m N\bNA\bA _\bx \xE6\x97\xA5\xE6\x9C\xAC\n");
  for (const Viewer& v : both) {
    SCOPED_TRACE(v.name);
    EXPECT_EQ(printed(v, path, {}, "14"), "commit NA x \xE6\x97\xA5\r\n\f\r\n");
    EXPECT_EQ(printed(v, path, {}, "13"), "commit NA x  \r\n\f\r\n");
  }
}

// The printer's 80 columns count characters too: 80 of two bytes each are a
// full printer line, so the viewer's line end follows an empty one.
TEST_F(LinuxTextTest, PrinterLineWidthCountsCharacters) {
  std::string e79, e80;
  for (int i = 0; i < 79; ++i) e79 += "\xC3\xA9";
  e80 = e79 + "\xC3\xA9";
  TextSetting setting("linux");
  const std::string path = write("wide.txt", e79 + "\n" + e80 + "\n");
  for (const Viewer& v : both) {
    SCOPED_TRACE(v.name);
    EXPECT_EQ(printed(v, path, {}, "100"), e79 + "\r\n" + e80 + "\r\n\r\n\f\r\n");
  }
}

// A line that is not UTF-8 goes to the printer byte for byte, each byte a
// column, bytes of 80 to BF too, which in UTF-8 would end a sequence and
// take no column. In the same file a UTF-8 line counts its characters.
TEST_F(LinuxTextTest, PrintCountsTheBytesOfALineThatIsNotUtf8) {
  // Latin-1: e acute, e grave, the guillemets, the degree and the pound sign.
  const std::string pattern = "caf\xE9 cr\xE8me \xAB" "10\xB0\xBB \xA3";
  auto latin1 = [&](std::size_t n) {
    std::string s;
    while (s.size() < n) s += pattern;
    return s.substr(0, n);
  };
  auto e_acute = [](std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += "\xC3\xA9";
    return s;
  };
  const std::string l79 = latin1(79), l80 = latin1(80), l120 = latin1(120), u100 = e_acute(100);
  struct Case {
    const char* what;
    std::vector<std::string> keys;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"from column 1", {},
       "caf\xE9 cr\xE8me\r\n" + l79 + "\r\n" + l80 + "\r\n\r\n" + l120.substr(0, 80) + "\r\n" +
           l120.substr(80, 20) + "\r\n" + e_acute(80) + "\r\n" + e_acute(20) + "\r\n\f\r\n"},
      {"from column 6", {"5", devio::key::right},
       "cr\xE8me\r\n" + l79.substr(5) + "\r\n" + l80.substr(5) + "\r\n" + l120.substr(5, 80) + "\r\n" +
           l120.substr(85, 20) + "\r\n" + e_acute(80) + "\r\n" + e_acute(15) + "\r\n\f\r\n"},
  };
  TextSetting setting("linux");
  const std::string path =
      write("latin1.txt", "caf\xE9 cr\xE8me\n" + l79 + "\n" + l80 + "\n" + l120 + "\n" + u100 + "\n");
  for (const Viewer& v : both) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(v.name) + " " + c.what);
      EXPECT_EQ(printed(v, path, c.keys, "100"), c.bytes);
    }
  }
}

// Every character as a terminal shows it, with the colours the file's
// sequences and overstrikes give it on the window (white on blue); the
// expected cells are written out as the user sees them.
TEST_F(LinuxTextTest, ShownCellsAndTheirColours) {
  using devio::Colour;
  const Colour window = text_colour;
  struct At {
    int col;
    Colour colour;
  };
  struct Case {
    const char* what;
    std::string bytes;
    std::string shown;  // row 2 in UTF-8, trailing blanks removed
    std::vector<At> colours;
    std::vector<std::string> keys = {};
  };
  const std::string x78(78, 'x');
  const std::vector<Case> cases = {
      {"Cyrillic, Greek, a dash", "Привет, мир — καλημέρα κόσμε", "Привет, мир — καλημέρα κόσμε", {{1, window}}},
      {"quotes, euro, ellipsis", "“yes” — €5 …", "“yes” — €5 …", {}},
      {"CJK at the start", "日本語 x", "日本語 x", {}},
      {"CJK across the 79th column", x78 + "日本", x78, {}},
      {"CJK just inside it", std::string(77, 'x') + "日本", std::string(77, 'x') + "日", {}},
      {"CJK cut by the column offset", "日本語", " 本語", {}, {devio::key::right}},
      {"a combining accent", "cafe\u0301!", "cafe\u0301!", {}},
      {"a byte-order mark", "\uFEFFhello", "hello", {}},
      {"zero-width space and joiner", "a\u200Bb\u200Dc", "abc", {}},
      {"a C1 control and a direction change", "a\u0085b\u202Ec", "a■b■c", {}},
      {"a private-use character", "a\uE000b", "a■b", {}},
      {"red", "\x1b[31mred\x1b[m plain", "red plain", {{1, Colour::of(4, 1)}, {3, Colour::of(4, 1)}, {4, window}}},
      {"green, yellow, magenta, cyan, white, black",
       "\x1b[32mg\x1b[33my\x1b[35mm\x1b[36mc\x1b[37mw\x1b[30mk",
       "gymcwk",
       {{1, Colour::of(2, 1)}, {2, Colour::of(6, 1)}, {3, Colour::of(5, 1)}, {4, Colour::of(3, 1)},
        {5, Colour::of(7, 1)}, {6, Colour::of(0, 1)}}},
      {"blue on the blue window shows bright", "\x1b[34mblue", "blue", {{1, Colour::of(9, 1)}}},
      {"bright foregrounds", "\x1b[91mr\x1b[97mw", "rw", {{1, Colour::of(12, 1)}, {2, Colour::of(15, 1)}}},
      {"backgrounds, bright ones dark", "\x1b[42mg\x1b[103my\x1b[49md",
       "gyd", {{1, Colour::of(15, 2)}, {2, Colour::of(15, 6)}, {3, window}}},
      {"39 back to the window's", "\x1b[31ma\x1b[39mb", "ab", {{2, window}}},
      {"bold alone is yellow, bold red is light red", "\x1b[1mb\x1b[31mr\x1b[22mn",
       "brn", {{1, Colour::of(14, 1)}, {2, Colour::of(12, 1)}, {3, Colour::of(4, 1)}}},
      {"underline is light cyan", "\x1b[4mu\x1b[24mn", "un", {{1, Colour::of(11, 1)}, {2, window}}},
      {"reverse", "\x1b[7mr\x1b[27mn", "rn", {{1, Colour::of(1, 7)}, {2, window}}},
      // Pure red is nearest the PC's red; pure blue the PC's blue, so bright here.
      {"256 colours", "\x1b[38;5;196mr\x1b[38;5;21mb", "rb", {{1, Colour::of(4, 1)}, {2, Colour::of(9, 1)}}},
      {"RGB", "\x1b[38;2;0;170;0mg", "g", {{1, Colour::of(2, 1)}}},
      {"git's commit line", "\x1b[33mcommit 9f3c\x1b[m", "commit 9f3c", {{1, Colour::of(6, 1)}, {11, Colour::of(6, 1)}}},
      {"grep's match", "a \x1b[01;31m\x1b[Kfoo\x1b[m\x1b[K b", "a foo b", {{3, Colour::of(12, 1)}, {6, window}}},
      {"bold overstrike", "N\bNA\bAM\bME\bE", "NAME", {{1, Colour::of(14, 1)}, {4, Colour::of(14, 1)}}},
      {"underline overstrike", "_\bf_\bi_\bl_\be x", "file x", {{1, Colour::of(11, 1)}, {6, window}}},
      {"both", "_\bb\bb", "b", {{1, Colour::of(14, 1)}}},
      {"another escape shows, the first as ~", "\x1b(B\x1b[K\x1b)0", "~(B←)0", {}},
  };
  TextSetting setting("linux");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = write("shown.txt", c.bytes + "\n");
    Headless h;
    for (const auto& k : c.keys) h.key(k);
    h.run(viewer::qxb, {path});
    const Snapshot page = first_page(h);
    EXPECT_EQ(page.shown(2), c.shown);
    for (const At& at : c.colours) EXPECT_EQ(page.colour(2, at.col), at.colour) << "column " << at.col;
  }
}

// The cells of a wide character and of one with an accent, as the screen
// model holds them.
TEST_F(LinuxTextTest, WideAndCombiningCells) {
  TextSetting setting("linux");
  const std::string path = write("cells.txt", "日e\u0301\n" + std::string(78, 'x') + "日\n");
  Headless h;
  h.run(viewer::qxs, {path});
  const Snapshot page = first_page(h);
  const devio::Cell& left = page.screen.at(2, 1);
  EXPECT_EQ(left.unicode, U'日');
  EXPECT_EQ(left.half, devio::Half::left);
  EXPECT_EQ(page.screen.at(2, 2).half, devio::Half::right);
  const devio::Cell& e = page.screen.at(2, 3);
  EXPECT_EQ(e.code, 'e');
  EXPECT_EQ(e.marks[0], U'\u0301');
  EXPECT_EQ(page.screen.at(2, 4).code, ' ');
  // The 79th column is left blank: the wide character does not fit.
  EXPECT_EQ(page.screen.at(3, 79).code, ' ');
  EXPECT_EQ(page.screen.at(3, 79).half, devio::Half::whole);
  EXPECT_EQ(page.screen.at(3, 79).colour, text_colour);
}

// A found line keeps the bar's colours over the colours of its own; the
// others keep theirs.
TEST_F(LinuxTextTest, AFoundLineIsInTheBarsColoursOverItsOwn) {
  TextSetting setting("linux");
  const std::string path = write("log.txt", "\x1b[33mcommit 1\x1b[m\n\x1b[31mred \x1b[42mline\x1b[m\n");
  Headless h;
  h.keys("f").line("RED LINE");
  h.run(viewer::qxb, {path});
  const Snapshot page = first_page(h);
  EXPECT_EQ(page.shown(3), "red line");
  for (int col : {1, 5, 8}) EXPECT_EQ(page.colour(3, col), bar_colour) << col;
  EXPECT_EQ(page.colour(2, 1), devio::Colour::of(6, 1));
}

// The search prompt as it stood when Enter was pressed.
Snapshot last_prompt(const Headless& h) {
  Snapshot prompt = h.snapshots(Show::waiting).front();
  for (const Snapshot& s : h.snapshots(Show::waiting))
    if (s.line(1).starts_with("Enter Search String :")) prompt = s;
  return prompt;
}

// A Find of `typed`, as a UTF-8 terminal sends it: the prompt as it stood
// at Enter (row 1, as shown), the rows 2 to `last` found, "Not found!" when
// none.
void expect_find(const Viewer& v, const std::string& path, const char* typed, const std::string& prompt,
                 const std::vector<int>& rows, int last) {
  SCOPED_TRACE(std::string(v.name) + " " + typed);
  Headless h;
  h.keys("f").typed(typed).key(devio::key::enter);
  h.run(v.program, {path});
  EXPECT_EQ(last_prompt(h).shown(1), prompt);
  EXPECT_EQ(highlighted(first_page(h), last), rows);
  EXPECT_EQ(h.find("  Not found!") != nullptr, rows.empty());
}

// Find by Unicode's case folding, typed as a UTF-8 terminal sends it.
TEST_F(LinuxTextTest, FindFoldsUnicodeCase) {
  const std::string text =
      "привет\n"
      "ПРИВЕТ, мир\n"
      "ΚΌΣΜΕ\n"
      "Øresund\n"
      "日本語\n"
      "p\x1b[1mr\x1b[mivet N\bNO\bO\n"
      "the end\n"
      "300 \u212A\n"      // the Kelvin sign, which folds to k
      "caf\xE9 Latin-1\n";  // not UTF-8: its E9 shows as code page 437's capital theta
  struct Case {
    const char* typed;
    std::vector<int> rows;
    std::string prompt;  // row 1 of the last frame before the scan, as shown
  };
  const std::vector<Case> cases = {
      {"привет", {2, 3}, "Enter Search String : привет"},
      {"МИР", {3}, "Enter Search String : МИР"},  // only in small letters there
      {"κόσμε", {4}, "Enter Search String : κόσμε"},
      {"ø", {5}, "Enter Search String : ø"},
      {"日本", {6}, "Enter Search String : 日本"},
      {"rivet no", {7}, "Enter Search String : rivet no"},  // past the sequence and the overstrikes
      {"λ", {}, "Enter Search String : λ"},
      {"k", {9}, "Enter Search String : k"},
      {"θ", {10}, "Enter Search String : θ"},
  };
  TextSetting setting("linux");
  const std::string path = write("words.txt", text);
  for (const Viewer& v : both) {
    for (const Case& c : cases) expect_find(v, path, c.typed, c.prompt, c.rows, 10);
  }
}

// Under the DOS rules the line editor holds code page 437: a character it
// lacks enters as the square, on the prompt and in the search.
TEST_F(LinuxTextTest, UnderDosATypedCharacterCodePage437LacksIsTheSquare) {
  const std::string path = write("dos.txt", "the nave\r\nNAIVE\r\na \xFE here\r\n");
  struct Case {
    const char* typed;
    std::string prompt;
    std::vector<int> rows;
  };
  const std::vector<Case> cases = {
      {"NAÏVE", "Enter Search String : NA■VE", {}},
      {"λ", "Enter Search String : ■", {4}},
  };
  for (const Viewer& v : both) {
    for (const Case& c : cases) expect_find(v, path, c.typed, c.prompt, c.rows, 4);
  }
}

// In Linux text a Ctrl-Z is a character of its line and the text goes on;
// the DOS rule ends the text there.
TEST_F(LinuxTextTest, CtrlZEndsOnlyDosText) {
  struct Case {
    const char* setting;
    std::string bytes;
    std::vector<std::string> shown;
  };
  const std::vector<Case> cases = {
      {"linux", "one\nt\x1Awo\nthree\n", {"one", "t\x1Awo", "three", ""}},
      {"auto", "one\nt\x1Awo\nthree\n", {"one", "t\x1Awo", "three", ""}},
      {"dos", "one\r\nt\x1Awo\r\nthree\r\n", {"one", "t", ""}},
  };
  for (const Viewer& v : both) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(v.name) + " " + c.setting);
      TextSetting setting(c.setting);
      const std::string path = write("z.txt", c.bytes);
      Headless h;
      h.key(devio::key::end);
      h.run(v.program, {path});
      EXPECT_EQ(rows(first_page(h), c.shown.size()), c.shown);
      EXPECT_EQ(rows(h.snapshots(Show::waiting).back(), c.shown.size()), c.shown) << "End: the same page";
    }
  }
}

// With no setting at all, a file that "auto" would read as Linux text leaves
// a hint for the end of the run; any setting keeps it quiet.
TEST_F(LinuxTextTest, TheHintWhenTheDosRuleMeetsALinuxFile) {
  struct Case {
    const char* setting;  // null: unset
    std::string bytes;
    bool hinted;
  };
  const std::vector<Case> cases = {
      {nullptr, "a\nb\n", true},
      {nullptr, "caf\xC3\xA9\r\n", true},  // UTF-8 with CR LF: auto reads it as Linux text
      {nullptr, "a\r\nb\r\n", false},
      {"", "a\nb\n", true},
      {"dos", "a\nb\n", false},
      {"auto", "a\nb\n", false},
      {"linux", "a\nb\n", false},
      {"DOS?", "a\nb\n", false},
  };
  for (const Viewer& v : both) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(v.name) + " " + (c.setting ? c.setting : "unset") + " " + c.bytes);
      TextSetting setting(c.setting);
      const std::string path = write("notes.txt", c.bytes);
      Headless h;
      h.run(v.program, {path});
      EXPECT_EQ(h.hinted(), c.hinted ? path + " looks like Linux text; DEVIO_TEXT=auto shows it as such" : "");
    }
  }
}

}  // namespace

