/*
 * Checks the text screen at two levels. The first tests drive a Screen object directly and read
 * back its cells, cursor and waiting scroll. The later ones hand a lambda to Headless::run, which
 * executes it as a program with scripted keys and its own clock, then inspect the snapshots, tones
 * and times that were recorded. Rows and columns count from 1, with 25 rows of 80 columns. Keys
 * have to be queued before run, and results such as the last snapshot are read after it returns,
 * when the closing steps of the program are done too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "devio/headless/headless.h"
#include "devio/screen.h"

using namespace devio;

namespace {

// Trailing blanks are cut so that tests compare just the visible text. On an all-blank row
// find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole string is erased and the
// result is "".
std::string row_of(const Screen& s, int row) {
  std::string t = s.text(row);
  t.erase(t.find_last_not_of(' ') + 1);
  return t;
}

// The flag matters beside the coordinates: after a full bottom row the cursor still reads row 25,
// column 80, and only `pending` tells that the next write scrolls first.
struct Pos {
  int row, col;
  bool pending;
};

Pos pos(const Screen& s) { return {s.row(), s.col(), s.wrap_pending()}; }

// Writes `n` copies of `c` at (row, col) and returns where the cursor ends.
Pos after_write(int row, int col, std::size_t n, bool item_fit = true) {
  Screen s;
  s.place(row, col);
  std::string text(n, 'x');
  if (item_fit)
    s.write(text);
  else
    s.write_raw(text);
  return pos(s);
}

}  // namespace

// An item that fits on a row of its own but not in what is left of this one moves down whole. From
// column 60 there are 21 columns left: 21 characters fill them and the cursor goes to (2, 1),
// while 30 characters start at (2, 1) and end at column 31. 100 characters fit on no row, so they
// are split, 21 here and 79 below, and the cursor ends at column 80.
TEST(ScreenModel, WritingAndItemFit) {
  struct Case {
    int row, col;
    std::size_t n;
    Pos want;
  } cases[] = {
      {10, 1, 80, {11, 1, false}},  // a full row moves to the next row
      {25, 1, 80, {25, 80, true}},  // on the last row the scroll waits
      {1, 60, 30, {2, 31, false}},  // does not fit: starts on the next row
      {1, 60, 21, {2, 1, false}},   // exactly fits
      {1, 60, 100, {2, 80, false}},  // longer than a row: written from the cursor
      {3, 5, 0, {3, 5, false}},     // empty: nothing
  };
  for (const auto& c : cases) {
    Pos p = after_write(c.row, c.col, c.n);
    EXPECT_EQ(p.row, c.want.row) << c.row << "," << c.col << " n=" << c.n;
    EXPECT_EQ(p.col, c.want.col) << c.row << "," << c.col << " n=" << c.n;
    EXPECT_EQ(p.pending, c.want.pending) << c.row << "," << c.col << " n=" << c.n;
  }
}

TEST(ScreenModel, ItemLongerThanARowWrapsFromItsColumn) {
  Screen s;
  s.place(1, 60);
  s.write(std::string(100, 'a'));
  EXPECT_EQ(s.at(1, 59).code, ' ');
  EXPECT_EQ(s.at(1, 60).code, 'a');
  // 21 of the 100 characters stand on row 1, so 79 are left for row 2 and its last column stays
  // blank.
  EXPECT_EQ(row_of(s, 2), std::string(79, 'a'));
  EXPECT_EQ(s.at(2, 80).code, ' ');
}

TEST(ScreenModel, EndLineAfterFullRows) {
  Screen s;
  s.place(10, 1);
  s.write(std::string(80, 'a'));
  // The full row has already moved the cursor to row 11, so the line end goes on to row 12 and
  // leaves row 11 empty.
  s.end_line();
  EXPECT_EQ(s.row(), 12);
  EXPECT_EQ(s.col(), 1);

  // On row 25 the held-back scroll comes first, then the line end's own.
  Screen t;
  t.place(25, 1);
  t.write(std::string(80, 'b'));
  EXPECT_EQ(row_of(t, 25), std::string(80, 'b'));
  // Two scrolls happen in this one call: the waiting one lifts the b's from row 25 to 24, and the
  // line end's own lifts them to 23, with an empty row 24 below them.
  t.end_line();
  EXPECT_EQ(row_of(t, 23), std::string(80, 'b'));
  EXPECT_EQ(row_of(t, 24), "");
  EXPECT_EQ(t.row(), 25);
  EXPECT_FALSE(t.wrap_pending());
}

TEST(ScreenModel, PendingWrapScrollsBeforeNextWrite) {
  Screen s;
  s.place(1, 1);
  s.write("top");
  s.place(25, 1);
  s.write(std::string(80, 'z'));
  EXPECT_EQ(row_of(s, 1), "top");  // not scrolled yet
  // The cursor still reads column 80 here, where four characters would not fit. The waiting scroll
  // is carried out first, so the text starts at column 1 of the fresh row 25 and ends at column 5,
  // without a second scroll.
  s.write("next");                 // fits while a wrap is pending
  EXPECT_EQ(row_of(s, 1), "");
  EXPECT_EQ(row_of(s, 24), std::string(80, 'z'));
  EXPECT_EQ(row_of(s, 25), "next");
  EXPECT_EQ(s.col(), 5);
}

TEST(ScreenModel, ScrollFillsBottomRowInCurrentColour) {
  Screen s;
  s.set_colour(Colour::of(15, 1));
  s.place(25, 1);
  // A line end on the bottom row scrolls at once. The row that comes in takes the colour set
  // above, while the old row 25, now row 24, keeps the colour it had.
  s.end_line();
  EXPECT_EQ(s.at(25, 1).colour, Colour::of(15, 1));
  EXPECT_EQ(s.at(24, 1).colour, Colour::of(7, 0));
}

TEST(ScreenModel, ControlCodesAreGlyphs) {
  Screen s;
  // Each code takes one cell and moves the cursor one column. The tab does not jump to a tab stop
  // and the form feed does not clear, so three codes end at column 4.
  s.write(std::string("\t\x0c\x1b", 3));
  EXPECT_EQ(s.col(), 4);
  EXPECT_EQ(s.at(1, 1).code, 9);
  EXPECT_EQ(s.at(1, 2).code, 12);
  EXPECT_EQ(s.at(1, 3).code, 27);
}

TEST(ScreenModel, ClearAndPlaceEndPendingWrap) {
  Screen s;
  s.place(25, 1);
  s.write(std::string(80, 'q'));
  // Placing the cursor drops the waiting scroll instead of carrying it out. The q's therefore stay
  // on row 25, and the "a" lands on the first of them.
  s.place(25, 1);
  EXPECT_FALSE(s.wrap_pending());
  s.write("a");
  EXPECT_EQ(row_of(s, 25).substr(0, 2), "aq");
}

// ---- Linux text: cells of any character ----

namespace devio {
// GoogleTest finds this printer by argument-dependent lookup, so it has to stand in the namespace
// of Cell. The characters are cast to integers to print as code points, and std::dec at the end
// puts the stream back, or later numbers in the same message would come out in hex.
void PrintTo(const Cell& c, std::ostream* os) {
  *os << "{code " << int(c.code) << ", colour " << int(c.colour.attr) << ", "
      << (c.half == Half::left ? "left" : c.half == Half::right ? "right" : "whole") << ", U+" << std::hex
      << std::uint32_t(c.unicode) << ", marks U+" << std::uint32_t(c.marks[0]) << " U+" << std::uint32_t(c.marks[1])
      << std::dec << "}";
}
}  // namespace devio

namespace {

const Colour grey = Colour::of(7, 0);
const Colour yellow = Colour::of(14, 1);

// All characters go into one growing vector because a combining mark changes the cell before it:
// "e" followed by U+0301 gives one cell with a mark, not two cells.
std::vector<Cell> cells_of(std::u32string_view chars, Colour colour = grey) {
  std::vector<Cell> out;
  for (char32_t c : chars) append_cells(out, c, colour);
  return out;
}

// 日 as a wide character's two halves.
Cell sun_left(Colour c = grey) { return Cell{0xFE, c, Half::left, U'日'}; }
// The right half holds a blank and no character. The character and its marks are kept in the left
// half alone.
Cell sun_right(Colour c = grey) { return Cell{' ', c, Half::right}; }

}  // namespace

TEST(CellsOfCharacters, EachCharacterAsItShows) {
  struct Case {
    const char* name;
    std::u32string chars;
    std::vector<Cell> cells;
  };
  const std::vector<Case> cases = {
      {"ASCII", U"A", {Cell{'A', yellow}}},
      {"a letter code page 437 has", U"\u00E9", {Cell{0x82, yellow}}},
      {"a box-drawing character", U"\u2554", {Cell{0xC9, yellow}}},
      {"a control is the PC's picture", U"\x07", {Cell{7, yellow}}},
      {"DEL is the PC's picture", U"\x7F", {Cell{0x7F, yellow}}},
      {"Cyrillic", U"\u043F", {Cell{0xFE, yellow, Half::whole, U'\u043F'}}},
      {"CJK: two halves", U"\u65E5", {Cell{0xFE, yellow, Half::left, U'\u65E5'}, Cell{' ', yellow, Half::right}}},
      {"a combining mark rides on the letter", U"e\u0301", {Cell{'e', yellow, Half::whole, 0, {U'\u0301', 0}}}},
      {"on a wide one, on its left half", U"\u65E5\u0301",
       {Cell{0xFE, yellow, Half::left, U'\u65E5', {U'\u0301', 0}}, Cell{' ', yellow, Half::right}}},
      {"two marks, a third dropped", U"a\u0301\u0323\u0308", {Cell{'a', yellow, Half::whole, 0, {U'\u0301', U'\u0323'}}}},
      {"a mark with nothing before it: on a blank", U"\u0301", {Cell{' ', yellow, Half::whole, 0, {U'\u0301', 0}}}},
      {"zero width space: nothing", U"\u200B", {}},
      {"private use: the stand-in alone", U"\uE000", {Cell{0xFE, yellow}}},
      {"a C1 control: the stand-in alone", U"\u0085", {Cell{0xFE, yellow}}},
      {"a bidirectional control: the stand-in alone", U"\u202E", {Cell{0xFE, yellow}}},
  };
  for (const Case& c : cases) EXPECT_EQ(cells_of(c.chars, yellow), c.cells) << c.name;
}

TEST(CellsOfCharacters, AWideCharacterNeverStandsInTheLastColumn) {
  struct Case {
    const char* name;
    int row, col;
    Pos after;
    int pair_row, pair_col;  // where its left half lands
  };
  // A pair needs two columns on the same row. From column 80 it moves to columns 1 and 2 of the
  // next row, which leaves the cursor at 3. From column 79 it ends exactly at the edge and behaves
  // as a full row does: on to the next row, or a waiting scroll on row 25.
  const Case cases[] = {
      {"one column left: it goes on at the next row", 10, 80, {11, 3, false}, 11, 1},
      {"two columns left: it fills them", 10, 79, {11, 1, false}, 10, 79},
      {"one column left on the bottom row: a scroll first", 25, 80, {25, 3, false}, 25, 1},
      {"the bottom row's last two columns: the scroll waits", 25, 79, {25, 80, true}, 25, 79},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen s;
    s.set_colour(yellow);
    s.place(c.row, c.col);
    // The screen's colour is yellow and the cells are grey, so the comparisons below also show
    // that a cell is stored in its own colour and not in the current one.
    s.write_cells(cells_of(U"\u65E5", grey));
    EXPECT_EQ(pos(s).row, c.after.row);
    EXPECT_EQ(pos(s).col, c.after.col);
    EXPECT_EQ(pos(s).pending, c.after.pending);
    EXPECT_EQ(s.at(c.pair_row, c.pair_col), sun_left());
    EXPECT_EQ(s.at(c.pair_row, c.pair_col + 1), sun_right());
  }
  // The column left over is a blank in the current colour.
  Screen s;
  s.set_colour(yellow);
  s.place(10, 80);
  s.write_cells(cells_of(U"\u65E5"));
  // The extra parentheses keep the preprocessor from splitting the braced list at its comma into
  // two macro arguments.
  EXPECT_EQ(s.at(10, 80), (Cell{' ', yellow}));
}

TEST(CellsOfCharacters, CellsKeepTheirOwnColoursAndWrapAsText) {
  Screen s;
  s.place(3, 79);
  // Three cells from column 79: two fill row 3 and the third goes to (4, 1), so a list of cells is
  // split at the edge.
  s.write_cells(std::vector<Cell>{Cell{'a', yellow}, Cell{'b', grey}, Cell{0xFE, yellow, Half::whole, U'\u043F'}});
  EXPECT_EQ(s.at(3, 79), (Cell{'a', yellow}));
  EXPECT_EQ(s.at(3, 80), (Cell{'b', grey}));
  EXPECT_EQ(s.at(4, 1), (Cell{0xFE, yellow, Half::whole, U'\u043F'}));
  EXPECT_EQ(pos(s).row, 4);
  EXPECT_EQ(pos(s).col, 2);
  // A half without its other half is a blank in its colour.
  s.place(5, 1);
  // The halves come in the wrong order, right before left, so neither has its partner next to it
  // where it is needed, and both turn into blanks.
  s.write_cells(std::vector<Cell>{Cell{' ', yellow, Half::right}, sun_left(yellow)});
  EXPECT_EQ(s.at(5, 1), (Cell{' ', yellow}));
  EXPECT_EQ(s.at(5, 2), (Cell{' ', yellow}));
}

// Nothing is drawn over half of a wide character: the other half becomes
// a blank in its own colour.
TEST(CellsOfCharacters, WritingOverHalfAWideCharacterBlanksTheOtherHalf) {
  struct Case {
    const char* name;
    // Each action overwrites part of the same prepared row. A blanked half takes the colour of the
    // character it belonged to, not that of the new text: an x over column 3 leaves column 2 blank
    // in yellow.
    std::function<void(Screen&)> write;
    std::vector<Cell> row;  // columns 1 to 6 after it
  };
  const Cell blank_yellow{' ', yellow};
  const Cell blank{' ', grey};
  // Before: 日 in yellow in columns 2 and 3, 日 in grey in 4 and 5.
  const std::vector<Case> cases = {
      {"text over the right half", [](Screen& s) { s.place(1, 3); s.write_raw("x"); },
       {blank, blank_yellow, Cell{'x', grey}, sun_left(), sun_right(), blank}},
      {"text over the left half", [](Screen& s) { s.place(1, 4); s.write_raw("x"); },
       {blank, sun_left(yellow), sun_right(yellow), Cell{'x', grey}, blank, blank}},
      {"the line editor's erase", [](Screen& s) { s.put_cell(1, 2, Cell{' ', grey}); },
       {blank, blank, blank_yellow, sun_left(), sun_right(), blank}},
      {"a cell over the right half", [](Screen& s) { s.place(1, 5); s.write_cells(cells_of(U"\u043F")); },
       {blank, sun_left(yellow), sun_right(yellow), blank, Cell{0xFE, grey, Half::whole, U'\u043F'}, blank}},
      {"a wide character over two halves", [](Screen& s) { s.place(1, 3); s.write_cells(cells_of(U"\u672C")); },
       {blank, blank_yellow, Cell{0xFE, grey, Half::left, U'\u672C'}, Cell{' ', grey, Half::right}, blank, blank}},
      {"a wide character over a whole one", [](Screen& s) { s.place(1, 2); s.write_cells(cells_of(U"\u672C")); },
       {blank, Cell{0xFE, grey, Half::left, U'\u672C'}, Cell{' ', grey, Half::right}, sun_left(), sun_right(), blank}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen s;
    s.place(1, 2);
    // Two calls, one for each colour. The second goes on where the first left the cursor, at
    // column 4.
    s.write_cells(cells_of(U"\u65E5", yellow));
    s.write_cells(cells_of(U"\u65E5", grey));
    c.write(s);
    for (int col = 1; col <= 6; ++col) EXPECT_EQ(s.at(1, col), c.row[static_cast<std::size_t>(col - 1)]) << "column " << col;
  }
}

// The same row is read in two ways. shown gives UTF-8 as a terminal would display it, with a wide
// character once, marks included and codes 0 and 255 as blanks. text gives one code for each
// column, so 日 becomes 0xFE and a blank, and the mark on the e is gone.
TEST(CellsOfCharacters, ARowAsATerminalShowsItAndAsCodes) {
  Screen s;
  s.write_cells(cells_of(U"a\u00E9\u043F\u65E5e\u0301\x01"));
  // The explicit length keeps the leading zero byte, which would otherwise end the string. The
  // literal is split because "\xFFb" would read the b as another hex digit.
  s.write_raw(std::string("\0\xFF" "b", 3));
  EXPECT_EQ(s.shown(1), "a\u00E9\u043F\u65E5e\u0301\u263A  b" + std::string(70, ' '));
  EXPECT_EQ(s.text(1), std::string("a\x82\xFE\xFE e\x01\0\xFF" "b", 10) + std::string(70, ' '));
}

// ---- operations on a running program ----

TEST(ScreenOps, SetColoursRule) {
  Headless h;
  h.run([] {
    set_colours(15, 1, 1);
    clear_screen();
    pause(1);  // snapshot 0
    // 31 is colour 15 with blink, since 16 and up add blink to the colour 16 lower. Background 9
    // becomes 1, but the border is kept as given.
    set_colours(31, 9, 3);
    print_text("b");
    pause(1);  // snapshot 1: blink, background 9 is 1
    set_colours(2, 20, 4);  // bad background: foreground kept, border not
  });
  const auto& snaps = h.snapshots();
  // One snapshot for each of the two pauses and at least one more after the error. The loops below
  // index into the list, so a short list has to stop the test here.
  ASSERT_GE(snaps.size(), 3u);
  for (int r = 1; r <= rows; ++r)
    for (int c = 1; c <= columns; ++c) ASSERT_EQ(snaps[0].colour(r, c), Colour::of(15, 1));
  EXPECT_EQ(snaps[0].screen.border(), 1);
  EXPECT_EQ(snaps[1].colour(1, 1), Colour::of(15, 1, true));
  EXPECT_EQ(snaps[1].screen.border(), 3);
  // The untrapped error 5 is reported in light grey on black.
  EXPECT_NE(h.last().text().find("Error 5 at pgm-ctr:"), std::string::npos);
}

TEST(ScreenOps, OutOfRangeArgumentsRaiseFive) {
  struct Case {
    const char* name;
    std::function<void()> call;
  } cases[] = {
      {"fg 32", [] { set_colours(32); }},
      {"fg -1", [] { set_colours(-1); }},
      {"bg 16", [] { set_colours(std::nullopt, 16); }},
      {"border 16", [] { set_colours(std::nullopt, std::nullopt, 16); }},
      {"row 26", [] { locate(26, 1); }},
      {"row 0", [] { locate(0, 1); }},
      {"col 81", [] { locate(1, 81); }},
      {"visible 2", [] { locate(1, 1, 2); }},
      {"pause -1", [] { pause(-1); }},
      {"pause 86401", [] { pause(86401); }},
      {"pause nan", [] { pause(std::nan("")); }},
      {"tone 36 Hz", [] { tone(36, 1); }},
      {"tone -1 ticks", [] { tone(200, -1); }},
      {"tone too long", [] { tone(200, 67108865); }},
  };
  // Each call gets a fresh Headless, so the error of one case cannot affect the next.
  for (const auto& c : cases) {
    Headless h;
    // A call that raises nothing leaves this at 0, and the comparison with 5 then fails under the
    // name of the case.
    int number = 0;
    h.run([&] {
      // The error has to be caught inside the program. Left alone it would become a report on the
      // screen, as in SetColoursRule, and its number would not get here.
      try {
        c.call();
      } catch (const Error& e) {
        number = e.number;
      }
    });
    EXPECT_EQ(number, 5) << c.name;
  }
}

TEST(ScreenOps, LocateKeepsOmittedCoordinates) {
  Headless h;
  h.run([] {
    locate(5, 10, 1);
    // Only the column is given. The x at (5, 20) shows that row 5 was kept, and the cursor stays
    // visible from the call before.
    locate(std::nullopt, 20);
    print_text("x");
    pause(1);
  });
  const auto& s = h.snapshots().front();
  EXPECT_EQ(s.screen.at(5, 20).code, 'x');
  EXPECT_TRUE(s.screen.cursor_visible());
}

TEST(ScreenOps, CursorHiddenAtStart) {
  Headless h;
  h.run([] { pause(1); });
  EXPECT_FALSE(h.snapshots().front().screen.cursor_visible());
}

// A pause lasts a whole number of ticks, rounded to the nearest. Cutting off the fraction does not
// fit the table: 55 ticks for 3 seconds would need at least 18.33 ticks a second, but 182 for 10
// seconds needs fewer than 18.3. A very short pause such as 0.01 seconds rounds to no time at all.
TEST(ScreenOps, PauseTicks) {
  struct Case {
    double seconds;
    long ticks;
  } cases[] = {{0.5, 9}, {1, 18}, {2, 36}, {3, 55}, {0.01, 0}, {10, 182}};
  for (const auto& c : cases) {
    Headless h;
    h.run([&] { pause(c.seconds); });
    double want = c.ticks / ticks_per_second;
    EXPECT_NEAR(h.now(), want, 1e-9) << c.seconds;
  }
}

TEST(ScreenOps, ReadKeyTakesOneKeyAtATime) {
  Headless h;
  h.key(key::up).keys("a");
  std::vector<std::string> got;
  h.run([&] {
    got.push_back(read_key());
    got.push_back(read_key());
  });
  ASSERT_EQ(got.size(), 2u);
  // An extended key arrives from a single read as two bytes, a zero and a code, so the string
  // needs its explicit length.
  EXPECT_EQ(got[0], std::string("\0H", 2));
  EXPECT_EQ(got[1], "a");
}

TEST(ScreenOps, ReadKeyNeverWaitsForAKey) {
  Headless h;
  // Each no_key scripts one poll that finds nothing. The three polls of the loop use up the first
  // three entries, and the poll after the pause gets the last.
  h.no_key().keys("a").no_key().no_key();
  std::vector<std::string> got;
  std::vector<double> at;
  h.run([&] {
    for (int i = 0; i < 3; ++i) {
      got.push_back(read_key());
      at.push_back(h.now());
    }
    pause(1);  // something else between two polls
    got.push_back(read_key());
    at.push_back(h.now());
  });
  EXPECT_EQ(got, (std::vector<std::string>{"", "a", "", ""}));
  // Nothing pressed: empty at once, also after a key and after other work.
  EXPECT_EQ(at[0], 0);
  EXPECT_EQ(at[2], 0);
  // The pause accounts for the whole 18 ticks, so the poll after it added no time.
  EXPECT_EQ(at[3], 18 / ticks_per_second);
}

// A program that polls with nothing between its polls waits a moment in
// them, so it idles; one that works between polls, or shows something, never
// waits in a poll.
TEST(ScreenOps, PollingIdlesOnlyWhenTheProgramDoesNothingBetweenPolls) {
  struct Case {
    const char* name;
    std::function<void(Headless&)> between;  // what the program does between two polls
    bool waits;
  };
  // What counts is that something happened between two polls, not how much: one microsecond on the
  // clock or a write of no characters is enough to keep the next poll from waiting.
  const std::vector<Case> cases = {
      {"nothing", [](Headless&) {}, true},
      {"a microsecond of work", [](Headless& h) { h.sleep_until(h.now() + 1e-6); }, false},
      {"writing", [](Headless&) { print_text("x"); }, false},
      {"an empty write", [](Headless&) { print_text(""); }, false},
  };
  for (const Case& c : cases) {
    Headless h;
    for (int i = 0; i < 1000; ++i) h.no_key();
    h.keys("q");
    std::vector<double> at;  // when each empty poll returned
    h.run([&] {
      locate(1, 1);
      for (;;) {
        double before = h.now();
        // The final "q" leaves the loop before its time is stored, so the list holds the 1000
        // empty polls and nothing else.
        if (!read_key().empty()) break;
        at.push_back(h.now() - before);
        c.between(h);
      }
    });
    ASSERT_EQ(at.size(), 1000u) << c.name;
    // The first 100 polls have to be instant and those from 200 on have to wait. The point in
    // between where waiting starts is left open, so it can be tuned without changing this test.
    EXPECT_EQ(std::count(at.begin(), at.begin() + 100, 0.0), 100) << c.name << ": the first polls return at once";
    if (c.waits) {
      EXPECT_EQ(std::count(at.begin() + 200, at.end(), 0.0), 0) << c.name << ": later polls wait";
      EXPECT_LE(*std::max_element(at.begin(), at.end()), 0.2) << c.name << ": a moment only";
    } else {
      EXPECT_EQ(std::count(at.begin(), at.end(), 0.0), 1000) << c.name << ": no poll waits";
    }
  }
}

// The arguments are applied from left to right until a bad one raises the error, so whatever came
// before it stays in force. With (18, 9, 16) the foreground becomes 2 with blink and the
// background 1, and the border stays 0. Backgrounds 8 to 15 count as 0 to 7, so 12 gives 4.
TEST(ScreenOps, BadColourKeepsTheArgumentsBeforeIt) {
  struct Case {
    const char* name;
    int fg, bg, border;
    int error;
    Colour colour;
    int border_after;
  } cases[] = {
      {"bad foreground", 40, 2, 3, 5, Colour::of(7, 0), 0},
      {"bad background", 2, 20, 3, 5, Colour::of(2, 0), 0},
      {"bad border", 18, 9, 16, 5, Colour::of(2, 1, true), 0},
      {"all good", 14, 12, 5, 0, Colour::of(14, 4), 5},
      {"blink from 16: black", 16, 8, 2, 0, Colour::of(0, 0, true), 2},
      {"blink up to 31: white", 31, 15, 15, 0, Colour::of(15, 7, true), 15},
      {"15 without blink", 15, 7, 0, 0, Colour::of(15, 7), 0},
  };
  for (const auto& c : cases) {
    Headless h;
    int number = 0;
    h.run([&] {
      try {
        set_colours(c.fg, c.bg, c.border);
      } catch (const Error& e) {
        number = e.number;
      }
      // This stands outside the try so that the snapshot is taken whether or not the call failed,
      // and shows what the failed call left behind.
      pause(1);
    });
    EXPECT_EQ(number, c.error) << c.name;
    EXPECT_EQ(h.snapshots().front().screen.colour(), c.colour) << c.name;
    EXPECT_EQ(h.snapshots().front().screen.border(), c.border_after) << c.name;
  }
}

TEST(ScreenOps, PrintNumberTakesPlainIntegersAndDoubles) {
  Headless h;
  h.run([] {
    const int count = 5;
    print_number(count);
    print_number(-3LL);
    print_number(std::size_t{7});
    print_number(0.25);
    print_number(2.5f);
    pause(1);
  });
  // A number is followed by a blank and starts with a blank or its minus sign, which is why two
  // blanks separate -3 and 7 but one separates 5 and -3. There is no zero before the decimal
  // point, and the blank after 2.5 is missing because line drops trailing ones.
  EXPECT_EQ(h.last().line(1), " 5 -3  7  .25  2.5");
}

TEST(ScreenOps, PrintUtf8FitsItsItemByColumns) {
  struct Case {
    const char* name;
    int col;
    std::string utf8;
    bool next_row;  // starts on the next row
  };
  // Each takes six columns.
  const Case cases[] = {
      {"wide characters that fit", 75, "\u65E5\u672C\u8A9E", false},
      {"wide characters that do not fit", 76, "\u65E5\u672C\u8A9E", true},
      {"narrow ones that fit", 75, "\u043F\u0440\u0438\u0432\u0435\u0442", false},
      {"narrow ones that do not fit", 76, "\u043F\u0440\u0438\u0432\u0435\u0442", true},
      {"marks take no column", 75, "e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Headless h;
    h.run([&] {
      locate(1, c.col);
      print_utf8(c.utf8);
      pause(1);
    });
    const auto& snap = h.last();
    if (c.next_row) {
      EXPECT_EQ(snap.shown(1), "");
      EXPECT_EQ(snap.shown(2), c.utf8);
      EXPECT_EQ(snap.screen.col(), 7);
    } else {
      EXPECT_EQ(snap.shown(1), std::string(static_cast<std::size_t>(c.col - 1), ' ') + c.utf8);
      EXPECT_EQ(snap.shown(2), "");
      EXPECT_EQ(snap.screen.col(), 1);
    }
    // Row 2 holds for both outcomes: a text that fits fills row 1 to its edge and moves the cursor
    // down to column 1, and one that does not is written on row 2 and ends at column 7.
    EXPECT_EQ(snap.screen.row(), 2);
  }
}

TEST(ScreenOps, PrintUtf8AndPrintCells) {
  Headless h;
  h.run([] {
    set_colours(14, 1);
    print_utf8("\u043F\u65E5\x82!");  // a byte that is no UTF-8 is a code of code page 437
    end_line();
    set_colours(7, 0);
    // These cells bring their own colours, so the colour set just before does not show in them,
    // unlike the text of print_utf8, which takes the current colour.
    print_cells(std::vector<Cell>{Cell{'a', Colour::of(12, 0)}, Cell{0xFE, Colour::of(10, 0), Half::whole, U'\u03BB'}});
    pause(1);
  });
  const auto& snap = h.last();
  EXPECT_EQ(snap.shown(1), "\u043F\u65E5\u00E9!");
  EXPECT_EQ(snap.screen.at(1, 2), (Cell{0xFE, Colour::of(14, 1), Half::left, U'\u65E5'}));
  EXPECT_EQ(snap.screen.at(1, 3), (Cell{' ', Colour::of(14, 1), Half::right}));
  EXPECT_EQ(snap.screen.col(), 3);
  EXPECT_EQ(snap.shown(2), "a\u03BB");
  EXPECT_EQ(snap.colour(2, 1), Colour::of(12, 0));
  EXPECT_EQ(snap.colour(2, 2), Colour::of(10, 0));
}

// The keys as the terminal console delivers them: what code page 437 has
// as its code, any other character as its UTF-8.
TEST(ScreenOps, TypedCharactersComeAsTheTerminalSendsThem) {
  Headless h;
  h.typed("a\u00E9\u2554\u043F\u65E5\U0001F600");
  std::vector<std::string> keys;
  // keys_left is tested first, so next_key is not asked once the script has run out. Each
  // character is one key, whether it has one byte or the four of the last one.
  for (std::string k; h.keys_left() > 0 && h.next_key(k, 0);) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "\x82", "\xC9", "\xD0\xBF", "\xE6\x97\xA5", "\xF0\x9F\x98\x80"}));
}

// A program holds code page 437: a typed character it lacks is the stand-in.
TEST(ScreenOps, ReadKeyGivesTheStandInForACharacterCodePage437Lacks) {
  Headless h;
  h.typed("\u03BB\u00E9\u65E5").key(key::up);
  std::vector<std::string> got;
  h.run([&] {
    for (int i = 0; i < 4; ++i) got.push_back(read_key());
  });
  // The conversion is for typed characters only: the arrow key still comes through as its two
  // bytes.
  EXPECT_EQ(got, (std::vector<std::string>{"\xFE", "\x82", "\xFE", std::string("\0H", 2)}));
}

// F1 to F10 have consecutive codes, 59 (;) to 68 (D), but F11 and F12 go on at 133, so one formula
// cannot cover all twelve.
TEST(ScreenOps, KeyStringsOfExtendedKeys) {
  EXPECT_EQ(key::function(1), std::string("\0;", 2));
  EXPECT_EQ(key::function(10), std::string("\0D", 2));
  EXPECT_EQ(key::function(11), key::extended(133));
  EXPECT_EQ(key::function(12), key::extended(134));
}

// ---- tones ----

TEST(Tones, QueuedTonesPlayOneAfterAnother) {
  Headless h;
  h.run([] {
    tone(200, 2);
    tone(300, 4);
    pause(1);
  });
  ASSERT_EQ(h.tones().size(), 2u);
  EXPECT_DOUBLE_EQ(h.tones()[0].start, 0);
  EXPECT_NEAR(h.tones()[0].duration, 2 / ticks_per_second, 1e-12);
  EXPECT_NEAR(h.tones()[1].start, 2 / ticks_per_second, 1e-12);
  EXPECT_NEAR(h.tones()[1].duration, 4 / ticks_per_second, 1e-12);
  // The pause starts with the tone: it is heard during the pause.
  EXPECT_DOUBLE_EQ(h.snapshots().front().time, 0);
}

TEST(Tones, EndWaitsForTheQueue) {
  Headless h;
  // The program ends right after queuing the tone, so the 10 ticks on the clock are spent by run,
  // and the last snapshot is taken only after them.
  h.run([] { tone(200, 10); });
  EXPECT_NEAR(h.now(), 10 / ticks_per_second, 1e-12);
  EXPECT_NEAR(h.last().time, 10 / ticks_per_second, 1e-12);
}

TEST(Tones, FullQueueWaitsForOneToFinish) {
  Headless h;
  double at_33rd = -1;
  h.run([&] {
    // The queue takes 32 tones without waiting. The 33rd has to wait for a free place, which comes
    // after one tick when the first tone ends, but it sounds only after all 32, at tick 32.
    for (int i = 0; i < 32; ++i) tone(200, 1);
    EXPECT_EQ(h.now(), 0);
    tone(200, 1);
    at_33rd = h.now();
  });
  EXPECT_NEAR(at_33rd, 1 / ticks_per_second, 1e-12);
  EXPECT_NEAR(h.tones()[32].start, 32 / ticks_per_second, 1e-9);
}

TEST(Tones, DurationZeroEmptiesTheQueue) {
  Headless h;
  h.run([] {
    tone(200, 100);
    tone(200, 100);
    // This also stops the tone that is playing: if just the waiting one were dropped, the end of
    // the program would still wait 100 ticks for the first.
    tone(200, 0);
  });
  EXPECT_EQ(h.now(), 0);  // nothing left to wait for at the end
  EXPECT_FALSE(h.silences().empty());
}

TEST(Tones, DurationsInThirtySecondsOfATick) {
  Headless h;
  h.run([] {
    tone(200, 0.001);  // under 1/32 tick: lasts 1/32
    tone(200, 1.0 / 32 * 3);
  });
  EXPECT_NEAR(h.tones()[0].duration, 1.0 / 32 / ticks_per_second, 1e-12);
  EXPECT_NEAR(h.tones()[1].duration, 3.0 / 32 / ticks_per_second, 1e-12);
}

// ---- deferred painting ----

TEST(LazyPaint, PaintedBeforeAnythingSeesTheScreen) {
  Headless h;
  int painted = 0;
  h.run([&] {
    // The painter refers to this variable and reads it when it runs, not when touch is called. It
    // is declared before the LazyPaint so that it also outlives it.
    int count = 0;
    LazyPaint progress([&] {
      ++painted;
      locate(1, 1);
      print_number(static_cast<float>(count));
    });
    for (count = 1; count <= 100000; ++count) progress.touch();
    // The loop leaves the counter at 100001. No paint has run yet, so without this step the pause
    // would show a number that was never touched.
    --count;
    pause(1);  // the snapshot must show the last count
    for (int i = 0; i < 5; ++i) {
      ++count;
      progress.touch();
    }
    print_text("!");  // another write paints the progress first
    pause(1);
  });
  auto pauses = h.snapshots(Show::pausing);
  ASSERT_EQ(pauses.size(), 2u);
  EXPECT_EQ(pauses[0].line(1), " 100000");
  EXPECT_EQ(pauses[1].line(1), " 100005 !");
  // 100005 touches led to two paints, one for the pause and one for the "!". The second pause adds
  // none because nothing was touched after that write.
  EXPECT_EQ(painted, 2);
}

TEST(LazyPaint, PaintedBeforeTheHandlerWrites) {
  Headless h;
  h.run([] {
    on_error([] {
      print_text("handler");
      pause(1);
      end_program();
    });
    // Kept apart from the loop counter because the paint comes late: the error is raised with the
    // counter at 42, before this is updated, so the line still says 41.
    int shown = 0;
    LazyPaint progress([&] {
      locate(1, 1);
      print_number(static_cast<float>(shown));
    });
    for (int count = 1;; ++count) {
      if (count == 42) devio::raise(9);
      shown = count;
      progress.touch();
    }
  });
  // The paint shows the count as last touched.
  EXPECT_EQ(h.snapshots(Show::pausing).front().line(1), " 41 handler");
}

// The painter makes two writes, and a frame is kept at every change. A frame taken between them
// would hold "line" without its number, so the paint has to appear as one change.
TEST(LazyPaint, NoFrameShowsHalfAPaint) {
  Headless h;
  h.keep_frames();  // a frame at every change
  h.run([] {
    long long shown = 0;
    LazyPaint progress([&] {
      locate(1, 1);
      print_text("line");
      print_number(shown);
    });
    for (long long n = 1; n <= 20000; ++n) {
      // The value is set before the touch, so a paint that follows at any moment finds the number
      // that belongs to it.
      shown = n;
      progress.touch();
    }
  });
  ASSERT_FALSE(h.frames().empty());
  for (const auto& frame : h.frames()) {
    std::string t = frame.line(1);
    // Either nothing yet or the whole progress line, never "line" alone.
    EXPECT_TRUE(t.empty() || (t.size() > 5 && t.rfind("line ", 0) == 0)) << t;
  }
  // No pause or write follows the loop, so the last touched value gets to the screen only because
  // a paint still due is carried out by the end of the program.
  EXPECT_EQ(h.frames().back().line(1).substr(0, 10), "line 20000");
}
