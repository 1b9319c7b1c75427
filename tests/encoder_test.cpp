// MARVEN as the user meets it: whole runs on the headless console, read
// back from its screens, tones, pauses, files and printer output.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <utility>

#include "devio/headless/headless.h"
#include "devio/screen/input.h"
#include "devio/screen.h"
#include "devio/text.h"
#include "tests/support.h"
#include "encoder/marven.h"

namespace {

namespace fs = std::filesystem;
using devio::Headless;
using devio::Show;
using Snapshot = devio::Headless::Snapshot;

// The texts are written out here in full, so a change of wording in the program, down to a single
// blank, fails the tests that compare them.
const std::string kWelcome = "   Welcome to MARVEN 3.0, the keyword encoder, by the MARVEN author.";
const std::string kCredit = "   MARVEN 3.0 came to you in MARVEN3.ZIP from the MARVEN author.";
const std::string kContact = "   The author's contact is in the instructions that come with MARVEN.";
// The questions keep the blank behind their colon, because the answer is shown right after it:
// kMenu + "q" is the row once q is typed. Where a question stands unanswered at the end of the
// compared text, the tests pass it through trimmed() first, as Snapshot's text() and line() come
// without trailing blanks.
const std::string kMenu = "   En(C)rypt, (D)ecrypt, or (Q)uit : ";
const std::string kKeyword = "   Please enter a keyword : ";
const std::string kRunAgain = "   Run again? (Y or N) : ";
const std::string kEncSource = "   (T)ype in the msg manually or get the text from (F)ile? : ";
const std::string kEncOutput = "   Send encoded text to (S)creen, (F)ile or (P)rinter? : ";
const std::string kPaging = "   Press <ENTER> to see the next line coded...  (Q Quits) : ";
const std::string kDecSource = "   Get encrypted codes from (K)eyboard or (F)ile? (Q Quits) : ";
const std::string kDecOutput = "   Output to (F)ile, (S)creen, or (P)rinter? : ";
const std::string kNumber = "   Enter a number (999 Quits) : ";
const std::string kLinePrompt = "Press <ENTER> to see the next line (Q Quits) : ";
const std::string kContinue = "Press <ENTER> to continue : ";
// One entry per screen row, starting at row 3. The empty entries count too: the 11 entries fill
// rows 3 to 13, which puts the Enter prompt on row 14. Adding or removing an entry moves the row
// numbers in expect_error_exit.
const std::vector<std::string> kNotice = {
    "An error has occurred!!  You may have entered a file name or directory",
    "that doesn't exist, or you may have entered an invalid response to a",
    "question.  You may have tried to decode a file that's not an encrypted file.",
    "You may have tried to read in too large of a file.  You may have misspelled",
    "a file name or directory name....",
    "",
    "Basically, something went wrong.  There are so many things that COULD",
    "have gone wrong that it's not possible to cover them all here....",
    "",
    "Please try again!!!!",
    "",
};

using testing_support::PrinterFile;
using testing_support::read_bytes;
using testing_support::trimmed;
using testing_support::write_bytes;

struct TempDir : testing_support::TempDir {
  TempDir() : testing_support::TempDir("marven") {}
};

// Stands for "not found" in two senses here: a text missing from a screen, and a snapshot missing
// from the run.
constexpr std::size_t npos = std::string::npos;

// Gives the index of the first snapshot, from `from` on and including it, whose screen holds the
// text, or npos. Calls can be nested to test order: if the inner search finds nothing it passes
// npos as `from`, the loop never starts, and the outer result is npos too, so the expectation
// fails instead of searching from the beginning.
std::size_t first_index(const Headless& h, const std::string& text, std::size_t from = 0) {
  const auto& all = h.snapshots();
  for (std::size_t i = from; i < all.size(); ++i)
    if (all[i].screen.text().find(text) != npos) return i;
  return npos;
}

// Counts only snapshots taken for the given reason. The same text can stand on screen in several
// snapshots, so asking for Show::pausing counts how often the program paused on it, for instance
// how many times the banner was shown.
std::size_t count_showing(const Headless& h, const std::string& text, Show why) {
  std::size_t n = 0;
  for (const auto& s : h.snapshots())
    if (s.why == why && s.screen.text().find(text) != npos) ++n;
  return n;
}

// Returns the first pause with the text on screen, or null, so callers test it with ASSERT_NE
// before reading it. The pointer leads into the snapshot list of h and is good only as long as h
// and that list stay as they are.
const Snapshot* pause_showing(const Headless& h, const std::string& text) {
  for (const auto& s : h.snapshots())
    if (s.why == Show::pausing && s.screen.text().find(text) != npos) return &s;
  return nullptr;
}

// Looks for a tone of 200 Hz lasting 10 ticks that starts at time t. Start and length are
// floating-point seconds worked out from ticks, so they are compared within 1e-9 and not for
// equality.
bool refusal_tone_at(const Headless& h, double t) {
  for (const auto& tone : h.tones())
    if (tone.hz == 200 && std::abs(tone.start - t) < 1e-9 &&
        std::abs(tone.duration - 10 / devio::ticks_per_second) < 1e-9)
      return true;
  return false;
}

// The program ended at its farewell: exit colours, closing lines, 2 seconds.
void expect_farewell(const Headless& h) {
  // The snapshot before the last is read further down, and with fewer than two the index size() -
  // 2 would wrap round. ASSERT leaves only this helper, so the calling test goes on after a
  // failure here.
  ASSERT_GE(h.snapshots().size(), 2u);
  const Snapshot& end = h.last();
  EXPECT_EQ(end.why, Show::ending);
  // Two empty rows, then the closing lines on rows 3 and 4. The empty row after them does not show
  // in text(), which is why the cursor row is tested as well.
  EXPECT_EQ(end.text(), "\n\n" + kCredit + "\n" + kContact);
  EXPECT_EQ(end.screen.row(), 6);  // below the closing empty line
  EXPECT_EQ(end.screen.col(), 1);
  EXPECT_NE(end.line(3).find("MARVEN3.ZIP"), npos);
  // Opposite corners of the 25 by 80 screen are looked at, to show that the exit colours cover the
  // screen and not just the written rows.
  EXPECT_EQ(end.colour(1, 1), devio::Colour::of(15, 0));
  EXPECT_EQ(end.colour(25, 80), devio::Colour::of(15, 0));
  EXPECT_EQ(end.screen.border(), 0);
  // The last pause comes immediately before the ending snapshot and shows the same text, so
  // nothing is written or cleared between the wait and the end of the program.
  const Snapshot& wait = h.snapshots()[h.snapshots().size() - 2];
  EXPECT_EQ(wait.why, Show::pausing);
  EXPECT_EQ(wait.ticks(), 36);
  EXPECT_EQ(wait.text(), end.text());
  // Every scripted key must have been read. This catches a run that skipped a question, and it
  // means each script has to supply exactly the answers the program asks for.
  EXPECT_EQ(h.keys_left(), 0u);
}

// The error notice, then Enter, then the farewell and the end.
void expect_error_exit(const Headless& h) {
  const Snapshot* notice = h.find(kNotice[0]);
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->line(1), "");
  EXPECT_EQ(notice->line(2), "");
  // Entry i belongs on row i + 3: entry 0 on row 3, the last one, entry 10, on row 13.
  for (std::size_t i = 0; i < kNotice.size(); ++i) EXPECT_EQ(notice->line(static_cast<int>(i) + 3), kNotice[i]);
  EXPECT_EQ(notice->line(14), trimmed(kContinue));
  EXPECT_EQ(notice->screen.row(), 14);
  // Columns count from 1, so a cursor standing right behind the 28 characters of the prompt is in
  // column 29. Anything written after the prompt would push it further.
  EXPECT_EQ(notice->screen.col(), static_cast<int>(kContinue.size()) + 1);  // no "? " after the prompt
  EXPECT_EQ(notice->colour(1, 1), devio::Colour::of(15, 1));
  EXPECT_EQ(notice->why, Show::waiting);
  expect_farewell(h);
}

// Also keeps the screen as it stood when each tone was sounded, to tell
// whether a refusal sounds before or after its message.
class Listening : public Headless {
 public:
  // The screen is copied before the tone is handed on, so the copy shows exactly what stood there
  // when the sound began. The call to Headless::play must stay, since tones() and refusal_tone_at
  // depend on the tone being recorded there.
  void play(const devio::Tone& tone) override {
    heard.push_back(Snapshot{devio::screen(), Show::update, tone.start});
    Headless::play(tone);
  }
  // One entry per tone, in the order played; the time of each is the start of its tone.
  std::vector<Snapshot> heard;
};

// ---------------------------------------------------------------- start-up

TEST(MarvenStart, BannerInTextColoursThenTwoSecondPause) {
  // "key" answers the keyword question and "q" the main menu, the shortest script that ends in a
  // normal farewell and exit code 0.
  Headless h;
  h.line("key").line("q");
  EXPECT_EQ(h.run(marven::program), 0);
  const Snapshot* banner = pause_showing(h, "*** PLEASE WAIT ***");
  ASSERT_NE(banner, nullptr);
  EXPECT_EQ(banner->text(), "\n\n" + kWelcome +
                                "\n   Free to copy and share unchanged; use it at your own risk."
                                "\n   Questions and comments: see the enclosed instructions for the author.\n"
                                "\n   *** PLEASE WAIT ***");
  EXPECT_EQ(banner->ticks(), 36);
  EXPECT_EQ(banner->colour(1, 1), devio::Colour::of(15, 1));
  EXPECT_EQ(banner->colour(25, 80), devio::Colour::of(15, 1));
  EXPECT_EQ(banner->screen.border(), 1);
  EXPECT_NE(banner->line(3).find("MARVEN 3.0"), npos);
  EXPECT_TRUE(h.tones().empty());
  // The keyword is asked on a cleared screen after the pause.
  const Snapshot* ask = h.find(kKeyword);
  ASSERT_NE(ask, nullptr);
  EXPECT_EQ(ask->text(), "\n\n" + trimmed(kKeyword));
  // The keyword question appears at the very moment the banner's pause ends, so no other wait or
  // timed step may come between them.
  EXPECT_EQ(ask->time, banner->time + banner->slept);
}

TEST(MarvenStart, CommandLineArgumentsAreRefused) {
  // The last list holds an argument with leading blanks: blanks in front do not make it count as
  // empty. An argument of blanks alone is accepted, which BlankCommandTailCountsAsNone tests.
  const std::vector<std::vector<std::string>> argument_lists = {{"x"}, {"/?"}, {"notes.txt", "more"}, {"  a"}};
  for (const auto& args : argument_lists) {
    Headless h;
    // These keys must remain unread. "key" and "q" with an Enter after each make 4 + 2 = 6 keys,
    // the number expected in keys_left() below.
    h.line("key").line("q");
    EXPECT_EQ(h.run(marven::program, args), 2) << "as for a bad option";
    EXPECT_EQ(h.last().text(),
              "\n\n   Command line parameters are no longer allowed!\n"
              "   Please read the enclosed instructions before proceeding!\n\n\n\n" +
                  kCredit + "\n" + kContact)
        << args[0];
    EXPECT_EQ(h.last().screen.row(), 11);  // below the closing empty line
    EXPECT_EQ(h.last().colour(1, 1), devio::Colour::of(15, 0));
    EXPECT_EQ(h.last().screen.border(), 0);
    EXPECT_EQ(h.find("PLEASE WAIT"), nullptr);
    EXPECT_EQ(h.find("keyword"), nullptr);
    // No snapshot was taken while waiting for input, so the program refuses and leaves without
    // asking for so much as an Enter.
    EXPECT_EQ(h.snapshots(Show::waiting).size(), 0u);
    EXPECT_EQ(h.keys_left(), 6u);  // nothing was asked
    ASSERT_EQ(h.snapshots(Show::pausing).size(), 1u);
    EXPECT_EQ(h.snapshots(Show::pausing)[0].ticks(), 36);
  }
}

// An argument made of blanks only is treated like a start without arguments: the banner comes up
// and the script runs through to the farewell.
TEST(MarvenStart, BlankCommandTailCountsAsNone) {
  Headless h;
  h.line("key").line("q");
  h.run(marven::program, {"   "});
  EXPECT_NE(pause_showing(h, "*** PLEASE WAIT ***"), nullptr);
  expect_farewell(h);
}

// ----------------------------------------------------------------- keyword

TEST(MarvenKeyword, TypedWithAStarForEveryCharacter) {
  Headless h;
  // The answer has 12 characters, the comma and the blank among them, and each gets its star,
  // although the item rule later cuts the keyword at the comma. The stars follow the typing, not
  // the keyword that comes out of it.
  h.line("Secret, more").line("q");
  h.run(marven::program);
  const Snapshot* typed = h.find(kKeyword + "************");
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(typed->line(3), kKeyword + "************");
  // Goes through the whole run, not just the keyword screen, so the keyword may not turn up on a
  // later screen either, as typed or in upper case.
  for (const auto& s : h.snapshots()) {
    EXPECT_EQ(s.screen.text().find("Secret"), npos);
    EXPECT_EQ(s.screen.text().find("SECRET"), npos);
    EXPECT_EQ(s.screen.text().find("more"), npos);
  }
}

TEST(MarvenKeyword, EditingAKeywordErasesItsStars) {
  // Typed "abX", Backspace, "c": the keyword is ABC and the screen shows three stars.
  Headless h;
  // The X is typed and taken back, so both the keyword and its stars must lose it. If it stayed,
  // the key would be A, B, X, C and the third code of the message "ABC" would be 67 - 88 = -21
  // instead of 0.
  h.keys("abX").key(devio::key::backspace).keys("c").key("\r");
  h.line("c").line("t").line("ABC").line("").line("s").line("").line("n");
  h.run(marven::program);
  std::size_t menu = first_index(h, kMenu);
  ASSERT_NE(menu, npos);
  // The snapshot just before the first one with the menu is the last look at the keyword screen.
  // Comparing the whole row shows that the fourth place, where the X had its star, is blank again.
  EXPECT_EQ(h.snapshots()[menu - 1].line(3), kKeyword + "***");
  EXPECT_NE(first_index(h, kKeyword + "**"), npos);
  const Snapshot* codes = h.find(kPaging);
  ASSERT_NE(codes, nullptr);
  EXPECT_EQ(codes->line(3), " 0  0  0 888");
}

TEST(MarvenKeyword, EmptyKeywordIsRefusedAndTheProgramRestarts) {
  // Nothing typed, blanks alone and a lone tab come to the same thing: no keyword is left once the
  // leading blanks are dropped.
  for (const std::string typed : {"", "   ", "\t"}) {
    Headless h;
    h.line(typed).line("key").line("q");
    h.run(marven::program);
    const Snapshot* refusal = pause_showing(h, "Invalid keyword!");
    ASSERT_NE(refusal, nullptr) << "[" << typed << "]";
    EXPECT_EQ(refusal->text(), "\n   Invalid keyword!");
    EXPECT_EQ(refusal->ticks(), 36);
    EXPECT_TRUE(refusal_tone_at(h, refusal->time));
    // The banner and its pause come again, then the keyword is asked again.
    EXPECT_EQ(count_showing(h, "*** PLEASE WAIT ***", Show::pausing), 2u);
    // The search starts at the refusal, because the banner from the start of the run would
    // otherwise be found and prove nothing.
    std::size_t again = first_index(h, "*** PLEASE WAIT ***", first_index(h, "Invalid keyword!"));
    ASSERT_NE(again, npos);
    EXPECT_NE(first_index(h, kKeyword, again), npos);
    expect_farewell(h);
  }
}

// The keyword as typed and the codes of "A" under it: what the item rule
// keeps, upper-cased.
TEST(MarvenKeyword, ItemRuleAndUpperCase) {
  struct Case {
    std::string typed;
    std::string codes;  // of the message "Aa," on the screen
  };
  // A code is the message byte minus the key byte, with the key repeated along the line. Under B
  // (66) the message "Aa," gives 65 - 66 = -1, 97 - 66 = 31 and 44 - 66 = -22. The quoted key B ,
  // C gives 97 - 44 = 53 and 44 - 67 = -23 in the last two places. With the trailing blank kept,
  // the second code is 97 - 32 = 65 and the third is back at B.
  const Case cases[] = {
      {"b", "-1  31 -22 888"},       // B = 66
      {"B", "-1  31 -22 888"},       // the same in upper case
      {"b,c", "-1  31 -22 888"},     // cut at the comma
      {"\"b,c\"", "-1  53 -23 888"}, // quoted: B , C
      {"b ", "-1  65 -22 888"},      // the trailing blank belongs to it
      {"  b", "-1  31 -22 888"},     // leading blanks are dropped
  };
  for (const auto& c : cases) {
    Headless h;
    h.line(c.typed).line("c").line("t").line("Aa,").line("").line("s").line("").line("n");
    h.run(marven::program);
    const Snapshot* shown = h.find(kPaging);
    ASSERT_NE(shown, nullptr) << c.typed;
    EXPECT_EQ(shown->line(3), c.codes) << c.typed;
    expect_farewell(h);
  }
}

// --------------------------------------------------------------- main menu

TEST(MarvenMenu, AnswersByFirstCharacterUpperCased) {
  struct Case {
    std::string answer;
    std::string next;  // what is asked or shown next
  };
  // Only the first character decides, in either case and after leading blanks are dropped, so
  // "Crypt" and "   c" both choose encrypting.
  const Case cases[] = {
      {"c", kEncSource}, {"C", kEncSource}, {"Crypt", kEncSource}, {"   c", kEncSource},
      {"d", kDecSource}, {"Decrypt", kDecSource}, {"q", "Quitting....."}, {"Quit", "Quitting....."},
  };
  for (const auto& c : cases) {
    Headless h;
    // The script ends with the answer, so only the step directly after the menu is tested. For
    // that reason the farewell is not expected here.
    h.line("key").line(c.answer);
    h.run(marven::program);
    const Snapshot* menu = h.find(kMenu);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->line(3), trimmed(kMenu));
    EXPECT_EQ(menu->line(1), "");
    EXPECT_NE(first_index(h, c.next, first_index(h, kMenu)), npos) << c.answer;
  }
}

TEST(MarvenMenu, QuitSaysFivePointsThenFarewell) {
  Headless h;
  h.line("key").line("q");
  EXPECT_EQ(h.run(marven::program), 0);
  const Snapshot* quit = pause_showing(h, "Quitting");
  ASSERT_NE(quit, nullptr);
  EXPECT_EQ(quit->line(3), kMenu + "q");
  EXPECT_EQ(quit->line(4), "");
  // The five points belong to quitting at the main menu. Quitting at the run-again question shows
  // four, and MarvenRunAgain uses the difference to tell which of the two was reached.
  EXPECT_EQ(quit->line(5), "   Quitting.....");
  EXPECT_EQ(quit->ticks(), 18);
  EXPECT_TRUE(h.tones().empty());
  expect_farewell(h);
}

TEST(MarvenMenu, OtherAnswersAreRefusedAndTheKeywordIsAskedAgain) {
  // "encrypt" is refused because it starts with E; the menu takes the letter shown in brackets, C.
  for (const std::string answer : {"x", "", "1", "encrypt"}) {
    Headless h;
    // The second keyword is the one that counts: "A" under "A" codes as 0.
    h.line("zz").line(answer).line("a").line("c").line("t").line("A").line("").line("s").line("").line("n");
    h.run(marven::program);
    const Snapshot* refusal = pause_showing(h, "Invalid response!");
    ASSERT_NE(refusal, nullptr) << answer;
    EXPECT_EQ(refusal->line(3), trimmed(kMenu + answer));
    EXPECT_EQ(refusal->line(4), "");
    EXPECT_EQ(refusal->line(5), "   Invalid response!");
    EXPECT_EQ(refusal->screen.row(), 6);
    EXPECT_EQ(refusal->ticks(), 36);
    EXPECT_TRUE(refusal_tone_at(h, refusal->time));
    // The keyword again, on a cleared screen, without the banner.
    std::size_t at = first_index(h, "Invalid response!");
    std::size_t again = first_index(h, kKeyword, at);
    ASSERT_NE(again, npos);
    EXPECT_EQ(h.snapshots()[again].text(), "\n\n" + trimmed(kKeyword));
    // The banner count stays at one: a refused menu answer goes back to the keyword question only,
    // while a refused keyword restarts the whole program.
    EXPECT_EQ(count_showing(h, "*** PLEASE WAIT ***", Show::pausing), 1u);
    const Snapshot* codes = h.find(kPaging);
    ASSERT_NE(codes, nullptr);
    EXPECT_EQ(codes->line(3), " 0 888");
    expect_farewell(h);
  }
}

// ---------------------------------------------------------------- run again

TEST(MarvenRunAgain, YesRestartsWithTheBannerAndOtherAnswersQuit) {
  struct Case {
    std::string answer;
    bool restarts;
  };
  // Anything that does not begin with Y ends the program, Enter alone and unknown letters
  // included. Unlike the other questions, this one refuses nothing.
  const Case cases[] = {{"y", true}, {"Y", true}, {"yes", true}, {"n", false},
                        {"no", false}, {"", false}, {"x", false}, {" y", true}};
  for (const auto& c : cases) {
    Headless h;
    // Q at the decoding source question leads straight to the run-again question.
    h.line("key").line("d").line("q").line(c.answer);
    // Only a restart needs more answers. Keys added in the other cases would be left over and fail
    // expect_farewell.
    if (c.restarts) h.line("key").line("q");
    h.run(marven::program);
    const Snapshot* ask = h.find(kRunAgain);
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->text(), "\n\n" + trimmed(kRunAgain));
    std::size_t after = first_index(h, kRunAgain);
    if (c.restarts) {
      EXPECT_NE(first_index(h, "*** PLEASE WAIT ***", after), npos) << c.answer;
      EXPECT_NE(first_index(h, kKeyword, after), npos) << c.answer;
      // Five points here mean that the second run got as far as its own main menu and quit there.
      EXPECT_NE(first_index(h, "   Quitting.....", after), npos) << c.answer;
    } else {
      const Snapshot* quit = pause_showing(h, "Quitting");
      ASSERT_NE(quit, nullptr) << c.answer;
      // Four points on row 2 of a cleared screen, where quitting at the main menu writes five
      // points under the menu row.
      EXPECT_EQ(quit->text(), "\n   Quitting....") << c.answer;
      EXPECT_EQ(quit->ticks(), 18);
      EXPECT_EQ(first_index(h, "*** PLEASE WAIT ***", after), npos) << c.answer;
    }
    expect_farewell(h);
  }
}

// The failure happens only in the second run, after Y at the run-again question. The last empty
// line of the script is the Enter at the notice.
TEST(MarvenRunAgain, RestartArmsTheErrorHandlerAgain) {
  TempDir dir;
  Headless h;
  h.line("key").line("d").line("q").line("y");
  h.line("key").line("c").line("f").line(dir.file("missing.txt")).line("");
  h.run(marven::program);
  EXPECT_EQ(count_showing(h, "*** PLEASE WAIT ***", Show::pausing), 2u);
  expect_error_exit(h);
}

// ---------------------------------------------------------- encoding session

TEST(MarvenEncoding, SourceAnswersByFirstCharacter) {
  struct Case {
    std::string answer;
    std::string next;
  };
  const Case cases[] = {{"t", "Enter your lines below."}, {"Type", "Enter your lines below."},
                        {"T", "Enter your lines below."}, {"f", "Enter path and file name below"},
                        {"File", "Enter path and file name below"}};
  for (const auto& c : cases) {
    Headless h;
    // The script stops at the source question's answer, so the test looks only at the next screen
    // and at the absence of a refusal tone.
    h.line("key").line("c").line(c.answer);
    h.run(marven::program);
    const Snapshot* ask = h.find(kEncSource);
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->text(), "\n\n" + trimmed(kEncSource));
    EXPECT_NE(first_index(h, c.next, first_index(h, kEncSource)), npos) << c.answer;
    EXPECT_TRUE(h.tones().empty());
  }
}

TEST(MarvenEncoding, RefusedAnswersRepeatTheirQuestion) {
  struct Case {
    std::string name;
    std::vector<std::string> script;
    std::string message;
    std::string question;
  };
  // Each script gives one bad answer followed by a good one. The empty string before "s" ends the
  // typing with no lines stored, so screen output has no page to stop at and goes straight to the
  // run-again question.
  const Case cases[] = {
      {"source", {"key", "c", "x", "t", "", "s"}, "   Invalid Response!", kEncSource},
      {"source empty", {"key", "c", "", "t", "", "s"}, "   Invalid Response!", kEncSource},
      {"output", {"key", "c", "t", "", "x", "s"}, "   Invalid Input!", kEncOutput},
      {"output empty", {"key", "c", "t", "", "", "s"}, "   Invalid Input!", kEncOutput},
  };
  for (const auto& c : cases) {
    Headless h;
    for (const auto& l : c.script) h.line(l);
    h.line("n");
    h.run(marven::program);
    const Snapshot* refusal = pause_showing(h, c.message);
    ASSERT_NE(refusal, nullptr) << c.name;
    EXPECT_EQ(refusal->text(), "\n" + c.message) << c.name;  // on a cleared screen
    EXPECT_EQ(refusal->ticks(), 36);
    EXPECT_TRUE(refusal_tone_at(h, refusal->time)) << c.name;
    // Exactly one tone: the bad answer is refused once, and the good one after it is accepted in
    // silence.
    EXPECT_EQ(h.tones().size(), 1u);
    EXPECT_NE(first_index(h, c.question, first_index(h, c.message)), npos) << c.name;
    EXPECT_NE(h.find(kRunAgain), nullptr) << c.name;
    expect_farewell(h);
  }
}

TEST(MarvenEncoding, OutputAnswersByFirstCharacter) {
  struct Case {
    std::string answer;
    std::string next;
  };
  // The third column is the next thing seen for each output: the screen stops at its paging
  // prompt, the file asks for a name, and the printer needs no further answer and goes on to the
  // run-again question.
  const Case cases[] = {{"s", kPaging},      {"Screen", kPaging},     {"S", kPaging},
                        {"f", "save encoded text to"}, {"File", "save encoded text to"},
                        {"p", kRunAgain},    {"Printer", kRunAgain}};
  TempDir dir;
  PrinterFile printer(dir.file("printer.out"));
  for (const auto& c : cases) {
    Headless h;
    h.line("key").line("c").line("t").line("A").line("").line(c.answer);
    h.run(marven::program);
    EXPECT_NE(first_index(h, c.next, first_index(h, kEncOutput)), npos) << c.answer;
    EXPECT_TRUE(h.tones().empty()) << c.answer;
  }
}

TEST(MarvenEncoding, TypedLinesToTheScreenOneLinePerPage) {
  Headless h;
  // Three blanks are a message line of their own; only a line with nothing in it ends the typing.
  // Under AB (65, 66) "Abc" gives 0, 32, 34, the blanks give -33, -34, -33, and "!" gives 33 - 65
  // = -32. The second line starts at A again although the first one stopped there, so the key
  // begins afresh on every line.
  h.line("ab").line("c").line("t").line("Abc").line("   ").line("!").line("");
  h.line("s").line("").line("next").line("").line("n");
  h.run(marven::program);
  const Snapshot* typing = h.find("Pressing <ENTER>");
  ASSERT_NE(typing, nullptr);
  EXPECT_EQ(typing->text(),
            "\n   Enter your lines below.  Press <ENTER> at the end of each line entered."
            "\n   Pressing <ENTER> on a blank line quits the input process.");
  EXPECT_EQ(typing->screen.row(), 6);  // below two empty lines
  EXPECT_EQ(typing->screen.col(), 4);  // after the three blanks MARVEN writes
  const Snapshot* typed = h.find(kEncOutput);
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(typed->line(1), "");
  EXPECT_EQ(typed->line(2), trimmed(kEncOutput));
  // Page 1 under the output question; later pages on a cleared screen.
  std::vector<std::string> pages;
  for (const auto& s : h.snapshots())
    if (s.why == Show::waiting && s.screen.text().find(kPaging) != npos && s.screen.col() == 1 + static_cast<int>(kPaging.size()))
      pages.push_back(s.text());
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0], "\n" + kEncOutput + "s\n 0  32  34 888\n\n" + trimmed(kPaging));
  EXPECT_EQ(pages[1], "-33 -34 -33 888\n\n" + trimmed(kPaging));
  EXPECT_EQ(pages[2], "-32 888\n\n" + trimmed(kPaging));
  EXPECT_NE(first_index(h, kRunAgain), npos);
  expect_farewell(h);
}

TEST(MarvenEncoding, PagingPromptAnswers) {
  struct Case {
    std::string answer;
    bool quits;
  };
  const Case cases[] = {{"q", true}, {"Q", true}, {"quit", true}, {"", false}, {"x", false}, {"  q", true}};
  for (const auto& c : cases) {
    Headless h;
    // Two lines are stored so that there is a second page to reach: "B" under A codes as 1, and "
    // 1 888" appears only if the first prompt did not quit.
    h.line("a").line("c").line("t").line("A").line("B").line("").line("s").line(c.answer);
    // Without a quit the second page waits for an Enter of its own before the run-again question.
    if (!c.quits) h.line("");
    h.line("n");
    h.run(marven::program);
    EXPECT_EQ(h.find(" 1 888") != nullptr, !c.quits) << c.answer;
    EXPECT_NE(h.find(kRunAgain), nullptr);
    expect_farewell(h);
  }
}

// With no lines stored each output still gets its own ending: the printer a form feed and a line
// end, the file the closing 999, and the screen nothing at all, not even a paging prompt.
TEST(MarvenEncoding, EmptyMessageForEveryOutput) {
  TempDir dir;
  std::string printed = dir.file("printer.out");
  std::string coded = dir.file("empty.cod");
  {
    PrinterFile printer(printed);
    Headless h;
    h.line("k").line("c").line("t").line("").line("p").line("n");
    h.run(marven::program);
    expect_farewell(h);
  }
  EXPECT_EQ(read_bytes(printed), "\f\r\n");
  {
    Headless h;
    h.line("k").line("c").line("t").line("").line("f").line(coded).line("n");
    h.run(marven::program);
    expect_farewell(h);
  }
  EXPECT_EQ(read_bytes(coded), "999\r\n");
  {
    Headless h;
    h.line("k").line("c").line("t").line("").line("s").line("n");
    h.run(marven::program);
    EXPECT_EQ(h.find(kPaging), nullptr);
    EXPECT_NE(h.find(kRunAgain), nullptr);
    expect_farewell(h);
  }
}

TEST(MarvenEncoding, CodeFileOfASmallMessage) {
  TempDir dir;
  std::string text = dir.file("msg, \"one\".txt");  // the text file name is the whole typed line
  // The two file names are read by different rules. The message file's name is the typed line as
  // it stands, comma and quotes included, while the name of the code file is cut at the first
  // comma, so ",ignored" plays no part in it.
  std::string coded = dir.file("msg.cod");
  // Under AB: A-A = 0, b-B = 32, !-A = -32; the empty line gives 888 alone.
  write_bytes(text, "Ab!\r\n\r\nB\x01\r\n");
  Headless h;
  // Must come before the run: the file message and "Done!!!!" are looked for among the kept frames
  // further down.
  h.keep_frames();
  h.line("ab").line("c").line("f").line(text).line("f").line(coded + ",ignored").line("n");
  h.run(marven::program);
  // Third line: B is 66 - 65 = 1 and the byte 1 is 1 - 66 = -65. Each line ends in 888 and the
  // file in 999.
  EXPECT_EQ(read_bytes(coded), " 0 , 32 ,-32 ,888\r\n888\r\n 1 ,-65 ,888\r\n999\r\n");
  const Snapshot* name = h.find("Enter path and file name below");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text(), "\n   Enter path and file name below (ie c:\\fred\\ddd.txt) :\n :");
  const Snapshot* ask = h.find("save encoded text to");
  ASSERT_NE(ask, nullptr);
  EXPECT_EQ(ask->text(), "\n\n   Enter the path and file name to save encoded text to (ie C:\\fred.cod) :\n :");
  // The name on row 4, an empty row, the file named, an empty row, then "Done!!!!" after a last empty row.
  bool writing = false;
  // All the rows have to match in one single frame, because the test is about their position
  // relative to each other and not merely about each having been shown at some time.
  for (const auto& f : h.frames(Show::update)) {
    if (f.line(4) == " : " + coded + ",ignored" && f.line(5).empty() &&
        f.line(6) == "   Writing to the file : " + coded && f.line(7).empty() &&
        f.line(8).empty() && f.line(9) == "   Done!!!!")
      writing = true;
  }
  EXPECT_TRUE(writing);
  EXPECT_NE(h.find(kRunAgain), nullptr);
  expect_farewell(h);
}

// DEVIO_LINE_END=lf, DEVIO_TEXT=linux or auto: a message file with LF line
// ends gives the codes of its lines, its bytes taken as they are (the two
// bytes of a UTF-8 character give two codes); the code file is written with
// CR LF as always.
TEST(MarvenEncoding, CodeFileOfALinuxTextFile) {
  // The settings live in the environment of the whole test process. The destructor takes them away
  // however the test is left, so later tests do not run under them.
  struct Unset {
    ~Unset() {
      unsetenv("DEVIO_LINE_END");
      unsetenv("DEVIO_TEXT");
    }
  } unset;
  const std::pair<const char*, const char*> settings[] = {
      {"DEVIO_LINE_END", "lf"}, {"DEVIO_TEXT", "linux"}, {"DEVIO_TEXT", "auto"}};
  for (const auto& [name, value] : settings) {
    SCOPED_TRACE(std::string(name) + "=" + value);
    setenv(name, value, 1);
    TempDir dir;
    std::string text = dir.file("linux.txt");
    std::string coded = dir.file("linux.cod");
    // The last line ends in CR LF on purpose. Its CR gives no code, so both kinds of line end may
    // occur in one file under these settings.
    write_bytes(text, "Ab!\n\nB\x01\n\xC3\xA9\r\n");
    Headless h;
    h.line("ab").line("c").line("f").line(text).line("f").line(coded).line("n");
    h.run(marven::program);
    // The key of "AB" is A, B, A, B ...: 65, 66; 0xC3 is 195, 0xA9 169.
    EXPECT_EQ(read_bytes(coded),
              " 0 , 32 ,-32 ,888\r\n888\r\n 1 ,-65 ,888\r\n 130 , 103 ,888\r\n999\r\n");
    // Removed at the end of each round so that the next setting is tested by itself and not
    // together with the one before.
    unsetenv(name);
  }
}

TEST(MarvenEncoding, TypedLinesToThePrinter) {
  TempDir dir;
  std::string printed = dir.file("printer.out");
  {
    PrinterFile printer(printed);
    Headless h;
    // Under A: "ABCDEF" gives six codes, "   " three, then the empty message end.
    h.line("a").line("c").line("t").line("ABCDEF").line("   ").line("ABCDE").line("").line("p").line("n");
    h.run(marven::program);
    const Snapshot* ask = h.find(kRunAgain);
    ASSERT_NE(ask, nullptr);
    expect_farewell(h);
  }
  // Pads an item to a print zone of 14 columns. The item must not be longer than 14, or the
  // subtraction would wrap round.
  auto zone = [](const std::string& s) { return s + std::string(14 - s.size(), ' '); };
  // A printer line takes five zones, and the fifth item is followed by the line end instead of
  // padding. "ABCDEF" has six codes, so the sixth and the 888 go on a second line. "ABCDE" fills
  // the five zones exactly and leaves 888 alone on the next line. The form feed comes once, after
  // the last message line.
  std::string expected = zone(" 0 ") + zone(" 1 ") + zone(" 2 ") + zone(" 3 ") + " 4 \r\n" + zone(" 5 ") + "888\r\n" +
                         zone("-33 ") + zone("-33 ") + zone("-33 ") + "888\r\n" +
                         zone(" 0 ") + zone(" 1 ") + zone(" 2 ") + zone(" 3 ") + " 4 \r\n" + "888\r\n" + "\f\r\n";
  EXPECT_EQ(read_bytes(printed), expected);
}

TEST(MarvenEncoding, PrinterOutputShowsAnEmptyLinePerMessageLine) {
  TempDir dir;
  PrinterFile printer(dir.file("printer.out"));
  Headless h;
  h.keep_frames();
  h.line("a").line("c").line("t").line("A").line("B").line("").line("p").line("n");
  h.run(marven::program);
  // The output question's answer on row 2, then one empty line for each message line.
  int lowest = 0;
  for (const auto& f : h.frames(Show::update)) {
    bool rest_blank = true;
    for (int row = 3; row <= devio::rows; ++row) rest_blank = rest_blank && f.line(row).empty();
    // Only frames with the question on row 2 and nothing below it count; other screens of the run
    // could have the cursor lower for other reasons.
    if (f.line(2) == kEncOutput + "p" && rest_blank) lowest = std::max(lowest, f.screen.row());
  }
  // After the answer the cursor is on row 3, and the two message lines move it to 3 + 2 = 5.
  EXPECT_EQ(lowest, 5);
  expect_farewell(h);
}

// ---------------------------------------------------------- decoding session

TEST(MarvenDecoding, RefusedAnswersRepeatTheirQuestion) {
  struct Case {
    std::string name;
    std::vector<std::string> script;
    std::string message;
    int row;  // of the message
    std::string question;
  };
  // The two questions refuse in different ways: a bad source answer is cleared away and the
  // message stands on row 3, while a bad output answer stays on row 3 with the message under it on
  // row 5. The output scripts then choose the printer and enter 999, the shortest way through a
  // decoding.
  const Case cases[] = {
      {"source", {"key", "d", "x", "q"}, "   Invalid input!", 3, kDecSource},
      {"source empty", {"key", "d", "", "q"}, "   Invalid input!", 3, kDecSource},
      {"source number", {"key", "d", "1", "q"}, "   Invalid input!", 3, kDecSource},
      {"output", {"key", "d", "k", "x", "p", "999"}, "   Invalid Selection!", 5, kDecOutput},
      {"output empty", {"key", "d", "k", "", "p", "999"}, "   Invalid Selection!", 5, kDecOutput},
  };
  TempDir dir;
  PrinterFile printer(dir.file("printer.out"));
  for (const auto& c : cases) {
    Headless h;
    for (const auto& l : c.script) h.line(l);
    h.line("n");
    h.run(marven::program);
    const Snapshot* refusal = pause_showing(h, c.message);
    ASSERT_NE(refusal, nullptr) << c.name;
    EXPECT_EQ(refusal->line(c.row), c.message) << c.name;
    if (c.row == 3) {
      EXPECT_EQ(refusal->text(), "\n\n" + c.message) << c.name;  // the answer was cleared away first
    } else {
      // Entry 3 of the output scripts is the refused answer, so these scripts must keep their
      // order.
      EXPECT_EQ(refusal->line(3), trimmed(kDecOutput + c.script[3])) << c.name;
      EXPECT_EQ(refusal->line(4), "") << c.name;
    }
    EXPECT_EQ(refusal->ticks(), 36);
    EXPECT_TRUE(refusal_tone_at(h, refusal->time)) << c.name;
    EXPECT_EQ(h.tones().size(), 1u);
    EXPECT_NE(first_index(h, c.question, first_index(h, c.message)), npos) << c.name;
    expect_farewell(h);
  }
}

// Q here goes to the run-again question without asking for an output, so the "n" at the end of the
// script is needed to finish the run.
TEST(MarvenDecoding, QuitAtTheSourceQuestion) {
  for (const std::string answer : {"q", "Q", "quit"}) {
    Headless h;
    h.line("key").line("d").line(answer).line("n");
    h.run(marven::program);
    const Snapshot* ask = h.find(kDecSource);
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->text(), "\n\n" + trimmed(kDecSource));
    EXPECT_EQ(h.find(kDecOutput), nullptr);
    EXPECT_NE(h.find(kRunAgain), nullptr);
    expect_farewell(h);
  }
}

TEST(MarvenDecoding, KeyboardToTheScreen) {
  Headless h;
  h.line("a").line("d").line("k").line("s");
  // The numbers 0 and 1 under A (65) give A and B, and 888 ends the line and stops at the line
  // prompt, which the empty answer passes. "abc" is no number and counts as 0, so it gives the key
  // character A. 999 ends the message, and the second empty answer is for the closing prompt.
  h.line("0").line("1").line("888").line("").line("abc").line("999").line("").line("n");
  h.run(marven::program);
  const Snapshot* end = h.find(kContinue);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->text(), "\n\n" + kDecOutput + "s\n" +
                             kNumber + "0\n"
                             "A" + kNumber + "1\n"
                             "B" + kNumber + "888\n"
                             "\n\n" +
                             trimmed(kLinePrompt) + "\n"
                             "\n" +
                             kNumber + "abc\n"
                             "A" + kNumber + "999\n\n" +
                             trimmed(kContinue));
  EXPECT_NE(h.find(kRunAgain), nullptr);
  expect_farewell(h);
}

TEST(MarvenDecoding, KeyboardToAFile) {
  TempDir dir;
  struct Case {
    std::vector<std::string> numbers;
    std::string file;
  };
  // Under A (65): 0 gives A, 32 gives a, a word gives the key character.
  const Case cases[] = {
      {{"0", "32", "888", "999"}, "Aa \r\n"},
      {{"999"}, ""},
      {{"888", "888", "999"}, " \r\n \r\n"},
      {{"0", "888", "32", "999"}, "A \r\na"},  // no line end without 888
      {{"word", "", "-64", "999"}, "AA\x01"},
      {{"&H20", "3.4", "-0.5", "999"}, "aD@"},  // 64.5 rounds to the even 64
  };
  for (const auto& c : cases) {
    std::string out = dir.file("out.txt");
    // The cases share one file name. Removing the file first means that the existence test and the
    // contents speak for this case only, above all for the lone 999, which must still create an
    // empty file.
    fs::remove(out);
    Headless h;
    h.line("a").line("d").line("k").line("f").line(out);
    for (const auto& n : c.numbers) h.line(n);
    h.line("").line("n");
    h.run(marven::program);
    EXPECT_TRUE(fs::exists(out));
    EXPECT_EQ(read_bytes(out), c.file) << c.numbers[0];
    const Snapshot* name = h.find("Enter path/file name to output text to");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->line(1), "");
    EXPECT_EQ(name->line(2), "   Enter path/file name to output text to :");
    expect_farewell(h);
  }
}

// With file output every decoded character is shown as well, and every 888
// ends the screen line.
TEST(MarvenDecoding, ToAFileTheScreenShowsTheTextToo) {
  TempDir dir;
  std::string coded = dir.file("msg.cod");
  write_bytes(coded, " 7 , 40 ,888\r\n 0 ,-32 ,888\r\n999\r\n");
  struct Case {
    std::string name;
    std::vector<std::string> source;  // answers up to the output question
    std::vector<std::string> numbers;
    std::string shown;  // the end of the screen at the closing prompt
  };
  // The code file holds 7, 40 and 0, -32, which under A (65) are "Hi" and "A!". With file output
  // an 888 ends the row but brings no line prompt, so the scripts have no answer for one.
  const Case cases[] = {
      {"code file", {"f", coded}, {}, "\nHi\nA!\n\n" + trimmed(kContinue)},
      {"keyboard", {"k"}, {"0", "32", "888", "1", "999"},
       "\n" + kNumber + "0\nA" + kNumber + "32\na" + kNumber + "888\n\n" + kNumber + "1\nB" + kNumber + "999\n\n" +
           trimmed(kContinue)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = dir.file("out.txt");
    Headless h;
    h.line("a").line("d");
    for (const auto& l : c.source) h.line(l);
    h.line("f").line(out);
    for (const auto& n : c.numbers) h.line(n);
    h.line("").line("n");
    h.run(marven::program);
    const Snapshot* end = h.find(kContinue);
    ASSERT_NE(end, nullptr);
    std::string text = end->text();
    // Guards the subtraction in the next line, which would wrap round if the screen held less than
    // the expected ending.
    ASSERT_GE(text.size(), c.shown.size());
    EXPECT_EQ(text.substr(text.size() - c.shown.size()), c.shown);
    EXPECT_EQ(end->line(2), trimmed("   Enter path/file name to output text to : " + out));
    expect_farewell(h);
  }
}

TEST(MarvenDecoding, KeyboardToThePrinter) {
  TempDir dir;
  std::string printed = dir.file("printer.out");
  {
    PrinterFile printer(printed);
    Headless h;
    // After 999 only the run-again answer follows, since printer output has no closing prompt to
    // answer.
    h.line("a").line("d").line("k").line("p").line("0").line("888").line("888").line("1").line("999").line("n");
    h.run(marven::program);
    // No character is shown with printer output.
    const Snapshot* last_number = h.find(kNumber + "999");
    ASSERT_NE(last_number, nullptr);
    // The output question is on row 3 and the five number questions follow on rows 4 to 8 without
    // a gap, so neither the decoded characters nor the two 888 put anything on the screen.
    EXPECT_EQ(last_number->line(8), kNumber + "999");
    EXPECT_EQ(last_number->line(7), kNumber + "1");
    EXPECT_EQ(h.find(kContinue), nullptr);
    expect_farewell(h);
  }
  // On the printer an 888 is just a line end, without the blank that the text file gets before it.
  // The 999 adds the form feed behind the unfinished last line.
  EXPECT_EQ(read_bytes(printed), "A\r\n\r\nB\f\r\n");
}

TEST(MarvenDecoding, CodeFileToTheScreenStopsAfterEachLine) {
  TempDir dir;
  std::string coded = dir.file("msg.cod");
  write_bytes(coded, " 7 , 40 ,888\r\n 0 ,888\r\n999\r\n");
  Headless h;
  // The first line prompt gets an empty answer and the second "quit", which does not quit: this
  // prompt takes only a plain Q, where the paging prompt of the encoder goes by the first letter.
  // The next empty answer is for the closing prompt.
  h.line("a").line("d").line("f").line(coded).line("s").line("").line("quit").line("").line("n");
  h.run(marven::program);
  const Snapshot* name = h.find("Enter path/file name :");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text(), "\n\n   Enter path/file name :");
  const Snapshot* end = h.find(kContinue);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->text(), "\n\n" + kDecOutput + "s\nHi\n\n" + trimmed(kLinePrompt) + "\n\nA\n\n" + kLinePrompt + "quit\n\n\n" +
                             trimmed(kContinue));
  expect_farewell(h);
}

TEST(MarvenDecoding, QAtTheLinePromptRestartsTheProgram) {
  for (const std::string answer : {"q", "Q", " q"}) {
    TempDir dir;
    std::string coded = dir.file("msg.cod");
    std::string out = dir.file("out.txt");
    write_bytes(coded, " 7 , 40 ,888\r\n 0 ,888\r\n999\r\n");
    Headless h;
    h.line("a").line("d").line("f").line(coded).line("s").line(answer);
    // Q starts the whole program again, so the script has to supply a new keyword and then quit at
    // the main menu.
    h.line("b").line("q");
    h.run(marven::program);
    std::size_t at = first_index(h, kLinePrompt + answer);
    ASSERT_NE(at, npos) << answer;
    EXPECT_EQ(count_showing(h, "*** PLEASE WAIT ***", Show::pausing), 2u);
    std::size_t banner = first_index(h, "*** PLEASE WAIT ***", at);
    ASSERT_NE(banner, npos);
    EXPECT_NE(first_index(h, kKeyword, banner), npos);
    EXPECT_EQ(h.find("A\n"), nullptr);  // the second line was never decoded
    // Leaving by this prompt skips the run-again question altogether.
    EXPECT_EQ(h.find(kRunAgain), nullptr);
    expect_farewell(h);
  }
}

TEST(MarvenDecoding, CodeFileToThePrinter) {
  TempDir dir;
  std::string coded = dir.file("msg.cod");
  std::string printed = dir.file("printer.out");
  // The second line is an 888 alone and prints as an empty line. The last line goes directly to
  // 999, so its A is followed by the form feed without a line end of its own.
  write_bytes(coded, " 7 , 40 ,888\r\n888\r\n 0 ,999\r\n");
  {
    PrinterFile printer(printed);
    Headless h;
    h.line("a").line("d").line("f").line(coded).line("p").line("n");
    h.run(marven::program);
    expect_farewell(h);
  }
  EXPECT_EQ(read_bytes(printed), "Hi\r\n\r\nA\f\r\n");
}

// ------------------------------------------------------------------ refusals

// Every refusal sounds 200 Hz for 10 ticks once, at its own place among the
// clearing, the empty lines and the message, and then pauses 2 seconds.
TEST(MarvenRefusals, EachToneSoundsAtItsOwnPlace) {
  struct Case {
    std::string name;
    std::vector<std::string> script;
    std::string at_tone;  // the screen when the tone starts
    int row;              // and the cursor row then
    std::string message;
  };
  // The cursor row is needed next to the text because empty rows do not show in it: the keyword
  // and the decoding source cases both have an empty screen at the tone, but the cursor is on row
  // 1 in one and on row 3 in the other.
  const Case cases[] = {
      // After the clearing, before the empty line and the message.
      {"keyword", {"", "key", "q"}, "", 1, "   Invalid keyword!"},
      // After the message.
      {"menu", {"key", "x", "key", "q"}, "\n\n" + kMenu + "x\n\n   Invalid response!", 6, "   Invalid response!"},
      // Before the clearing.
      {"encoding source", {"key", "c", "x", "t", "", "s", "n"}, "\n\n" + kEncSource + "x", 4, "   Invalid Response!"},
      {"encoding output", {"key", "c", "t", "", "x", "s", "n"}, "\n" + kEncOutput + "x", 3, "   Invalid Input!"},
      // After the clearing and the two empty lines, before the message.
      {"decoding source", {"key", "d", "x", "q", "n"}, "", 3, "   Invalid input!"},
      // Before the empty line and the message, on the question's screen.
      {"decoding output", {"key", "d", "k", "x", "p", "999", "n"}, "\n\n" + kDecOutput + "x", 4, "   Invalid Selection!"},
  };
  TempDir dir;
  PrinterFile printer(dir.file("printer.out"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Listening h;
    for (const auto& l : c.script) h.line(l);
    h.run(marven::program);
    // One tone per script, so heard[0] below is surely the refusal's own.
    ASSERT_EQ(h.heard.size(), 1u);
    EXPECT_EQ(h.heard[0].text(), c.at_tone);
    EXPECT_EQ(h.heard[0].screen.row(), c.row);
    EXPECT_EQ(h.heard[0].screen.col(), 1);
    EXPECT_TRUE(refusal_tone_at(h, h.heard[0].time));
    const Snapshot* refusal = pause_showing(h, c.message);
    ASSERT_NE(refusal, nullptr);
    // The pause begins at the same moment as the tone, so the program does not wait for the sound
    // to finish before it goes on.
    EXPECT_EQ(refusal->time, h.heard[0].time);
    EXPECT_EQ(refusal->ticks(), 36);
    expect_farewell(h);
  }
}

// ----------------------------------------------------------------- round trips

TEST(MarvenRoundTrip, EveryByteUnderManyKeywords) {
  std::string all_bytes, reversed;
  for (int v = 1; v <= 255; ++v)
    if (v != 13 && v != 26) all_bytes += static_cast<char>(v);
  reversed.assign(all_bytes.rbegin(), all_bytes.rend());
  std::string long_line;
  // A line of the full 255 characters: odd places run through the bytes 128 to 254, even places
  // through 9, 10 and 11. Neither CR nor Ctrl-Z can come up, but LF does and has to pass as an
  // ordinary character.
  for (int i = 0; i < 255; ++i) long_line += static_cast<char>(i % 2 ? 255 - i % 128 : 9 + i % 3);
  const std::vector<std::string> lines = {
      all_bytes, "", reversed, "\t\ttabs\tand blanks  ", "", "", long_line, std::string(255, 'Z'), "\n lone LF", "x",
  };
  std::string text_bytes;
  for (const auto& l : lines) text_bytes += l + "\r\n";
  std::string decoded_bytes;
  // Decoding does not give the file back byte for byte: every line gains a blank before its line
  // end.
  for (const auto& l : lines) decoded_bytes += l + " \r\n";

  // The keyword as typed and as it is used: the item, upper-cased (the seven
  // code page 437 pairs too: \x84 \x94 \x81 \x82 \xa4 \x86 \x87 are ä ö ü é ñ å ç).
  const std::string typed_pool = "abcdefghijklmnopqrstuvwxyz0123456789!#$%&'()*+-./:;<=>?@[]^_{|}~\x84\x94\x81\x82\xa4\x86\x87\xe1";
  const std::string upper_pool = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$%&'()*+-./:;<=>?@[]^_{|}~\x8e\x99\x9a\x90\xa5\x8f\x80\xe1";
  std::string typed255, upper255;
  for (std::size_t i = 0; i < 255; ++i) {
    typed255 += typed_pool[i % typed_pool.size()];
    upper255 += upper_pool[i % upper_pool.size()];
  }
  struct Keyword {
    std::string typed, used;
  };
  const std::vector<Keyword> keywords = {
      {"k", "K"},         {"q", "Q"},         {"ab", "AB"},         {"Zy", "ZY"},         {typed255, upper255},
      {"key ", "KEY "},   {"ab,cd", "AB"},    {"\"a,b\"", "A,B"}, {"\"x y\"", "X Y"},  {"s\x94t", "S\x99T"},
  };
  TempDir dir;
  std::string text = dir.file("message.txt");
  write_bytes(text, text_bytes);
  for (const auto& [typed, keyword] : keywords) {
    std::string coded = dir.file("message.cod");
    std::string decoded = dir.file("decoded.txt");
    Headless h;
    // Two runs in one: the first encodes and answers Y at the run-again question, the second
    // starts with the keyword again and decodes. The empty line is the Enter at the closing prompt
    // after file output.
    h.line(typed).line("c").line("f").line(text).line("f").line(coded).line("y");
    h.line(typed).line("d").line("f").line(coded).line("f").line(decoded).line("").line("n");
    h.run(marven::program);
    // The code file is compared by itself as well, since a mistake made the same way in both
    // directions would cancel out in the decoded text.
    EXPECT_EQ(read_bytes(coded), testing_support::code_file_of(lines, keyword)) << keyword.size() << " " << keyword.substr(0, 8);
    EXPECT_EQ(read_bytes(decoded), decoded_bytes) << keyword.size() << " " << keyword.substr(0, 8);
    expect_farewell(h);
  }
}

TEST(MarvenRoundTrip, TypedLinesThroughACodeFile) {
  TempDir dir;
  std::string coded = dir.file("typed.cod");
  std::string decoded = dir.file("typed.txt");
  std::string typed_long(255, 'w');
  Headless h;
  // Commas, quotes and blanks in a typed message line are kept as they are; the item rule that
  // cuts the keyword does not apply to it. The 255 letters are the longest line that can be coded.
  h.line("pass").line("c").line("t").line("Hello, \"world\"").line("  ").line(typed_long).line("").line("f").line(coded);
  // The keyword is given in upper case this time and must still decode what "pass" encoded.
  h.line("y").line("PASS").line("d").line("f").line(coded).line("f").line(decoded).line("").line("n");
  h.run(marven::program);
  EXPECT_EQ(read_bytes(decoded), "Hello, \"world\" \r\n   \r\n" + typed_long + " \r\n");
  expect_farewell(h);
}

TEST(MarvenRoundTrip, CodeFilesWithOtherSeparatorsDecodeTheSame) {
  // Under A (65): 7 is H, 40 is i, 0 is A, -32 is !.
  const std::vector<std::string> files = {
      " 7 , 40 ,888\r\n 0 ,-32 ,888\r\n999\r\n",
      "7 40 888 0 -32 888 999",
      "7\r\n40\r\n888\r\n0\r\n-32\r\n888\r\n999\r\n",
      "7,40,888,0,-32,888,999",
      "   7   ,40  ,  888   0,-32,888\r\n999",
      "&H7,&H28,&H378,&H0,-32,&H378,&H3E7\r\n",
      "+7,4E1,888.0,0.2,-32,888,999,junk after the end",
  };
  TempDir dir;
  for (const auto& bytes : files) {
    std::string coded = dir.file("in.cod");
    std::string decoded = dir.file("out.txt");
    write_bytes(coded, bytes);
    Headless h;
    h.line("a").line("d").line("f").line(coded).line("f").line(decoded).line("").line("n");
    h.run(marven::program);
    EXPECT_EQ(read_bytes(decoded), "Hi \r\nA! \r\n") << bytes;
    expect_farewell(h);
  }
}

// ------------------------------------------------------------ error handler

TEST(MarvenErrors, EveryFailureEndsInTheNoticeAndTheFarewell) {
  TempDir dir;
  const std::string missing_dir = dir.file("no such dir");
  std::string ones;  // the codes of 255 "B" under "A"
  // Only 255 codes are expected from a line of 256 characters: what was written before the failure
  // stays in the file.
  for (int i = 0; i < 255; ++i) ones += " 1 ,";
  std::string zeros;
  for (int i = 0; i < 256; ++i) zeros += "0,";
  std::string many_lines;
  for (int i = 0; i < 10001; ++i) many_lines += "\r\n";

  struct Case {
    std::string name;
    std::string input_bytes;          // written to in.txt first, when not empty
    std::vector<std::string> script;  // "IN", "OUT" and "NODIR" stand for file names
    std::string output_bytes;         // what out.txt holds afterwards; "-" when it must not exist
    int row;                          // a row shown before the notice, when not 0
    std::string shown;                // and its text
  };
  // Where a failure comes in mid-run, the output keeps what was written before it. The five words
  // of plain text count as 0 and give the key A, B, A, B, A before the file runs out. Under Z
  // (90), 1 gives "[" and 185 gives 275, above 255; under A, -66 gives -1. The 888.5 is not the
  // line end but a code, and 953.5 is beyond a byte. /dev/full is the Linux device on which
  // writing fails for lack of space.
  const Case cases[] = {
      {"missing text file", "", {"a", "c", "f", "NODIR/in.txt"}, "-", 0, ""},
      {"missing code file", "", {"a", "d", "f", "NODIR/in.cod"}, "-", 0, ""},
      {"code file without 999", " 7 , 40 ,888\r\n 0 ,", {"a", "d", "f", "IN", "f", "OUT"}, "Hi \r\nA", 0, ""},
      {"plain text as codes", "hello world\r\nthis is text\r\n", {"ab", "d", "f", "IN", "f", "OUT"}, "ABABA", 0, ""},
      {"plain text as codes to the screen", "hello world\r\nthis is text\r\n", {"ab", "d", "f", "IN", "s"}, "-", 4, "ABABA"},
      {"256 codes in a line", zeros + "888\r\n999\r\n", {"a", "d", "f", "IN", "f", "OUT"}, std::string(255, 'A'), 0, ""},
      {"wrong keyword, above 255", " 1 , 185 ,888\r\n999\r\n", {"z", "d", "f", "IN", "f", "OUT"}, "[", 0, ""},
      {"wrong keyword, below 0", " 1 ,-66 ,888\r\n999\r\n", {"a", "d", "f", "IN", "f", "OUT"}, "B", 0, ""},
      {"typed code beyond a character", "", {"a", "d", "k", "f", "OUT", "0", "888.5"}, "A", 0, ""},
      {"typed number beyond the number range", "", {"a", "d", "k", "f", "OUT", "0", "1E39"}, "A", 0, ""},
      {"code file ended by Ctrl-Z before 999", " 7 ,888\r\n\x1a 0 ,999\r\n", {"a", "d", "f", "IN", "f", "OUT"}, "H \r\n", 0, ""},
      {"line of 256 characters", std::string(256, 'B') + "\r\n", {"a", "c", "f", "IN", "f", "OUT"}, ones, 0, ""},
      {"line of 256 characters to the screen", std::string(256, 'B') + "\r\n", {"a", "c", "f", "IN", "s"}, "-", 0, ""},
      {"10001 lines", many_lines, {"a", "c", "f", "IN"}, "-", 0, ""},
      {"code file in a missing directory", "", {"a", "c", "t", "hi", "", "f", "NODIR/out.cod"}, "-", 6,
       "   Writing to the file : " + missing_dir + "/out.cod"},
      {"code file on a full disk", "", {"a", "c", "t", "hi", "", "f", "/dev/full"}, "-", 0, ""},
      {"text file on a full disk", "", {"a", "d", "k", "f", "/dev/full", "0", "888", "999"}, "-", 0, ""},
      {"text file in a missing directory", "", {"a", "d", "k", "f", "NODIR/out.txt"}, "-", 0, ""},
  };
  for (const auto& c : cases) {
    std::string in = dir.file("in.txt");
    std::string out = dir.file("out.txt");
    // Both files are cleared away before each case, so a case without input or output cannot pass
    // on what the previous one left behind.
    fs::remove(in);
    fs::remove(out);
    if (!c.input_bytes.empty()) write_bytes(in, c.input_bytes);
    Headless h;
  h.keep_frames();
    // Taken by value, because the placeholders are replaced in the copy and the table stays as it
    // is.
    for (std::string l : c.script) {
      if (l == "IN") l = in;
      if (l == "OUT") l = out;
      // Cuts off the five letters of NODIR and keeps the rest: "NODIR/in.txt" becomes the path of
      // in.txt in a directory that was never made.
      if (l.rfind("NODIR", 0) == 0) l = missing_dir + l.substr(5);
      h.line(l);
    }
    h.line("");  // Enter at the notice
    // A run that ends through the notice returns 1, against 0 for a normal end and 2 for refused
    // arguments.
    EXPECT_EQ(h.run(marven::program), 1) << c.name;
    SCOPED_TRACE(c.name);
    expect_error_exit(h);
    if (c.output_bytes == "-") {
      EXPECT_FALSE(fs::exists(out));
    } else {
      EXPECT_EQ(read_bytes(out), c.output_bytes);
    }
    if (c.row != 0) {
      bool shown = false;
      // Looks through the kept frames for a row written before the notice: the name of the code
      // file is announced before the attempt to open it fails.
      for (const auto& f : h.frames(Show::update)) shown = shown || f.line(c.row) == c.shown;
      EXPECT_TRUE(shown);
    }
    // The error handler goes directly to the farewell, past the run-again question and the
    // quitting message.
    EXPECT_EQ(h.find(kRunAgain), nullptr);
    EXPECT_EQ(h.find("Quitting"), nullptr);
  }
}

TEST(MarvenErrors, AFullMessageStoreStillEncodes) {
  TempDir dir;
  std::string in = dir.file("in.txt");
  std::string out = dir.file("out.cod");
  std::string lines, codes;
  for (int i = 0; i < 10000; ++i) {
    lines += "B\r\n";
    codes += " 1 ,888\r\n";
  }
  write_bytes(in, lines);
  Headless h;
  h.line("a").line("c").line("f").line(in).line("f").line(out).line("n");
  h.run(marven::program);
  EXPECT_EQ(read_bytes(out), codes + "999\r\n");
  expect_farewell(h);
}

// The empty line that ends the typing is not stored, so 10000 typed lines
// fit; a 10001st is refused.
TEST(MarvenErrors, TenThousandTypedLinesFitTheStore) {
  TempDir dir;
  std::string out = dir.file("out.cod");
  std::string codes;
  for (int i = 0; i < 10000; ++i) codes += " 1 ,888\r\n";
  for (int typed : {10000, 10001}) {
    SCOPED_TRACE(typed);
    std::filesystem::remove(out);
    Headless h;
    h.line("a").line("c").line("t");
    for (int i = 0; i < typed; ++i) h.line("B");
    // With 10001 lines the failure comes at the last of them, while the program is still taking
    // lines. The one empty answer after it therefore goes to the notice and does not end the
    // typing.
    if (typed == 10000) {
      h.line("").line("f").line(out).line("n");
    } else {
      h.line("");  // Enter at the notice
    }
    h.run(marven::program);
    if (typed == 10000) {
      EXPECT_EQ(read_bytes(out), codes + "999\r\n");
      expect_farewell(h);
    } else {
      expect_error_exit(h);
      EXPECT_FALSE(fs::exists(out));
    }
  }
}

TEST(MarvenErrors, PrinterFailures) {
  const std::vector<std::vector<std::string>> scripts = {
      {"a", "c", "t", "hello", "", "p"},
      {"a", "d", "k", "p", "0"},  // the first character fails
  };
  for (const auto& script : scripts) {
    // Printer output goes to the device that is always full, so the first write that reaches it
    // fails.
    PrinterFile printer("/dev/full");
    Headless h;
    for (const auto& l : script) h.line(l);
    // The scripts end where the printer is first written to, so this Enter answers the notice.
    h.line("");
    h.run(marven::program);
    SCOPED_TRACE(script[1]);
    expect_error_exit(h);
  }
}

TEST(MarvenErrors, TheNoticeTakesAnyAnswer) {
  TempDir dir;
  // Whatever is typed at the notice leads to the farewell; "y" does not start the program again
  // and "q" has no meaning of its own.
  for (const std::string answer : {"", "y", "q", "anything, really"}) {
    Headless h;
    h.line("a").line("c").line("f").line(dir.file("none.txt")).line(answer);
    h.run(marven::program);
    expect_error_exit(h);
  }
}

// Decoding a code file into itself: the output file is refused before it is
// touched, so the only copy of the message stays as it was.
TEST(MarvenErrors, DecodingACodeFileIntoItselfLeavesItWhole) {
  TempDir dir;
  std::string coded = dir.file("c.cod");
  const std::string bytes = " 7 , 40 ,888\r\n 0 ,-32 ,888\r\n999\r\n";
  write_bytes(coded, bytes);
  Headless h;
  // The same name is given as source and as output, and the last empty line is the Enter at the
  // notice that follows.
  h.line("a").line("d").line("f").line(coded).line("f").line(coded).line("");
  h.run(marven::program);
  expect_error_exit(h);
  EXPECT_EQ(read_bytes(coded), bytes);
}

// A stray blank after the code file's name: the file is the name without it.
TEST(MarvenEncoding, CodeFileNameWithATrailingBlank) {
  TempDir dir;
  for (int round = 1; round <= 2; ++round) {  // x.cod missing, then there
    SCOPED_TRACE(round);
    Headless h;
    // The message changes from "A" to "B" between the rounds, so the codes change from 0 to 1 and
    // show that round 2 replaced the file of round 1 and did not add to it.
    h.line("a").line("c").line("t").line(round == 1 ? "A" : "B").line("").line("f").line(dir.file("x.cod") + " ").line("n");
    h.run(marven::program);
    expect_farewell(h);
    EXPECT_EQ(read_bytes(dir.file("x.cod")), (round == 1 ? " 0 ,888\r\n" : " 1 ,888\r\n") + std::string("999\r\n"));
    // Nor may a second file with the blank in its name appear, which on Linux would be a different
    // file.
    EXPECT_FALSE(fs::exists(dir.file("x.cod ")));
  }
}

}  // namespace
