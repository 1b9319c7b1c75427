/*
 * Checks how typed keys become a value, first through the item rules called directly on strings,
 * then through the line editor run on a scripted headless console. An editor test queues its keys
 * before it starts a program, because a read with nothing left in the queue ends the run. The
 * program calls one input function and usually pauses after it, so that the screen is recorded
 * once the line is done. The test then compares the returned value with the recorded screens,
 * where rows and columns count from 1 on a screen of 25 by 80.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "devio/headless/headless.h"
#include "devio/screen/input.h"
#include "devio/screen.h"

using namespace devio;

// An item starts after the leading blanks, tabs and line ends, and stops at the first comma. A
// quote at its start changes that: the item runs to the closing quote, or to the end of the line
// if there is none, so the comma in "a,b" stays and the c after it is dropped.
TEST(ItemRule, TextItems) {
  struct Case {
    std::string typed, item;
  } cases[] = {
      {"   fred.txt  ", "fred.txt  "},  // trailing blanks stay
      {"a,b", "a"},
      {"\"a,b\" c", "a,b"},
      {"\"open", "open"},
      {"\t\n x", "x"},
      {"", ""},
      {"   ", ""},
      {",x", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(text_item(c.typed), c.item) << c.typed;
}

// The value comes from as much of the start of the item as reads as a number, and is 0 when
// nothing does. The comma still ends the item, so 7,5 is 7 and not 7.5.
TEST(ItemRule, NumberItems) {
  struct Case {
    std::string typed;
    float value;
  } cases[] = {{"", 0}, {"12abc", 12}, {"abc", 0}, {"7,5", 7}, {"  -3", -3}, {"&H10", 16}};
  for (const auto& c : cases) EXPECT_EQ(number_item(c.typed), c.value) << c.typed;
  // 1e39 is a well-formed number but above the largest float, about 3.4e38, so it must throw
  // rather than become infinity.
  EXPECT_THROW(number_item("1e39"), Error);
}

namespace {

// Runs one input and returns its result with the screen as it ended.
template <typename F>
auto typed(Headless& h, F input) {
  // Starts out empty or zero, and that is what the caller gets if the run ends before the input
  // returns.
  decltype(input()) result{};
  h.run([&] {
    // The colours come before the clear so that the whole screen takes them, and the clear makes
    // the input start at row 1, column 1, which the expected rows rely on.
    set_colours(15, 1, 1);
    clear_screen();
    result = input();
    // Makes the console record a pausing screen, the one that paused() looks for.
    pause(1);
  });
  return result;
}

// The screen at the first pause, taken right after the input.
const Headless::Snapshot& paused(const Headless& h) {
  // Screens recorded while the editor waited for keys come earlier in the list, so the reason has
  // to be checked.
  for (const auto& s : h.snapshots())
    if (s.why == Show::pausing) return s;
  return h.last();
}

}  // namespace

// The echo holds the whole typed line, though only its first item is returned. The three blanks
// after the question mark are the one printed with it and the two typed.
TEST(LineEditor, PromptQuestionAndEcho) {
  Headless h;
  h.line("  name.txt, rest");
  auto got = typed(h, [] { return input_text("Enter : ", true); });
  EXPECT_EQ(got, "name.txt");
  EXPECT_EQ(paused(h).line(1), "Enter : ?   name.txt, rest");
  EXPECT_EQ(paused(h).screen.row(), 2);
  EXPECT_EQ(paused(h).screen.col(), 1);
}

TEST(LineEditor, QuestionMarkAlone) {
  Headless h;
  h.line("x");
  typed(h, [] { return input_text(std::nullopt, true); });
  EXPECT_EQ(paused(h).line(1), "? x");
}

// Unlike input_text, input_line applies no item rule: blanks, comma and quotes all come back.
TEST(LineEditor, WholeLineKeepsEverything) {
  Headless h;
  h.line("  a, \"b\"  ");
  EXPECT_EQ(typed(h, [] { return input_line("> "); }), "  a, \"b\"  ");
}

// Left erases just as Backspace does: abc becomes ab, then a, and the x makes ax. Esc erases the
// typed text but stops at the prompt.
TEST(LineEditor, BackspaceLeftArrowAndEsc) {
  Headless h;
  h.keys("abc").key(key::backspace).key(key::left).keys("x").key(key::enter);
  EXPECT_EQ(typed(h, [] { return input_line(std::nullopt); }), "ax");
  EXPECT_EQ(paused(h).line(1), "ax");

  Headless e;
  e.keys("hello").key(key::esc).keys("ok").key(key::enter);
  EXPECT_EQ(typed(e, [] { return input_line("P:"); }), "ok");
  EXPECT_EQ(paused(e).line(1), "P:ok");
}

TEST(LineEditor, EscLeavesBlanksInTheCurrentColour) {
  Headless h;
  h.keys("hello").key(key::esc).key(key::enter);
  typed(h, [] { return input_line(std::nullopt); });
  const auto& s = paused(h);
  EXPECT_EQ(s.line(1), "");
  for (int c = 1; c <= 5; ++c) EXPECT_EQ(s.colour(1, c), Colour::of(15, 1));
}

TEST(LineEditor, BackspaceOnEmptyLineAndAtTopLeft) {
  Headless h;
  h.key(key::backspace).keys("a").key(key::enter);
  EXPECT_EQ(typed(h, [] { return input_line(std::nullopt); }), "a");

  // At row 1, column 1 nothing is taken back (the typed text wrapped there).
  Headless t;
  t.key(key::backspace).key(key::enter);
  std::string got;
  t.run([&] {
    locate(25, 80);
    print_text("z");  // pending wrap on the last cell
    got = input_line(std::nullopt);
  });
  EXPECT_EQ(got, "");
}

// The first 80 characters fill row 1 and the last stands alone on row 2. The first Backspace
// clears that one, and the second must step back over the row end to column 80, which leaves 79.
TEST(LineEditor, BackspaceAcrossARowEnd) {
  Headless h;
  h.keys(std::string(81, 'k')).key(key::backspace).key(key::backspace).key(key::enter);
  EXPECT_EQ(typed(h, [] { return input_line(std::nullopt); }), std::string(79, 'k'));
  EXPECT_EQ(paused(h).line(1), std::string(79, 'k'));
  EXPECT_EQ(paused(h).line(2), "");
}

TEST(LineEditor, BackspaceAfterTheLastCellOfTheScreen) {
  // The last character filled row 25, column 80 (a wrap is pending): that
  // is the cell Backspace clears, with no scroll.
  Headless h;
  h.keys("abc").key(key::backspace).key(key::backspace).keys("xy").key(key::enter);
  std::string got;
  h.run([&] {
    locate(25, 78);
    got = input_line(std::nullopt);
    pause(1);
  });
  EXPECT_EQ(got, "axy");
  const auto& waits = h.snapshots(Show::waiting);
  // Each waiting screen is recorded before its key is taken, so waits[n] shows the effect of the
  // first n keys: waits[4] follows a, b, c and one Backspace.
  ASSERT_EQ(waits.size(), 8u);  // one look per key
  EXPECT_EQ(waits[4].line(25), std::string(77, ' ') + "ab");  // after the first Backspace
  EXPECT_EQ(waits[4].screen.col(), 80);
  EXPECT_EQ(waits[4].line(24), "");
  EXPECT_EQ(waits[5].line(25), std::string(77, ' ') + "a");  // after the second
  EXPECT_EQ(waits[5].screen.col(), 79);
  EXPECT_EQ(waits[7].line(25), std::string(77, ' ') + "axy");
  // Enter: the held-back scroll, then the line end's own.
  EXPECT_EQ(paused(h).line(23), std::string(77, ' ') + "axy");
}

// The line holds at most 255 characters, so b and c are dropped. Backspace then removes the last
// a, not a dropped key, and z takes its place. Rows 1 to 3 show 240 characters, leaving 14 a's and
// the z on row 4.
TEST(LineEditor, FullLineIgnoresKeysUntilBackspace) {
  Headless h;
  h.keys(std::string(255, 'a')).keys("bc").key(key::backspace).keys("z").key(key::enter);
  std::string got = typed(h, [] { return input_line(std::nullopt); });
  EXPECT_EQ(got, std::string(254, 'a') + "z");
  // 255 characters fill rows 1 to 4; the ignored keys never echoed.
  EXPECT_EQ(paused(h).line(4), std::string(94 - 80 + 1, 'a').substr(0, 14) + "z");
}

TEST(LineEditor, ExtendedKeyAddsCodeZero) {
  Headless h;
  h.keys("a").key(key::up).keys("b").key(key::enter);
  std::string got = typed(h, [] { return input_line(std::nullopt); });
  // The length is given because a string built from the bare literal would stop at the zero byte.
  EXPECT_EQ(got, std::string("a\0b", 3));
  EXPECT_EQ(paused(h).screen.at(1, 2).code, 0);
  EXPECT_EQ(paused(h).screen.at(1, 3).code, 'b');
}

TEST(LineEditor, CursorShownWhileTypingThenPutBack) {
  Headless h;
  h.keys("a").key(key::enter);
  typed(h, [] { return input_line(std::nullopt); });
  auto waits = h.snapshots(Show::waiting);
  ASSERT_FALSE(waits.empty());
  EXPECT_TRUE(waits.front().screen.cursor_visible());
  EXPECT_FALSE(paused(h).screen.cursor_visible());
}

// Enter on row 25 scrolls the screen up by one: the typed text moves to row 24, the text on row 1
// is lost, and the cursor stays on the bottom row.
TEST(LineEditor, EndOfLineScrollsAtTheBottom) {
  Headless h;
  h.line("last");
  h.run([] {
    print_text("top");
    locate(25, 1);
    input_line(std::nullopt);
    pause(1);
  });
  const auto& s = paused(h);
  EXPECT_EQ(s.line(24), "last");
  EXPECT_EQ(s.line(1), "");
  EXPECT_EQ(s.screen.row(), 25);
}

TEST(LineEditor, NumberInput) {
  struct Case {
    std::string typed;
    float value;
  } cases[] = {{"", 0}, {"12abc", 12}, {"abc", 0}, {"7,5", 7}, {" 20", 20}};
  for (const auto& c : cases) {
    Headless h;
    h.line(c.typed);
    EXPECT_EQ(typed(h, [] { return input_number("Enter width : ", true); }), c.value) << c.typed;
    std::string shown = "Enter width : ? " + c.typed;
    // line() gives a row without its trailing blanks, so the expected text must lose them too;
    // with nothing typed it ends at the question mark.
    shown.erase(shown.find_last_not_of(' ') + 1);
    EXPECT_EQ(paused(h).line(1), shown);
  }
}

TEST(LineEditor, SecretEntryEchoesStars) {
  Headless h;
  h.keys("key").key(key::backspace).keys("Y").key(key::enter);
  EXPECT_EQ(typed(h, [] { return input_secret("K: "); }), "keY");
  EXPECT_EQ(paused(h).line(1), "K: ***");
}

// The keys after the Break would complete the line, so a Break that was missed would let
// input_line return.
TEST(LineEditor, BreakWhileWaiting) {
  Headless h;
  h.keys("ab").press_break().keys("c").key(key::enter);
  bool returned = false;
  int status = h.run([&] {
    input_line(std::nullopt);
    returned = true;
  });
  EXPECT_FALSE(returned);
  EXPECT_EQ(status, 130);
}

// ---- characters code page 437 lacks ----

TEST(LineEditor, ACharacterCodePage437LacksIsTheStandInByDefault) {
  // The program receives code page bytes: the lambda becomes 0xFE, which shows as a black square,
  // while the e acute has a code of its own, 0x82.
  Headless h;
  h.typed("a\u03BB\u00E9").key(key::enter);
  EXPECT_EQ(typed(h, [] { return input_line("> "); }), "a\xFE\x82");
  EXPECT_EQ(paused(h).line(1), "> a\xFE\x82");
  EXPECT_EQ(paused(h).shown(1), "> a\u25A0\u00E9");
}

// With type_unicode on, the line editor takes every character and returns
// the line in UTF-8; each shows as it does in a Linux text.
TEST(LineEditor, TypedUnicodeTakesEveryCharacter) {
  struct Case {
    const char* name;
    std::function<void(Headless&)> keys;  // Enter follows
    std::string line;
    std::string shown;  // row 1
  };
  // The returned line and the shown row can differ. A hidden character stays in the line without a
  // cell, a leading mark gets a blank cell rather than joining the prompt's, and an extended key
  // is a zero byte that shows as a blank.
  const std::vector<Case> cases = {
      {"Cyrillic", [](Headless& h) { h.typed("\u043F\u0440\u0438\u0432\u0435\u0442"); },
       "\u043F\u0440\u0438\u0432\u0435\u0442", "> \u043F\u0440\u0438\u0432\u0435\u0442"},
      {"Backspace takes back one letter", [](Headless& h) { h.typed("\u043F\u0440\u0438\u0432\u0435\u0442").key(key::backspace); },
       "\u043F\u0440\u0438\u0432\u0435", "> \u043F\u0440\u0438\u0432\u0435"},
      {"Left too", [](Headless& h) { h.typed("\u03BB\u03BC").key(key::left); }, "\u03BB", "> \u03BB"},
      {"a wide character's erase blanks both its cells",
       [](Headless& h) { h.typed("\u65E5\u672C").key(key::backspace).typed("x"); }, "\u65E5x", "> \u65E5x"},
      {"a code page 437 key is its character", [](Headless& h) { h.typed("\u00E9\u2554"); }, "\u00E9\u2554",
       "> \u00E9\u2554"},
      {"a mark rides on the letter before it", [](Headless& h) { h.typed("e\u0301x"); }, "e\u0301x", "> e\u0301x"},
      {"Backspace takes back the mark alone", [](Headless& h) { h.typed("e\u0301").key(key::backspace); }, "e", "> e"},
      {"a mark on a wide character", [](Headless& h) { h.typed("\u65E5\u0301"); }, "\u65E5\u0301", "> \u65E5\u0301"},
      {"a mark first: on a blank of its own", [](Headless& h) { h.typed("\u0301a"); }, "\u0301a", ">  \u0301a"},
      {"the prompt takes no mark", [](Headless& h) { h.typed("\u0301").key(key::backspace).typed("b"); }, "b", "> b"},
      {"a hidden character takes no cell", [](Headless& h) { h.typed("a\u200Bb").key(key::backspace); }, "a\u200B", "> a"},
      {"Esc takes back all", [](Headless& h) { h.typed("\u65E5\u043Fe\u0301").key(key::esc).typed("ok"); }, "ok", "> ok"},
      {"a control as without", [](Headless& h) { h.keys("\x01"); }, "\x01", "> \u263A"},
      {"an extended key as without", [](Headless& h) { h.keys("a").key(key::up).keys("b"); }, std::string("a\0b", 3),
       "> a b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Headless h;
    c.keys(h);
    h.key(key::enter);
    EXPECT_EQ(typed(h, [] {
                type_unicode(true);
                return input_line("> ");
              }),
              c.line);
    EXPECT_EQ(paused(h).shown(1), c.shown);
    // Catches a character that spilled over or a line end too many, which row 1 alone would not
    // show.
    EXPECT_EQ(paused(h).line(2), "");
  }
}

TEST(LineEditor, TypedUnicodeLeavesTheLastColumnBlankForAWideCharacter) {
  Headless h;
  h.typed("\u65E5").key(key::backspace).typed("a\u65E5").key(key::enter);
  std::string got;
  h.run([&] {
    type_unicode(true);
    // The prompt takes columns 78 and 79, which leaves one cell on the row, too few for a
    // character two cells wide.
    locate(1, 78);
    got = input_line("> ");
    pause(1);
  });
  EXPECT_EQ(got, "a\u65E5");
  const auto& waits = h.snapshots(Show::waiting);
  ASSERT_EQ(waits.size(), 5u);  // one look per key
  // 日 at column 80 goes on at the next row; taken back, the cursor is in column 80 again.
  EXPECT_EQ(waits[1].shown(1), std::string(77, ' ') + ">");
  EXPECT_EQ(waits[1].shown(2), "\u65E5");
  EXPECT_EQ(waits[2].shown(2), "");
  EXPECT_EQ(waits[2].screen.row(), 1);
  EXPECT_EQ(waits[2].screen.col(), 80);
  EXPECT_EQ(paused(h).shown(1), std::string(77, ' ') + "> a");
  EXPECT_EQ(paused(h).shown(2), "\u65E5");
}

// The limit of 255 counts characters, not bytes: each of these letters takes two bytes in UTF-8.
// The 256th is ignored, Backspace leaves 254, and the wide character fills the last place.
TEST(LineEditor, TypedUnicodeCountsCharacters) {
  Headless h;
  std::string many;
  for (int i = 0; i < 256; ++i) many += "\u043F";
  h.typed(many).key(key::backspace).typed("\u65E5").key(key::enter);
  std::string want;
  for (int i = 0; i < 254; ++i) want += "\u043F";
  want += "\u65E5";
  EXPECT_EQ(typed(h, [] {
              type_unicode(true);
              return input_line(std::nullopt);
            }),
            want);
}

// Four characters are typed and one is taken back, so three stars remain in both modes. The
// combining mark has a star of its own, although in plain echo it would share the cell of its
// letter.
TEST(LineEditor, SecretEntryEchoesAStarForEveryCharacter) {
  for (bool unicode : {false, true}) {
    SCOPED_TRACE(unicode ? "typed unicode" : "code page 437");
    Headless h;
    h.typed("\u65E5e\u0301\u043F").key(key::backspace).key(key::enter);
    std::string got = typed(h, [&] {
      type_unicode(unicode);
      return input_secret("K: ");
    });
    // The second literal is split after \xFE because e is a hex digit and would be read as part of
    // the escape.
    EXPECT_EQ(got, unicode ? "\u65E5e\u0301" : "\xFE" "e\xFE");
    EXPECT_EQ(paused(h).line(1), "K: ***");
  }
}
