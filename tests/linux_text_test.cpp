// Linux text: telling it from DOS text by a file's first bytes, and how
// its lines show, fold for Find and go to the printer.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "devio/text/linux_text.h"

namespace {

using devio::CharKind;
using devio::Pen;
using devio::PenColours;
using devio::ShownChar;
using devio::ShownLine;

// The cases set an order of evidence. UTF-8 beyond ASCII makes the sample Linux text even where
// its lines end with CR LF, and a byte that cannot be UTF-8 turns these samples down, none of
// which has a lone LF. With ASCII alone the first line end decides: "a\nb\r\n" is Linux text,
// "a\r\nb\nc" is not. A sample with neither is taken as DOS text.
TEST(LinuxText, TheSampleDecides) {
  struct Case {
    const char* what;
    std::string sample;
    bool linux_text;
  };
  // A sequence cut by the sample's end counts as UTF-8 while some further byte could still finish
  // it. E0 alone passes, since A0 to BF may follow it; E0 80 is already overlong, and F5 starts no
  // sequence. In "\xC3" "A" the literal is split because a hex escape takes in as many hex digits
  // as follow it, the A included.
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

// ---------------------------------------------------------------------------
// How a line shows
// ---------------------------------------------------------------------------

// One shown character as the test expects it.
struct Want {
  // The code point to be shown, after decoding: for a line that is not UTF-8 it is the Unicode
  // character code page 437 gives the byte.
  char32_t c;
  CharKind kind = CharKind::narrow;
  Pen pen = {};
  // The combining marks in the order they show, without the zeros that stand in a ShownChar's
  // unused places; `seen` drops those before the two are compared.
  std::u32string marks = U"";
};

// The characters of `chars`, each of `kind` in `pen`.
std::vector<Want> run(std::u32string_view chars, CharKind kind = CharKind::narrow, Pen pen = {}) {
  // One Want per code point, without marks. Text with combining marks has to be spelled out as
  // Want values, or a mark would be expected as a character of its own.
  std::vector<Want> out;
  for (char32_t c : chars) out.push_back({c, kind, pen});
  return out;
}

// Puts runs of different kinds or pens one after another, in the order given, to make the
// characters of one whole line.
std::vector<Want> join(std::initializer_list<std::vector<Want>> parts) {
  std::vector<Want> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The switch has no default, so a compiler that warns of unhandled enumerators can point here when
// a kind is added. A value outside the enumeration falls through to "?".
const char* kind_name(CharKind k) {
  switch (k) {
    case CharKind::narrow: return "narrow";
    case CharKind::wide: return "wide";
    case CharKind::mark: return "mark";
    case CharKind::hidden: return "hidden";
    case CharKind::unshown: return "unshown";
  }
  return "?";
}

// At least four hex digits, more when needed: U+0041, U+1F600. The longest result, "U+" with eight
// digits and the closing zero, takes 11 of the 16 bytes.
std::string code(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

// The colours go in as plain numbers, so a pen that leaves a colour unset shows whatever number
// Pen uses for that, and differs from one set to black (0).
std::string pen_text(Pen p) {
  std::string s = "fg " + std::to_string(p.fg) + " bg " + std::to_string(p.bg);
  if (p.bold) s += " bold";
  if (p.underline) s += " underline";
  if (p.reverse) s += " reverse";
  return s;
}

// Both sides of a comparison go through this one format, so equal text means equal character,
// kind, pen and marks, and a failure prints something readable. The byte place and size are not
// part of it; EachCharacterKnowsItsBytes compares those.
std::string seen(char32_t c, CharKind kind, Pen pen, std::u32string_view marks) {
  std::string s = code(c) + " " + kind_name(kind) + " " + pen_text(pen);
  for (char32_t m : marks) s += " +" + code(m);
  return s;
}

// For what the library returned. A zero among the marks is an empty place and is passed over, so a
// character without marks gives the same text as a Want with an empty string.
std::vector<std::string> seen(const std::vector<ShownChar>& chars) {
  std::vector<std::string> out;
  for (const ShownChar& c : chars) {
    std::u32string marks;
    for (char32_t m : c.marks)
      if (m != 0) marks += m;
    out.push_back(seen(c.c, c.kind, c.pen, marks));
  }
  return out;
}

// For what a test expects. Callers that pass a braced list write std::vector<Want> out in full, so
// that this overload is chosen and not the one for ShownChar.
std::vector<std::string> seen(const std::vector<Want>& chars) {
  std::vector<std::string> out;
  for (const Want& w : chars) out.push_back(seen(w.c, w.kind, w.pen, w.marks));
  return out;
}

// Starts from a new ShownLine on each call, so nothing left from an earlier line can hide here;
// ShapingAgainStartsAfresh reuses one on purpose. Callers pass temporaries and look at the result
// later, so what they look at must not refer back into `line`.
ShownLine shaped(std::string_view line) {
  ShownLine out;
  devio::shape_linux_line(line, out);
  return out;
}

constexpr CharKind narrow = CharKind::narrow;
constexpr CharKind wide = CharKind::wide;
constexpr CharKind unshown = CharKind::unshown;
// The members not named keep Pen's own defaults, so this is bold with no colour chosen.
constexpr Pen bold{.bold = true};
constexpr Pen underlined{.underline = true};

struct ShapeCase {
  const char* what;
  std::string line;
  std::vector<Want> chars;
  // Screen columns, not characters: a wide character counts two and a mark none, so "日本語!" has 4
  // characters and 7 columns.
  std::size_t columns;
  // False where the line holds a byte that is not UTF-8 and was read as code page 437 throughout.
  bool utf8 = true;
};

// The characters, the column count and the UTF-8 flag are checked apart, since a wrong width can
// leave the characters right. EXPECT is used, so one failing case does not keep the rest from
// running.
void check_shapes(const std::vector<ShapeCase>& cases) {
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.what);
    const ShownLine got = shaped(c.line);
    EXPECT_EQ(seen(got.chars), seen(c.chars));
    EXPECT_EQ(got.columns, c.columns);
    EXPECT_EQ(got.utf8, c.utf8);
  }
}

// A character keeps at most two marks; a third is dropped without taking a column. One bad byte
// changes how the whole line is read: in "\xC3\xA9 \xE9" the first two bytes would be a valid é,
// but the lone E9 makes the line code page 437, so they show as two characters and the line has 4
// columns.
TEST(LinuxLine, EveryCharacterByItsWidth) {
  check_shapes({
      {"Cyrillic", "Привет, мир", run(U"Привет, мир"), 11},
      {"Greek", "καλημέρα κόσμε", run(U"καλημέρα κόσμε"), 14},
      {"curly quotes", "“yes”", run(U"“yes”"), 5},
      {"em dash, euro sign, ellipsis", "a—5 €…", run(U"a—5 €…"), 6},
      {"CJK at the start, two columns each", "日本語!", join({run(U"日本語", wide), run(U"!")}), 7},
      {"a combining mark rides on the letter", "e\u0301x", {{U'e', narrow, {}, U"\u0301"}, {U'x'}}, 2},
      {"a third mark is dropped", "e\u0301\u0302\u0303", {{U'e', narrow, {}, U"\u0301\u0302"}}, 1},
      {"a mark that starts the line rides on a blank", "\u0301x", {{U' ', narrow, {}, U"\u0301"}, {U'x'}}, 2},
      {"a mark rides across a colour sequence", "e\x1b[31m\u0301x",
       {{U'e', narrow, {}, U"\u0301"}, {U'x', narrow, {.fg = 4}}}, 2},
      {"a byte order mark is left out", "\uFEFFab", run(U"ab"), 2},
      {"a zero width space is left out", "a\u200Bb", run(U"ab"), 2},
      {"a zero width joiner is left out", "a\u200Db", run(U"ab"), 2},
      {"a C1 control is unshown", "a\u0085b", {{U'a'}, {U'\u0085', unshown}, {U'b'}}, 3},
      {"a bidirectional override is unshown", "\u202Eab", {{U'\u202E', unshown}, {U'a'}, {U'b'}}, 3},
      {"a private-use character is unshown", "\uE000!", {{U'\uE000', unshown}, {U'!'}}, 2},
      {"C0 controls are their own codes", "\x01\x7f", run(U"\x01\x7f"), 2},
      // One byte a character, those above 0x7F as code page 437 has them.
      {"not UTF-8: code page 437", "\xC3\xA9 \xE9", run(U"├⌐ Θ"), 4, false},
      {"not UTF-8: colours still apply", "\x82\x1b[1mt", {{U'é'}, {U't', narrow, bold}}, 2, false},
  });
}

// Two forms are taken out of the line: ESC [ numbers m, which sets the pen, and ESC [ K with
// nothing or 0 before the K, which has no effect on what shows. Other sequences stay as
// characters, one column each: ESC [ 1 ; 2 H and x make 7. The pen carries on to later characters,
// so 22 ends the bold but leaves the underline on.
TEST(LinuxLine, ColourSequencesTakeNoColumn) {
  check_shapes({
      {"git log", "\x1b[33mcommit abc\x1b[m", run(U"commit abc", narrow, {.fg = 6}), 10},
      {"git log, then uncoloured", "\x1b[33mcommit\x1b[m (x)",
       join({run(U"commit", narrow, {.fg = 6}), run(U" (x)")}), 10},
      {"grep's match and erases", "\x1b[01;31m\x1b[Kfoo\x1b[m\x1b[K:bar",
       join({run(U"foo", narrow, {.fg = 4, .bold = true}), run(U":bar")}), 7},
      {"the pen holds until changed", "a\x1b[1mb\x1b[4mc\x1b[22md",
       {{U'a'}, {U'b', narrow, bold}, {U'c', narrow, {.bold = true, .underline = true}}, {U'd', narrow, underlined}},
       4},
      {"erase with 0", "a\x1b[0Kb", run(U"ab"), 2},
      // Any other ESC is a character, and so is what follows it.
      {"cursor movement", "\x1b[1;2Hx", run(U"\x1b[1;2Hx"), 7},
      {"erase to the line's start", "\x1b[1Kx", run(U"\x1b[1Kx"), 5},
      {"ESC without [", "\x1b" "c", run(U"\x1b" U"c"), 2},
      {"a colon in the numbers", "\x1b[38:5:1mx", run(U"\x1b[38:5:1mx"), 10},
      {"ESC at the end", "a\x1b", run(U"a\x1b"), 2},
      {"unfinished sequence", "a\x1b[12", run(U"a\x1b[12"), 5},
  });
}

// A pair X BS X becomes one bold X, and _ BS X an underlined X; a further BS X adds bold, as in
// "_\bx\bx". The same character must stand on both sides, with nothing between but the BS, or two
// of them for a wide character. Where the pair does not match, the BS stays as a character with a
// column of its own: "a\bb" takes 3.
TEST(LinuxLine, OverstrikesShowOnce) {
  check_shapes({
      {"man's bold", "N\bNA\bAM\bME\bE", run(U"NAME", narrow, bold), 4},
      {"man's underline", "_\bf_\bi_\bl_\be", run(U"file", narrow, underlined), 4},
      {"bold and underlined", "_\bx\bx", {{U'x', narrow, {.bold = true, .underline = true}}}, 1},
      {"in a colour", "\x1b[32mN\bN", {{U'N', narrow, {.fg = 2, .bold = true}}}, 1},
      {"a hyphen of three bytes", "‐\b‐", {{U'‐', narrow, bold}}, 1},
      {"an underlined wide character", "_\b日x", {{U'日', wide, underlined}, {U'x'}}, 3},
      {"a bold wide character, one BS a column", "日\b\b日x", {{U'日', wide, bold}, {U'x'}}, 3},
      {"a bold wide character, one BS", "日\b日", {{U'日', wide, bold}}, 2},
      {"a bold letter with its mark", "e\be\u0301", {{U'e', narrow, bold, U"\u0301"}}, 1},
      {"not UTF-8: code page 437 on both sides", "\xE9\b\xE9", {{U'Θ', narrow, bold}}, 1, false},
      // Any other BS is a character of its own.
      {"two different letters", "a\bb", run(U"a\bb"), 3},
      {"at the start", "\bx", run(U"\bx"), 2},
      {"at the end", "x\b", run(U"x\b"), 2},
      {"two in a row", "a\b\ba", run(U"a\b\ba"), 4},
      {"a colour sequence between", "N\x1b[1m\bN", {{U'N'}, {U'\b', narrow, bold}, {U'N', narrow, bold}}, 3},
      {"after a tab", "\t\bx", join({run(U"        "), run(U"\bx")}), 10},
      {"before a mark", "e\b\u0301", {{U'e'}, {U'\b', narrow, {}, U"\u0301"}}, 2},
  });
}

// Stops are 8 columns apart, counted in what shows and not in bytes. After "a" the tab gives 7
// blanks and b lands in column 9; after 日, two columns wide, it gives 6; after "N\bN", which shows
// as one letter, 7 again. At a stop already, as after "12345678", it gives a full 8. The blanks
// take the current pen.
TEST(LinuxLine, TabsMoveToTheNextStop) {
  check_shapes({
      {"from column 2", "a\tb", join({run(U"a"), run(U"       "), run(U"b")}), 9},
      {"from column 9", "12345678\tx", join({run(U"12345678"), run(U"        "), run(U"x")}), 17},
      {"after a wide character", "日\tx", join({run(U"日", wide), run(U"      "), run(U"x")}), 9},
      {"after a colour sequence", "ab\x1b[31m\tx",
       join({run(U"ab"), run(U"      ", narrow, {.fg = 4}), run(U"x", narrow, {.fg = 4})}), 9},
      {"in the background colour", "\x1b[44m\tx", run(U"        x", narrow, {.bg = 1}), 9},
      {"after an overstrike", "N\bN\tx", join({run(U"N", narrow, bold), run(U"       "), run(U"x")}), 9},
  });
}

// Each sequence sets the pen of the "x" after it.
TEST(LinuxLine, ColourSequenceCodes) {
  struct Case {
    const char* sequence;
    Pen pen;
  };
  // The PC numbers red as 4 and blue as 1, the reverse of ANSI, so 31 gives 4, 34 gives 1 and 33
  // (red and green) gives 6; the bright ones add 8. For the greys the nearest level counts: 235 is
  // 38, nearer 0 than 85, so black; 236 is 48, nearer 85, so 8; 244 is 128, 42 from 170 and 43
  // from 85, so 7.
  const std::vector<Case> cases = {
      {"\x1b[1m", bold},
      {"\x1b[1;22m", {}},
      {"\x1b[4m", underlined},
      {"\x1b[4;24m", {}},
      {"\x1b[7m", {.reverse = true}},
      {"\x1b[7;27m", {}},
      {"\x1b[1;4;7;31;42m\x1b[0m", {}},
      {"\x1b[1;4;7;31;42m\x1b[m", {}},
      {"\x1b[1;;4m", underlined},  // the empty number is a 0
      // ANSI's colours by name: black, red, green, yellow, blue, magenta,
      // cyan, white.
      {"\x1b[30m", {.fg = 0}},
      {"\x1b[31m", {.fg = 4}},
      {"\x1b[32m", {.fg = 2}},
      {"\x1b[33m", {.fg = 6}},
      {"\x1b[34m", {.fg = 1}},
      {"\x1b[35m", {.fg = 5}},
      {"\x1b[36m", {.fg = 3}},
      {"\x1b[37m", {.fg = 7}},
      {"\x1b[90m", {.fg = 8}},
      {"\x1b[91m", {.fg = 12}},
      {"\x1b[92m", {.fg = 10}},
      {"\x1b[93m", {.fg = 14}},
      {"\x1b[94m", {.fg = 9}},
      {"\x1b[95m", {.fg = 13}},
      {"\x1b[96m", {.fg = 11}},
      {"\x1b[97m", {.fg = 15}},
      {"\x1b[31;39m", {}},
      {"\x1b[40m", {.bg = 0}},
      {"\x1b[41m", {.bg = 4}},
      {"\x1b[42m", {.bg = 2}},
      {"\x1b[43m", {.bg = 6}},
      {"\x1b[44m", {.bg = 1}},
      {"\x1b[45m", {.bg = 5}},
      {"\x1b[46m", {.bg = 3}},
      {"\x1b[47m", {.bg = 7}},
      {"\x1b[100m", {.bg = 8}},
      {"\x1b[101m", {.bg = 12}},
      {"\x1b[102m", {.bg = 10}},
      {"\x1b[103m", {.bg = 14}},
      {"\x1b[104m", {.bg = 9}},
      {"\x1b[105m", {.bg = 13}},
      {"\x1b[106m", {.bg = 11}},
      {"\x1b[107m", {.bg = 15}},
      {"\x1b[41;49m", {}},
      {"\x1b[31;44;39m", {.bg = 1}},
      // 256 colours: the sixteen, the cube, the greys, each the nearest
      // of the PC's.
      {"\x1b[38;5;1m", {.fg = 4}},
      {"\x1b[38;5;3m", {.fg = 6}},
      {"\x1b[38;5;9m", {.fg = 12}},
      {"\x1b[38;5;12m", {.fg = 9}},
      {"\x1b[38;5;16m", {.fg = 0}},
      {"\x1b[38;5;21m", {.fg = 1}},      // 0000FF: 0000AA
      {"\x1b[38;5;46m", {.fg = 2}},      // 00FF00: 00AA00
      {"\x1b[38;5;117m", {.fg = 11}},    // 87D7FF: 55FFFF
      {"\x1b[38;5;196m", {.fg = 4}},     // FF0000: AA0000
      {"\x1b[38;5;207m", {.fg = 13}},    // FF5FFF: FF55FF
      {"\x1b[38;5;226m", {.fg = 14}},    // FFFF00: FFFF55
      {"\x1b[38;5;231m", {.fg = 15}},
      {"\x1b[38;5;232m", {.fg = 0}},     // 080808
      {"\x1b[38;5;235m", {.fg = 0}},     // 262626: 000000
      {"\x1b[38;5;236m", {.fg = 8}},     // 303030: 555555
      {"\x1b[38;5;243m", {.fg = 8}},     // 767676: 555555
      {"\x1b[38;5;240m", {.fg = 8}},     // 585858: 555555
      {"\x1b[38;5;244m", {.fg = 7}},     // 808080: AAAAAA
      {"\x1b[38;5;255m", {.fg = 15}},    // EEEEEE
      {"\x1b[48;5;4m", {.bg = 1}},
      {"\x1b[48;5;226m", {.bg = 14}},
      {"\x1b[38;2;200;100;0m", {.fg = 6}},    // AA5500
      {"\x1b[38;2;90;90;250m", {.fg = 9}},    // 5555FF
      {"\x1b[38;2;10;20;30m", {.fg = 0}},
      {"\x1b[38;2;255;255;255m", {.fg = 15}},
      {"\x1b[48;2;0;170;170m", {.bg = 3}},
      {"\x1b[38;5;21;1m", {.fg = 1, .bold = true}},
      {"\x1b[4;48;2;1;2;3;1m", {.bg = 0, .bold = true, .underline = true}},
      // Other numbers are ignored; a 38 or 48 without its colour ends the
      // sequence there.
      {"\x1b[3;5;1m", bold},
      {"\x1b[99999999999;1m", bold},
      {"\x1b[1;38;5m", bold},
      {"\x1b[38;1m", {}},
      {"\x1b[38;5;256;1m", {}},
      {"\x1b[48;2;1;2m", {}},
      {"\x1b[38;2;1;2;300;1m", {}},
      {"\x1b[4;38;9;1m", underlined},
  };
  for (const Case& c : cases) {
    // Leaves out the leading ESC, and PrintToString writes a second one as an escape, so the trace
    // cannot colour the terminal the test runs in.
    SCOPED_TRACE(testing::PrintToString(std::string(c.sequence).substr(1)));
    const ShownLine got = shaped(std::string(c.sequence) + "x");
    // Expecting the x alone also proves that the sequence left no character of its own behind,
    // even where its numbers were ignored.
    EXPECT_EQ(seen(got.chars), seen(std::vector<Want>{{U'x', narrow, c.pen}}));
  }
}

// Each shown character keeps where its bytes are in the line (marks
// included): the overstruck character is the second of the pair.
TEST(LinuxLine, EachCharacterKnowsItsBytes) {
  struct Case {
    const char* what;
    std::string line;
    // For each shown character, the offset of its first byte in the line and its length in bytes.
    std::vector<std::pair<unsigned, unsigned>> at_size;
  };
  // The length runs on over marks that follow directly, the dropped third one too: 1 + 2 + 2 + 2 =
  // 7 bytes. It is one unbroken stretch, so a mark behind a colour sequence, though shown on the
  // letter, is outside it. In "_\bx\bx" the last x, at byte 4, stands for the whole overstrike.
  const std::vector<Case> cases = {
      {"plain", "ab", {{0, 1}, {1, 1}}},
      {"two and three bytes", "é€", {{0, 2}, {2, 3}}},
      {"a letter and its mark", "e\u0301x", {{0, 3}, {3, 1}}},
      {"a mark at the start", "\u0301x", {{0, 2}, {2, 1}}},
      {"a dropped third mark still goes with it", "e\u0301\u0302\u0303x", {{0, 7}, {7, 1}}},
      {"a mark past a colour sequence stays out", "e\x1b[1m\u0301x", {{0, 1}, {7, 1}}},
      {"after a colour sequence", "\x1b[31mab", {{5, 1}, {6, 1}}},
      {"after a byte order mark", "\uFEFFa", {{3, 1}}},
      {"bold", "N\bN", {{2, 1}}},
      {"bold and underlined", "_\bx\bx", {{4, 1}}},
      {"a hyphen of three bytes", "‐\b‐", {{4, 3}}},
      {"not UTF-8", "\xE9\x1b[Ka", {{0, 1}, {4, 1}}},
      {"a tab's blanks hold no bytes", "\t", std::vector<std::pair<unsigned, unsigned>>(8, {0, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<unsigned, unsigned>> got;
    // The range is a member taken directly from the temporary ShownLine, which keeps that
    // temporary alive through the loop. A function returning a reference into it would not.
    for (const ShownChar& s : shaped(c.line).chars) got.emplace_back(s.at, s.size);
    EXPECT_EQ(got, c.at_size);
  }
}

// A plain ASCII line takes a short way; a tab, ESC, BS or byte above 0x7F
// at any place of an eight-byte word must turn it down.
TEST(LinuxLine, ControlsAreSeenAtEveryPlace) {
  // Twenty places reach each offset in an eight-byte word at least twice, in the first word and in
  // later ones.
  for (std::size_t at = 0; at < 20; ++at) {
    SCOPED_TRACE("at " + std::to_string(at));
    const std::string before(at, 'a');
    // Long enough that at least one full word of plain letters follows the special byte, wherever
    // it stands.
    const std::string after(12, 'z');
    {
      const ShownLine got = shaped(before + "\x1b[1mb" + after);
      // The letters before, the b and the 12 after: at + 13. ASSERT stops here on a wrong count,
      // because the next line indexes into the characters.
      ASSERT_EQ(got.chars.size(), at + 13);
      EXPECT_EQ(seen({got.chars[at]}), seen(std::vector<Want>{{U'b', narrow, bold}}));
      EXPECT_EQ(got.columns, at + 13);
    }
    {
      const ShownLine got = shaped(before + "b\bb" + after);
      ASSERT_EQ(got.chars.size(), at + 13);
      EXPECT_EQ(seen({got.chars[at]}), seen(std::vector<Want>{{U'b', narrow, bold}}));
    }
    {
      const ShownLine got = shaped(before + "\t" + after);
      const std::size_t stop = (at / 8 + 1) * 8;  // the next multiple of 8
      EXPECT_EQ(got.columns, stop + 12);
      ASSERT_EQ(got.chars.size(), stop + 12);
      // The first of the tab's blanks. With `at` = 3 the blanks fill places 3 to 7, the z's start
      // at 8 and the line has 20 columns. A size of 0 marks a blank that has no byte in the line.
      EXPECT_EQ(got.chars[at].size, 0u);
      EXPECT_EQ(got.chars[stop].c, U'z');
    }
    {
      const ShownLine got = shaped(before + "é" + after);
      ASSERT_EQ(got.chars.size(), at + 13);
      EXPECT_EQ(got.chars[at].c, U'é');
      // Two bytes in the line but one character in the list, so the count above is at + 13 as with
      // the one-byte letter.
      EXPECT_EQ(got.chars[at].size, 2u);
    }
  }
}

// Shaping into the same line again keeps nothing of the one before.
TEST(LinuxLine, ShapingAgainStartsAfresh) {
  // One object is used for all the calls, and their order matters. The first line leaves a pen,
  // wide characters, a tab and an overstrike behind for "ab" to clear; the byte E9 sets utf8 to
  // false, and the plain "x" after it must set it back; the empty line must clear both characters
  // and columns.
  ShownLine line;
  devio::shape_linux_line("\x1b[31m日本語\tcaf\xC3\xA9 N\bN", line);
  devio::shape_linux_line("ab", line);
  EXPECT_EQ(seen(line.chars), seen(run(U"ab")));
  EXPECT_EQ(line.columns, 2u);
  devio::shape_linux_line("\xE9x", line);
  EXPECT_EQ(seen(line.chars), seen(run(U"Θx")));
  EXPECT_FALSE(line.utf8);
  devio::shape_linux_line("x", line);
  EXPECT_TRUE(line.utf8);
  devio::shape_linux_line("", line);
  EXPECT_TRUE(line.chars.empty());
  EXPECT_EQ(line.columns, 0u);
}

// The colours a pen shows in on a window of white (15) on blue (1).
TEST(LinuxLine, PenColoursOnTheWindow) {
  struct Case {
    const char* what;
    Pen pen;
    PenColours colours;
  };
  // Bold adds 8 to a colour below 8 (4 becomes 12); without a colour bold shows as 14 and
  // underline as 11, bold winning. Backgrounds lose their bright bit, 12 to 4. Reverse swaps after
  // bold is applied: 14 on 1 becomes 1 on 14, shown as 1 on 6. Last, text equal to its background
  // is brightened: 9 on 1 reversed is 1 on 9, then 1 on 1, and so 9 on 1.
  const std::vector<Case> cases = {
      {"the window's", {}, {15, 1}},
      {"red", {.fg = 4}, {4, 1}},
      {"blue on the blue window shows bright", {.fg = 1}, {9, 1}},
      {"bright red", {.fg = 12}, {12, 1}},
      {"bold red is bright", {.fg = 4, .bold = true}, {12, 1}},
      {"bold bright red", {.fg = 12, .bold = true}, {12, 1}},
      {"bold without a colour", bold, {14, 1}},
      {"underlined without a colour", underlined, {11, 1}},
      {"bold and underlined", {.bold = true, .underline = true}, {14, 1}},
      {"underlined red", {.fg = 4, .underline = true}, {4, 1}},
      {"a red background", {.bg = 4}, {15, 4}},
      {"a bright background is dark", {.bg = 12}, {15, 4}},
      {"black on white", {.fg = 0, .bg = 7}, {0, 7}},
      {"grey on grey shows bright", {.fg = 7, .bg = 7}, {15, 7}},
      {"reverse", {.reverse = true}, {1, 7}},
      {"reverse green on black", {.fg = 2, .bg = 0, .reverse = true}, {0, 2}},
      {"reverse bold", {.bold = true, .reverse = true}, {1, 6}},
      {"reverse, then the same colours", {.fg = 9, .bg = 1, .reverse = true}, {9, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PenColours got = devio::pen_colours(c.pen, 15, 1);
    EXPECT_EQ(got.fg, c.colours.fg);
    EXPECT_EQ(got.bg, c.colours.bg);
  }
}

TEST(LinuxLine, CutColumns) {
  // One column short of 79, so a wide character after it has its first half inside the cut and its
  // second half outside.
  const std::u32string a78(78, U'a');
  struct Case {
    const char* what;
    std::string line;
    // Columns, not characters or bytes, and the first column is 1.
    std::size_t first, count;
    std::vector<Want> chars;
  };
  // Half a wide character cannot be shown, so a cut through one leaves a blank in its pen and the
  // columns after it stay in place. "日本語" from column 2 for 4 takes the right half of 日, the whole
  // of 本 (3 and 4) and the left half of 語: blank, 本, blank. A cut past the end is shorter than
  // asked, without padding.
  const std::vector<Case> cases = {
      {"CJK across the 79th column", std::string(78, 'a') + "日b", 1, 79, join({run(a78), run(U" ")})},
      {"the cut blank keeps its pen", "\x1b[31m" + std::string(78, 'a') + "日b", 1, 79,
       join({run(a78, narrow, {.fg = 4}), run(U" ", narrow, {.fg = 4})})},
      {"CJK whole", std::string(77, 'a') + "日b", 1, 79, join({run(std::u32string(77, U'a')), run(U"日", wide)})},
      {"cut at the left by an offset", "日本語", 2, 4, {{U' '}, {U'本', wide}, {U' '}}},
      {"from a whole character", "日本語", 3, 2, {{U'本', wide}}},
      {"one column of a wide character", "日本語", 2, 1, {{U' '}}},
      {"all of a short line", "日本語", 1, 79, run(U"日本語", wide)},
      {"past the end", "日本語", 7, 5, {}},
      {"nothing", "日本語", 1, 0, {}},
      {"narrow", "abcdef", 2, 3, run(U"bcd")},
      {"narrow past the end", "ab", 3, 5, {}},
      {"narrow, more asked than there is", "ab", 1, 79, run(U"ab")},
      {"into a tab", "a\tb", 5, 5, join({run(U"    "), run(U"b")})},
      {"a mark goes with its letter", "xe\u0301y", 2, 1, {{U'e', narrow, {}, U"\u0301"}}},
      {"colours and overstrikes", "\x1b[32m日\x1b[mN\bN", 2, 2, {{U' ', narrow, {.fg = 2}}, {U'N', narrow, bold}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ShownChar> got;
    // The shaped line is a temporary that is gone when `got` is compared, so the characters cut
    // from it have to stand on their own.
    devio::cut_columns(shaped(c.line), c.first, c.count, got);
    EXPECT_EQ(seen(got), seen(c.chars));
  }
}

// ---------------------------------------------------------------------------
// Find's folding and capitals
// ---------------------------------------------------------------------------

TEST(LinuxLine, FoldTyped) {
  struct Case {
    std::string typed;
    std::u32string folded;
  };
  // Folding is one character to one, so places in the folded text still match characters. A stray
  // byte is read as code page 437 by itself while valid sequences beside it stay UTF-8:
  // "\x90t\xC3\xA9" gives "été". That differs from shape_linux_line, which reads the whole line as
  // code page 437.
  const std::vector<Case> cases = {
      {"привет", U"привет"},
      {"ПРИВЕТ", U"привет"},
      {"κόσμε", U"κόσμε"},
      {"ΚΌΣΜΕ", U"κόσμε"},
      {"κόσμος", U"κόσμοσ"},  // the final sigma folds like any other
      {"ΚΌΣΜΟΣ", U"κόσμοσ"},
      {"ø", U"ø"},
      {"Ø", U"ø"},
      {"ẞ", U"ß"},
      {"ß", U"ß"},
      {"İ", U"İ"},  // its full folding is two characters: the simple one keeps it
      {"\u212A", U"k"},  // the Kelvin sign
      {"MiXeD 1!", U"mixed 1!"},
      {"caf\x82", U"café"},  // not UTF-8: code page 437
      {"\x90t\xC3\xA9", U"été"},
      {"", U""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(devio::fold_utf8(c.typed), c.folded);
  }
}

TEST(LinuxLine, CaseForms) {
  struct Case {
    char32_t c;
    std::u32string forms;
  };
  // Whichever form is asked for, the same set comes back, the character itself included, in
  // ascending code point order: both σ and ς give Σ, ς, σ. A character without case forms gives
  // just itself. The comparison below checks the order too.
  const std::vector<Case> cases = {
      {U'п', U"Пп"},
      {U'П', U"Пп"},
      {U'σ', U"Σςσ"},
      {U'ς', U"Σςσ"},
      {U'k', U"Kk\u212A"},
      {U'\u212A', U"Kk\u212A"},
      {U'ß', U"ßẞ"},
      {U'ø', U"Øø"},
      {U'日', U"日"},
      {U'İ', U"İ"},
      {U'1', U"1"},
  };
  for (const Case& c : cases) {
    // The cast prints the code point as a number; streaming a char32_t directly is deleted in
    // C++20.
    SCOPED_TRACE(static_cast<unsigned>(c.c));
    const std::vector<char32_t> forms = devio::case_forms(c.c);
    EXPECT_EQ(std::u32string(forms.begin(), forms.end()), c.forms);
  }
}

TEST(LinuxLine, FoldShown) {
  struct Case {
    const char* what;
    std::string line;
    std::u32string folded;
  };
  // Folding works on the line as it shows, so text found is text on the screen: an overstruck N
  // counts once, and the tab after the four columns of "NAME" becomes 4 blanks. A letter with a
  // separate mark stays two characters and is not made equal to the single é.
  const std::vector<Case> cases = {
      {"capitals", "ΚΌΣΜΟΣ ПРИВЕТ Ø", U"κόσμοσ привет ø"},
      {"marks after their letter", "E\u0301 É", U"e\u0301 é"},
      {"sequences, overstrikes and a tab", "\x1b[1mN\bNAME\x1b[m\tX", U"name    x"},
      {"hidden characters left out", "\uFEFFa\u200Bb", U"ab"},
      {"wide characters", "日本", U"日本"},
      {"not UTF-8", "CAF\x90", U"café"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::u32string got;
    devio::fold_shown(shaped(c.line), got);
    EXPECT_EQ(got, c.folded);
  }
}

TEST(LinuxLine, UpperTyped) {
  struct Case {
    std::string typed;
    std::string upper;
  };
  // Capitals are one character for one as well, so ß stays, though case_forms ties it to ẞ. Both σ
  // and ς become Σ. A byte that is not UTF-8 is copied as it is, and the letters around it are
  // still raised: "é\xFFx" gives "É\xFFX".
  const std::vector<Case> cases = {
      {"strasse ø привет κόσμος", "STRASSE Ø ПРИВЕТ ΚΌΣΜΟΣ"},
      {"ß", "ß"},  // no capital of one character
      {"abc xyz", "ABC XYZ"},
      {"日本", "日本"},
      {"caf\xE9", "CAF\xE9"},  // a byte that is not UTF-8 stays
      {"é\xFFx", "É\xFFX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(devio::upper_utf8(c.typed), c.upper);
  }
}

// ---------------------------------------------------------------------------
// What Print sends
// ---------------------------------------------------------------------------

TEST(LinuxLine, PieceInTheLinesOwnBytes) {
  // Its columns: 日 1 and 2, 本 3 and 4, a blank 5, N 6, A 7, a blank 8, x 9, the tab's seven blanks
  // 10 to 16, z 17. The cuts below count by these.
  const std::string mixed = "\x1b[1;31m日本\x1b[m N\bNA\bA _\bx\tz";
  struct Case {
    const char* what;
    std::string line;
    std::size_t first, count;
    // The line's own bytes without sequences, overstruck doubles and hidden characters, and with
    // blanks for a tab or a cut wide character.
    std::string bytes;
    bool utf8;
  };
  // The bytes are not converted: E9 goes out as E9, and the flag says how to read it. Columns 2 to
  // 5 of `mixed` give " 本 ", where the first blank is the cut half of 日 and the last is the line's
  // own. A mark behind a colour sequence is outside its letter's bytes, so it is not sent.
  const std::vector<Case> cases = {
      {"colours, overstrikes, CJK, a tab", mixed, 1, 80, "日本 NA x       z", true},
      {"a cut wide character is a blank", mixed, 2, 4, " 本 ", true},
      {"the overstruck letters", mixed, 6, 2, "NA", true},
      {"from the underlined letter", mixed, 9, 9, "x       z", true},
      {"grep's line", "\x1b[01;31m\x1b[Kfoo\x1b[m\x1b[K:bar", 1, 80, "foo:bar", true},
      {"a mark goes with its letter", "e\u0301x", 1, 1, "e\u0301", true},
      {"hidden characters left out", "\uFEFFa\u200Bb", 1, 80, "ab", true},
      {"a mark past a colour sequence stays out", "e\x1b[31m\u0301x", 1, 80, "ex", true},
      {"not UTF-8", "caf\xE9\x1b[1m!", 1, 80, "caf\xE9!", false},
      {"plain", "hello", 2, 3, "ell", true},
      {"plain, past the end", "hello", 6, 3, "", true},
      {"ordinary escape and backspace", "\x1b" "c\bx", 1, 80, "\x1b" "c\bx", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    devio::LinuxPiece piece;
    devio::linux_piece(c.line, c.first, c.count, piece);
    EXPECT_EQ(piece.bytes, c.bytes);
    EXPECT_EQ(piece.utf8, c.utf8);
  }
}

}  // namespace
