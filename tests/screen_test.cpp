/*
 * Checks the text screen, first as a bare Screen and then through programs that run on a Headless
 * console. The model tests place the cursor, write, and read back cells, cursor and pending wrap.
 * The later ones hand a lambda to run(), which plays out scripted keys, pauses and tones against
 * the console's own clock, and then examine what the console recorded: snapshots, frames, tones
 * and the time reached. A pause is what gives many of these programs a snapshot to look at, so it
 * comes after the output under test.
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

// Trailing blanks are cut so that expected rows can be written short. On a blank row
// find_last_not_of gives npos, which plus 1 wraps to 0, so the whole string is erased and the
// result is "".
std::string row_of(const Screen& s, int row) {
  std::string t = s.text(row);
  t.erase(t.find_last_not_of(' ') + 1);
  return t;
}

// The pending flag belongs to the position: after a full write on row 25 the cursor rests at
// column 80, and row and column alone would not tell that a scroll is still owed.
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

// From column 60 a row has 21 cells left, 60 to 80. So 21 characters fit and end at (2,1), 30 move
// whole to row 2 and end at column 31, and 100, which no row could hold, put 21 on row 1 and 79 on
// row 2, ending at column 80.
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
  // Column 59 must stay blank and column 60 be filled: the item began at the cursor rather than
  // moving down first. The 79 characters left over leave the last cell of row 2 blank.
  EXPECT_EQ(s.at(1, 59).code, ' ');
  EXPECT_EQ(s.at(1, 60).code, 'a');
  EXPECT_EQ(row_of(s, 2), std::string(79, 'a'));
  EXPECT_EQ(s.at(2, 80).code, ' ');
}

// Filling row 10 already moves the cursor to row 11, so the line end goes on to row 12 and leaves
// row 11 empty.
TEST(ScreenModel, EndLineAfterFullRows) {
  Screen s;
  s.place(10, 1);
  s.write(std::string(80, 'a'));
  s.end_line();
  EXPECT_EQ(s.row(), 12);
  EXPECT_EQ(s.col(), 1);

  // On row 25 the held-back scroll comes first, then the line end's own.
  Screen t;
  t.place(25, 1);
  t.write(std::string(80, 'b'));
  EXPECT_EQ(row_of(t, 25), std::string(80, 'b'));
  t.end_line();
  // Two scrolls carry the full row from 25 to 23 and leave row 24 empty between it and the cursor.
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
  // The fit is judged from the row that the pending wrap leads to, not from column 80. One scroll
  // is made, not two, and the four characters leave the cursor at column 5.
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
  s.end_line();
  // The row that scrolled in takes the colour set now, while the old row 25, now row 24, keeps the
  // colour its cells had before.
  EXPECT_EQ(s.at(25, 1).colour, Colour::of(15, 1));
  EXPECT_EQ(s.at(24, 1).colour, Colour::of(7, 0));
}

TEST(ScreenModel, ControlCodesAreGlyphs) {
  Screen s;
  // The codes for tab, form feed and escape take one cell apiece and move nothing else, so three
  // of them leave the cursor at column 4.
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
  // Placing the cursor drops the owed scroll, so the next character overwrites the first q in
  // place. Had the scroll survived, row 25 would hold only "a".
  s.place(25, 1);
  EXPECT_FALSE(s.wrap_pending());
  s.write("a");
  EXPECT_EQ(row_of(s, 25).substr(0, 2), "aq");
}

// ---- operations on a running program ----

TEST(ScreenOps, SetColoursRule) {
  Headless h;
  h.run([] {
    set_colours(15, 1, 1);
    clear_screen();
    pause(1);  // snapshot 0
    // Foreground 31 is 15 plus 16 for blink, and background 9 loses 8 to become 1, giving the
    // Colour::of(15, 1, true) expected below.
    set_colours(31, 9, 3);
    print_text("b");
    pause(1);  // snapshot 1: blink, background 9 is 1
    set_colours(2, 20, 4);  // bad background: foreground kept, border not
  });
  const auto& snaps = h.snapshots();
  // Two snapshots come from the pauses; the third at least must come from the end of the program,
  // after the untrapped error.
  ASSERT_GE(snaps.size(), 3u);
  for (int r = 1; r <= rows; ++r)
    for (int c = 1; c <= columns; ++c) ASSERT_EQ(snaps[0].colour(r, c), Colour::of(15, 1));
  EXPECT_EQ(snaps[0].screen.border(), 1);
  EXPECT_EQ(snaps[1].colour(1, 1), Colour::of(15, 1, true));
  EXPECT_EQ(snaps[1].screen.border(), 3);
  // The untrapped error 5 is reported in light grey on black.
  EXPECT_NE(h.last().text().find("Error 5 at pgm-ctr:"), std::string::npos);
}

// A row holds one bad argument with the others valid or omitted, so the error can only come from
// that one. NaN needs its own row because it compares false with both bounds, and a plain test for
// too low or too high would let it pass.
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
  for (const auto& c : cases) {
    Headless h;
    // Zero stands for no error, so a call that wrongly succeeds shows up as 0 against 5. The error
    // is caught inside the program, before run() could report it as untrapped.
    int number = 0;
    h.run([&] {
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
    // Only the column is given: the row stays 5, and the cursor stays visible from the call
    // before.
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

// Seconds become whole ticks by rounding to the nearest, at about 18.2 ticks a second: 3 seconds
// are 54.6 ticks and wait 55, while 0.01 second is 0.18 of a tick and does not wait.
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
  // An extended key arrives whole from one call, as a zero byte and a code. The length 2 is needed
  // because the literal would otherwise end at its zero byte.
  EXPECT_EQ(got[0], std::string("\0H", 2));
  EXPECT_EQ(got[1], "a");
}

TEST(ScreenOps, ReadKeyNeverWaitsForAKey) {
  Headless h;
  // The script answers the reads in order, with no_key() standing for a poll that finds nothing.
  // The four entries match the three reads in the loop and the one after the pause.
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
  // One second of pause is 18 ticks, and nothing is added to it, so the poll after the pause took
  // no time.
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
  const std::vector<Case> cases = {
      {"nothing", [](Headless&) {}, true},
      {"a microsecond of work", [](Headless& h) { h.sleep_until(h.now() + 1e-6); }, false},
      {"writing", [](Headless&) { print_text("x"); }, false},
      {"an empty write", [](Headless&) { print_text(""); }, false},
  };
  for (const Case& c : cases) {
    Headless h;
    // A thousand empty polls are enough to get past the point where waiting starts; the q after
    // them ends the loop.
    for (int i = 0; i < 1000; ++i) h.no_key();
    h.keys("q");
    std::vector<double> at;  // when each empty poll returned
    h.run([&] {
      locate(1, 1);
      for (;;) {
        // The time is taken right around the poll, so what the program does in between is not
        // counted as waiting.
        double before = h.now();
        if (!read_key().empty()) break;
        at.push_back(h.now() - before);
        c.between(h);
      }
    });
    ASSERT_EQ(at.size(), 1000u) << c.name;
    EXPECT_EQ(std::count(at.begin(), at.begin() + 100, 0.0), 100) << c.name << ": the first polls return at once";
    if (c.waits) {
      // Polls 100 to 199 are left unchecked, so the exact point where waiting begins may change
      // without breaking the test.
      EXPECT_EQ(std::count(at.begin() + 200, at.end(), 0.0), 0) << c.name << ": later polls wait";
      EXPECT_LE(*std::max_element(at.begin(), at.end()), 0.2) << c.name << ": a moment only";
    } else {
      EXPECT_EQ(std::count(at.begin(), at.end(), 0.0), 1000) << c.name << ": no poll waits";
    }
  }
}

// Arguments take effect in the order foreground, background, border, up to the first bad one. With
// 18, 9, 16 the foreground becomes 2 with blink and the background 1, and then the border fails
// and stays 0.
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
  // A number prints with a blank or minus sign before it and a blank after it, hence the two
  // blanks before 7. The fraction .25 has no leading zero, and the blank after 2.5 is not part of
  // the line compared.
  EXPECT_EQ(h.last().line(1), " 5 -3  7  .25  2.5");
}

// The second byte runs from ';' (59) for key 1 to 'D' (68) for key 10. Keys 11 and 12 do not carry
// on from there but use 133 and 134.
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
  // tone() returns without waiting for the sound, so both are queued at time 0 and the second
  // starts when the first has had its 2 ticks.
  EXPECT_NEAR(h.tones()[1].start, 2 / ticks_per_second, 1e-12);
  EXPECT_NEAR(h.tones()[1].duration, 4 / ticks_per_second, 1e-12);
  // The pause starts with the tone: it is heard during the pause.
  EXPECT_DOUBLE_EQ(h.snapshots().front().time, 0);
}

TEST(Tones, EndWaitsForTheQueue) {
  Headless h;
  h.run([] { tone(200, 10); });
  EXPECT_NEAR(h.now(), 10 / ticks_per_second, 1e-12);
  EXPECT_NEAR(h.last().time, 10 / ticks_per_second, 1e-12);
}

// The queue takes 32 tones without moving the clock. The 33rd call returns only after the first
// tone has ended, at 1 tick, yet its own sound starts behind the other 32, at 32 ticks.
TEST(Tones, FullQueueWaitsForOneToFinish) {
  Headless h;
  double at_33rd = -1;
  h.run([&] {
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
    // A zero duration discards the 200 ticks of sound queued before it.
    tone(200, 0);
  });
  EXPECT_EQ(h.now(), 0);  // nothing left to wait for at the end
  EXPECT_FALSE(h.silences().empty());
}

TEST(Tones, DurationsInThirtySecondsOfATick) {
  Headless h;
  h.run([] {
    // This is 0.032 of a thirty-second, which is raised to one whole unit rather than dropped,
    // since a duration of zero would empty the queue instead.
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
    int count = 0;
    // The callback reads count when it is run, not when touch() is called, so a burst of touches
    // costs one paint with the latest value. That is why 100005 touches lead to two paints.
    LazyPaint progress([&] {
      ++painted;
      locate(1, 1);
      print_number(static_cast<float>(count));
    });
    for (count = 1; count <= 100000; ++count) progress.touch();
    // The loop leaves count at 100001, and the paint that the pause sets off would show that
    // value.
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
    int shown = 0;
    LazyPaint progress([&] {
      locate(1, 1);
      print_number(static_cast<float>(shown));
    });
    for (int count = 1;; ++count) {
      // The error comes before shown is updated, so the touched value is 41 while count is already
      // 42. Painting from shown keeps the unfinished step off the screen.
      if (count == 42) devio::raise(9);
      shown = count;
      progress.touch();
    }
  });
  // The paint shows the count as last touched.
  EXPECT_EQ(h.snapshots(Show::pausing).front().line(1), " 41 handler");
}

// One paint makes several screen changes, and a frame is kept at every change, so a paint that was
// not treated as a unit would leave a frame with "line" and no number.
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
  EXPECT_EQ(h.frames().back().line(1).substr(0, 10), "line 20000");
}
