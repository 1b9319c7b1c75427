// The probe program in a pseudo-terminal, its output read by libvterm: what a
// user of a real terminal sees, types and gets back.
#include <dlfcn.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "devio/terminal/glyphs.h"
#include "harness.h"
#include "tests/code_page_437.h"

namespace {

using e2e::Clock;
using e2e::is_raw;
using e2e::Options;
using e2e::same_settings;

// The probe, run with one of its scenes as its argument.
class Term : public e2e::Term {
 public:
  // Fixes the program to PROBE_PATH, so a test names just the scene and, where the scene takes
  // one, its argument. Options come by value and are moved on, so a test may go on using its own
  // copy for another run.
  explicit Term(const std::vector<std::string>& args, Options o = {}) : e2e::Term(PROBE_PATH, args, std::move(o)) {}
};

}  // namespace

// ---- what the screen shows ----

TEST(TerminalScreen, ShowsEveryCodeAsItsGlyph) {
  // The codes fill rows 1 to 16, sixteen to a row. The word on row 18 lies below them and serves
  // as the sign that the table is there to be read.
  Term t({"glyphs"});
  ASSERT_TRUE(t.wait_row(18, "ready")) << t.row(18);
  for (int code = 0; code < 256; ++code) {
    char32_t want = testing_support::code_page_437[static_cast<std::size_t>(code)];
    // Rows and columns of cell() count from 1. Code 201 is 12 * 16 + 9, so it stands in row 13,
    // column 10.
    VTermScreenCell cell = t.cell(code / 16 + 1, code % 16 + 1);
    // libvterm gives 0 as the first character of a cell that holds nothing. It counts as a space
    // here, because a code that looks blank may be painted by writing a space or by erasing.
    char32_t got = cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
    EXPECT_EQ(got, want) << "code " << code;
  }
  // A few codes against the code page's chart itself.
  struct Known {
    int code;
    char32_t glyph;
  };
  // These glyphs are written out by hand, so a mistake in code_page_437 itself cannot pass unseen.
  // The loop above would accept one if the program made the same mistake.
  for (Known k : {Known{0, U' '}, Known{1, U'\u263A'}, Known{7, U'\u2022'}, Known{10, U'\u25D9'},
                  Known{13, U'\u266A'}, Known{27, U'\u2190'}, Known{65, U'A'}, Known{127, U'\u2302'},
                  Known{130, U'\u00E9'}, Known{176, U'\u2591'}, Known{201, U'\u2554'}, Known{219, U'\u2588'},
                  Known{225, U'\u00DF'}, Known{254, U'\u25A0'}, Known{255, U' '}}) {
    VTermScreenCell cell = t.cell(k.code / 16 + 1, k.code % 16 + 1);
    char32_t got = cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
    EXPECT_EQ(got, k.glyph) << "code " << k.code;
  }
}

TEST(TerminalScreen, ShowsAsciiStandInsWithoutUtf8) {
  Options o;
  // Assigned and not appended: the list replaces whatever Options starts with, so no UTF-8 locale
  // set there can reach the probe from it.
  o.env = {"TERM=xterm", "LANG=C"};
  Term t({"glyphs"}, o);
  ASSERT_TRUE(t.wait_row(18, "ready"));
  for (int code = 0; code < 256; ++code) {
    VTermScreenCell cell = t.cell(code / 16 + 1, code % 16 + 1);
    // Unlike the test above, an empty cell is not taken for a space: its 0 fails this check. Each
    // of the 256 codes has to arrive as a printable ASCII character, 0x20 to 0x7e.
    EXPECT_GE(cell.chars[0], 0x20u) << "code " << code;
    EXPECT_LT(cell.chars[0], 0x7fu) << "code " << code;
  }
  EXPECT_EQ(t.row(5).substr(0, 16), "@ABCDEFGHIJKLMNO");
}

// One kind of terminal, told to the probe through its environment, with the check that fits it.
// The check is given a PC colour number and does its own translation, so the same table of
// expected colours serves every depth.
struct ColourCase {
  const char* name;
  std::vector<std::string> env;
  // What the terminal should hold for PC colours 15, 1, 7 and 0.
  std::function<bool(const VTermColor&, int pc)> is;
};

bool rgb_is(const VTermColor& c, int pc) {
  // Just 0, 1, 7 and 15 are filled in; the other entries are zeros that hold a place and would be
  // compared as black. A check of another PC colour needs its entry filled in first.
  static const std::uint32_t rgb[16] = {0x000000, 0x0000AA, 0, 0, 0, 0, 0, 0xAAAAAA,
                                        0, 0, 0, 0, 0, 0, 0, 0xFFFFFF};
  std::uint32_t want = rgb[pc];
  // The colour must be held as RGB: a palette index fails even if it would look the same. For PC
  // colour 1, 0x0000AA splits into red 0, green 0 and blue 0xAA.
  return VTERM_COLOR_IS_RGB(&c) && c.rgb.red == (want >> 16) && c.rgb.green == ((want >> 8) & 0xff) &&
         c.rgb.blue == (want & 0xff);
}
// Takes the terminal's palette index, not the PC colour; the callers translate first. A colour
// sent as RGB fails, so a probe that ignores the announced depth is caught.
bool index_is(const VTermColor& c, int idx) { return VTERM_COLOR_IS_INDEXED(&c) && c.indexed.idx == idx; }

class TerminalColours : public testing::TestWithParam<ColourCase> {};

TEST_P(TerminalColours, ShowsTheProgramsColourSettings) {
  Options o;
  o.env = GetParam().env;
  Term t({"colours"}, o);
  ASSERT_TRUE(t.wait_row(4, "blink"));
  auto& is = GetParam().is;
  struct Want {
    int row;
    int fg, bg;
    bool blink;
  };
  // The columns are the row, the PC foreground and background, and blink. The first cell stands
  // for its row, so the scene must have the wanted colours in column 1 of each of these rows.
  for (Want w : {Want{1, 15, 1, false}, Want{2, 15, 0, false}, Want{3, 7, 0, false}, Want{4, 15, 1, true},
                 Want{10, 15, 1, false}}) {
    VTermScreenCell c = t.cell(w.row, 1);
    EXPECT_TRUE(is(c.fg, w.fg)) << "row " << w.row << " foreground";
    EXPECT_TRUE(is(c.bg, w.bg)) << "row " << w.row << " background";
    EXPECT_EQ(c.attrs.blink != 0, w.blink) << "row " << w.row;
    EXPECT_EQ(c.attrs.bold, 0u) << "bright colours are colours, not bold";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Depths, TerminalColours,
    testing::Values(
        ColourCase{"truecolor", {"TERM=xterm-256color", "COLORTERM=truecolor", "LANG=C.UTF-8"}, rgb_is},
        ColourCase{"xterm256", {"TERM=xterm-256color", "LANG=C.UTF-8"},
                   [](const VTermColor& c, int pc) {
                     // Places in the 256-colour palette nearest to the PC values. White is the
                     // cube's last entry, 16 + 215 = 231. Blue 0xAA (170) is nearest to cube level
                     // 3 (175), entry 16 + 3 = 19. Grey 170 is nearest to 168 on the grey ramp,
                     // 232 + 16 = 248. Black is 16, the cube's first entry, and not index 0, which
                     // users often recolour.
                     int idx = pc == 15 ? 231 : pc == 1 ? 19 : pc == 7 ? 248 : 16;
                     return index_is(c, idx);
                   }},
        ColourCase{"ansi16", {"TERM=xterm", "LANG=C.UTF-8"},
                   [](const VTermColor& c, int pc) {
                     // ANSI numbers have red in bit 0 and blue in bit 2, the PC the other way
                     // round, so PC blue 1 becomes ANSI 4. The values 0, 7 and 15 read the same in
                     // both orders.
                     int idx = pc == 15 ? 15 : pc == 1 ? 4 : pc == 7 ? 7 : 0;
                     return index_is(c, idx);
                   }}),
    [](const testing::TestParamInfo<ColourCase>& i) { return std::string(i.param.name); });

TEST(TerminalScreen, PaintsTheBorderAroundTheGridInALargerTerminal) {
  Options o;
  o.cols = 100;
  o.rows = 30;
  Term t({"colours"}, o);
  ASSERT_TRUE(t.wait_row(4, "blink"));
  // Each place lies outside the 80 by 25 grid, to its right, below it or both, with the terminal's
  // far corner (30, 100) among them. No environment is set, so rgb_is relies on the default
  // Options announcing direct colour.
  for (auto [row, col] : {std::pair{1, 81}, {12, 100}, {25, 90}, {26, 1}, {30, 100}, {28, 40}}) {
    EXPECT_TRUE(rgb_is(t.cell(row, col).bg, 1)) << row << "," << col;
  }
  // The last cell of the grid itself, where it meets the border on two sides: it must have the
  // same blue, with no gap between them.
  EXPECT_TRUE(rgb_is(t.cell(25, 80).bg, 1));
  EXPECT_EQ(t.row(25), "bottom");
  EXPECT_TRUE(t.cursor_visible());
  // cursor() counts from 0 while row() and cell() count from 1. So 24 and 6 mean row 25, just
  // behind the six letters of "bottom".
  EXPECT_EQ(t.cursor().row, 24);
  EXPECT_EQ(t.cursor().col, 6);
}

TEST(TerminalScreen, ShowsTheRowsHoldingTheCursorInASmallerTerminalAndRedrawsOnResize) {
  Options o;
  // One row fewer than the grid's 25. The cursor is on grid row 25, so the view moves down by one:
  // grid row 2 becomes the terminal's row 1 and grid row 25 its row 24.
  o.rows = 24;
  Term t({"colours"}, o);
  ASSERT_TRUE(t.wait_row(24, "bottom"));
  EXPECT_EQ(t.row(1), "bar");  // grid row 1 is out of view
  EXPECT_EQ(t.cursor().row, 23);

  // With room for the whole grid again, row 1 has to come back into view, and "bottom" moves from
  // terminal row 24 to 25. The checks wait, since the redraw follows the resize in its own time,
  // and the border may come after the text.
  t.resize(100, 30);
  ASSERT_TRUE(t.wait_row(1, "text"));
  EXPECT_TRUE(t.wait_row(25, "bottom"));
  EXPECT_TRUE(t.wait_for([&] { return rgb_is(t.cell(30, 1).bg, 1); }));
}

// ---- keys ----

struct KeyCase {
  const char* name;
  std::string bytes;
  std::string codes;  // what the probe shows; empty when the bytes give no key
};

// All cases go to one running probe, in this order. An entry may hold the start of the next one's
// bytes, as lone_esc does before up_csi; that works because the test waits for each key to show
// before it types the next.
const std::vector<KeyCase> key_cases = {
    {"letter", "a", "97"},
    {"enter", "\r", "13"},
    {"ctrl_j", "\n", "10"},
    {"backspace_del", "\x7f", "8"},
    {"backspace_ctrl_h", "\b", "8"},
    {"tab", "\t", "9"},
    {"lone_esc", "\x1b", "27"},
    {"up_csi", "\x1b[A", "0,72"},
    {"down_csi", "\x1b[B", "0,80"},
    {"right_csi", "\x1b[C", "0,77"},
    {"left_csi", "\x1b[D", "0,75"},
    {"up_ss3", "\x1bOA", "0,72"},
    {"down_ss3", "\x1bOB", "0,80"},
    {"right_ss3", "\x1bOC", "0,77"},
    {"left_ss3", "\x1bOD", "0,75"},
    {"home_csi_h", "\x1b[H", "0,71"},
    {"home_ss3_h", "\x1bOH", "0,71"},
    {"home_1", "\x1b[1~", "0,71"},
    {"home_7", "\x1b[7~", "0,71"},
    {"end_csi_f", "\x1b[F", "0,79"},
    {"end_ss3_f", "\x1bOF", "0,79"},
    {"end_4", "\x1b[4~", "0,79"},
    {"end_8", "\x1b[8~", "0,79"},
    {"page_up", "\x1b[5~", "0,73"},
    {"page_down", "\x1b[6~", "0,81"},
    {"insert", "\x1b[2~", "0,82"},
    {"delete", "\x1b[3~", "0,83"},
    {"f1_ss3", "\x1bOP", "0,59"},
    {"f2_ss3", "\x1bOQ", "0,60"},
    {"f3_ss3", "\x1bOR", "0,61"},
    {"f4_ss3", "\x1bOS", "0,62"},
    {"f1_tilde", "\x1b[11~", "0,59"},
    {"f4_tilde", "\x1b[14~", "0,62"},
    {"f1_linux", "\x1b[[A", "0,59"},
    {"f5", "\x1b[15~", "0,63"},
    {"f6", "\x1b[17~", "0,64"},
    {"f7", "\x1b[18~", "0,65"},
    {"f8", "\x1b[19~", "0,66"},
    {"f9", "\x1b[20~", "0,67"},
    {"f10", "\x1b[21~", "0,68"},
    {"f11", "\x1b[23~", "0,133"},
    {"f12", "\x1b[24~", "0,134"},
    {"ctrl_left", "\x1b[1;5D", "0,115"},
    {"ctrl_right", "\x1b[1;5C", "0,116"},
    {"ctrl_home", "\x1b[1;5H", "0,119"},
    {"ctrl_end", "\x1b[1;5F", "0,117"},
    {"ctrl_page_up", "\x1b[5;5~", "0,132"},
    {"ctrl_page_down", "\x1b[6;5~", "0,118"},
    {"shift_up", "\x1b[1;2A", "0,72"},
    {"shift_f1", "\x1b[1;2P", "0,84"},
    {"alt_f4", "\x1b[1;3S", "0,107"},
    {"alt_letter", "\x1bx", "0,45"},
    {"alt_capital", "\x1bQ", "0,16"},
    {"shift_tab", "\x1b[Z", "0,15"},
    {"utf8_e_acute", "\xc3\xa9", "130"},
    {"utf8_shade", "\xe2\x96\x91", "176"},
    {"utf8_sharp_s", "\xc3\x9f", "225"},
    {"utf8_without_code", "\xe2\x82\xac", "254"},  // the stand-in
    {"unknown_csi", "\x1b[99~", ""},
    {"unknown_private", "\x1b[?1;2c", ""},
    {"mouse_report", "\x1b[<0;10;5M", ""},
};

TEST(TerminalKeys, DecodesWhatTerminalsSendIntoKeyStrings) {
  Term t({"keys"});
  ASSERT_TRUE(t.wait_row(1, "ready"));
  // The probe numbers the keys it takes, so the expected row holds the count as well as the code.
  // A sequence that falls apart into several keys is then caught even if its last key looks right.
  int n = 0;
  for (const KeyCase& k : key_cases) {
    SCOPED_TRACE(k.name);
    t.type(k.bytes);
    // Silence cannot be waited for, so a plain x (code 120) is typed behind bytes that should give
    // nothing. A key leaking out of the unknown sequence would push the count one too high, and a
    // swallowed x would leave it too low.
    if (k.codes.empty()) t.type("x");  // the next key must come out whole and alone
    ++n;
    std::string want = "n=" + std::to_string(n) + " k=" + (k.codes.empty() ? "120" : k.codes);
    EXPECT_TRUE(t.wait_row(1, want, 10)) << "shows " << t.row(1) << ", wanted " << want;
    // Takes the probe's own count after a failure, so one bad case does not fail all that follow.
    // From "n=12 k=97" the 2 skips "n=", and atoi stops at the space.
    if (t.row(1) != want) n = std::atoi(t.row(1).c_str() + 2);  // keep the count in step
  }
}

TEST(TerminalKeys, EscIsSeenAtOnce) {
  Term t({"keys"});
  ASSERT_TRUE(t.wait_row(1, "ready"));
  auto start = Clock::now();
  t.type("\x1b");
  ASSERT_TRUE(t.wait_row(1, "n=1 k=27"));
  // An Esc alone may also be the start of a sequence, so the console has to wait a little before
  // it hands it over. One second is far above that wait of 0.1 s, yet fails a console that holds
  // Esc until another byte comes.
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 1.0);
}

// Each byte read on its own before the next is typed, 60 ms apart (a slow
// link), inside the console's 100 ms wait. A loaded machine may hold the
// test past that wait between two bytes: such a try proves nothing and is
// made again; an Esc after gaps all inside the wait is the fault.
TEST(TerminalKeys, AnArrowWhoseBytesComeSlowlyIsStillAnArrow) {
  // The two bounds of the try: gap must stay below wait, or no try could count. If the console's
  // wait changes, wait has to change with it, since it decides which tries are thrown away.
  constexpr double gap = 0.06, wait = 0.1;  // the console's wait for the rest of a sequence
  bool decided = false;
  for (int tries = 0; !decided && tries < 10; ++tries) {
    Term t({"keys"});
    ASSERT_TRUE(t.wait_row(1, "ready"));
    t.settle();
    double longest = 0;
    // The epoch value marks that no byte has been typed yet, so the first byte goes out without a
    // gap before it.
    Clock::time_point last{};
    for (const char* byte : {"\x1b", "[", "A"}) {
      if (last != Clock::time_point{}) {
        while (std::chrono::duration<double>(Clock::now() - last).count() < gap) t.pump(5);
        // Measured after the loop and not taken as 0.06, because pump or the scheduler may
        // overrun. The measured value is what decides whether the try counts.
        longest = std::max(longest, std::chrono::duration<double>(Clock::now() - last).count());
      }
      t.type(byte);
      last = Clock::now();
      // Makes sure the program has read this byte by itself. Without it two bytes could lie in the
      // terminal's queue together and be read in one go, and the slow case would go untested.
      ASSERT_TRUE(t.wait_for([&] { return t.unread() == 0; })) << "the byte never read";
    }
    EXPECT_TRUE(t.wait_for([&] { return t.row(1).starts_with("n="); })) << t.row(1);
    t.settle();
    // A gap as long as the wait makes an early Esc legitimate, so the row is not judged at all, be
    // it right or wrong. The probe is started afresh for the next try, and decided stays false.
    if (longest >= wait) {
      std::printf("a gap of %.3f s: tried again\n", longest);
      continue;
    }
    decided = true;
    EXPECT_EQ(t.row(1), "n=1 k=0,72") << "one key, and no Esc before it; longest gap " << longest << " s";
  }
  // Ten tries without a usable one fail the test instead of passing it with nothing checked.
  EXPECT_TRUE(decided) << "every try held past the wait";
}

// A terminal that speaks the keyboard protocol: the test answers the
// console's query as such a terminal would, and then types as it types.
void answer_the_keyboard_query(Term& t) {
  // The exchange of the kitty keyboard protocol: the program asks with CSI ? u, the terminal
  // answers with its current flags (0 here), and the program pushes flag 1, which makes keys
  // unambiguous. A failed ASSERT leaves just this helper; the calling test runs on.
  ASSERT_TRUE(t.wait_for([&] { return t.output().find("\x1b[?u") != std::string::npos; })) << "no query";
  t.type("\x1b[?0u");
  ASSERT_TRUE(t.wait_for([&] { return t.output().find("\x1b[>1u") != std::string::npos; })) << "not pushed";
}

TEST(TerminalKeys, WithTheKeyboardProtocolTheKeysAreTheSame) {
  Term t({"keys"});
  ASSERT_TRUE(t.wait_row(1, "ready"));
  answer_the_keyboard_query(t);
  // In the CSI u form the first number is the key's code point and the second is 1 plus the
  // modifier bits. So 97;5 is a with Ctrl (4), which gives code 1, and 120;3 is x with Alt (2).
  // Enter and plain letters still come as single bytes at this level.
  const std::vector<KeyCase> keys = {
      {"esc", "\x1b[27u", "27"},          {"up", "\x1b[A", "0,72"},         {"page_down", "\x1b[6~", "0,81"},
      {"f1", "\x1b[P", "0,59"},           {"f3", "\x1b[13~", "0,61"},       {"f10", "\x1b[21~", "0,68"},
      {"ctrl_a", "\x1b[97;5u", "1"},      {"alt_x", "\x1b[120;3u", "0,45"}, {"ctrl_left", "\x1b[1;5D", "0,115"},
      {"enter", "\r", "13"},              {"keypad_up", "\x1b[57419u", "0,72"}, {"letter", "q", "113"},
  };
  int n = 0;
  for (const KeyCase& k : keys) {
    SCOPED_TRACE(k.name);
    t.type(k.bytes);
    std::string want = "n=" + std::to_string(++n) + " k=" + k.codes;
    EXPECT_TRUE(t.wait_row(1, want, 10)) << "shows " << t.row(1) << ", wanted " << want;
    if (t.row(1) != want) n = std::atoi(t.row(1).c_str() + 2);
  }
}

TEST(TerminalKeys, WithoutAnAnswerTheProtocolIsNeverPushed) {
  Term t({"ways"});
  ASSERT_TRUE(t.wait_row(1, "ready"));
  t.type("e");
  ASSERT_TRUE(t.wait_exit().has_value());
  // The query must be seen first: it shows that the missing push is due to the missing answer, and
  // not to a program that never tried the protocol.
  EXPECT_NE(t.output().find("\x1b[?u"), std::string::npos) << "asked";
  EXPECT_EQ(t.output().find("\x1b[>1u"), std::string::npos) << "never pushed";
  EXPECT_EQ(t.output().find("\x1b[<u"), std::string::npos) << "so never popped";
}

TEST(TerminalKeys, CtrlCIsBreakAndIsNotQueued) {
  Term t({"keys"});
  ASSERT_TRUE(t.wait_row(1, "ready"));
  t.type("a");
  ASSERT_TRUE(t.wait_row(1, "n=1 k=97"));
  // The literal is split because a hex escape takes in every hex digit that follows: "\x03b" would
  // be the single character 0x3b. Both bytes go out together, so the b is already waiting when
  // Break is handled.
  t.type("\x03" "b");
  std::optional<int> st = t.wait_exit();
  ASSERT_TRUE(st.has_value());
  EXPECT_EQ(e2e::shell_status(*st), 130);  // as after SIGINT
  EXPECT_EQ(t.row(1), "n=1 k=97") << "neither Break nor the key after it is taken";
  EXPECT_TRUE(same_settings(t.settings_now(), t.settings_before()));
}

// A polling program ends on Ctrl+C alone, with no key after it.
TEST(TerminalKeys, CtrlCAloneEndsAPollingProgram) {
  Term t({"keys"});
  ASSERT_TRUE(t.wait_row(1, "ready"));
  // Lets the probe come to rest before Ctrl+C, so the Break has to reach a program that is already
  // waiting for input, not one still drawing.
  t.settle();
  t.type("\x03");
  std::optional<int> st = t.wait_exit(5);
  ASSERT_TRUE(st.has_value()) << "the probe waits for another key";
  EXPECT_EQ(e2e::shell_status(*st), 130);
  EXPECT_TRUE(same_settings(t.settings_now(), t.settings_before()));
}

// Ctrl+Z, as a byte and as the keyboard protocol sends it, stops the
// program as the suspend key would and is never a key.
TEST(TerminalKeys, CtrlZSuspendsAndIsNotQueued) {
  for (bool protocol : {false, true}) {
    SCOPED_TRACE(protocol ? "keyboard protocol" : "byte");
    Term t({"keys"});
    ASSERT_TRUE(t.wait_row(1, "ready"));
    if (protocol) answer_the_keyboard_query(t);
    t.type(protocol ? "\x1b[122;5u" : "\x1a");
    // A T state is the kernel's word that the process is stopped. The settings are compared while
    // it is stopped, since that is when the shell would be using the terminal.
    ASSERT_TRUE(t.wait_for([&] { return t.state() == 'T'; })) << "not stopped";
    t.settle();
    EXPECT_TRUE(same_settings(t.settings_now(), t.settings_before()));
    ::kill(t.pid(), SIGCONT);
    // Taking the terminal back happens some time after SIGCONT. A key typed before raw mode is on
    // would be held by the line discipline until a newline, so the test waits for raw mode first.
    EXPECT_TRUE(t.wait_for([&] { return is_raw(t.settings_now()); }));
    t.type("a");
    EXPECT_TRUE(t.wait_row(1, "n=1 k=97")) << "the first key taken is the one after Ctrl+Z: " << t.row(1);
  }
}

// ---- output ----

TEST(TerminalOutput, RepaintingOneRowSendsAboutOneRow) {
  Term t({"rows"});
  ASSERT_TRUE(t.wait_row(25, "ready"));
  t.settle();
  // bytes() is a running total, so the cost of the change is a difference. Both readings come
  // after settle(), or late bytes of the first frame would be charged to the changed row.
  std::size_t whole = t.bytes();
  EXPECT_GT(whole, 2000u);  // the first frame paints every cell
  t.type("x");
  ASSERT_TRUE(t.wait_row(10, "changed 1"));
  t.settle();
  std::size_t one_row = t.bytes() - whole;
  std::printf("first frame %zu bytes, one changed row %zu bytes\n", whole, one_row);
  // A full row is 80 cells, so 200 bytes leave room for cursor moves and colours but not for a
  // second and third row. The rows above and below are then checked to be untouched.
  EXPECT_LT(one_row, 200u);
  EXPECT_EQ(t.row(9).substr(0, 5), "row 9");
  EXPECT_EQ(t.row(11).substr(0, 6), "row 11");
}

TEST(TerminalOutput, APageAfterAPauseGoesOutOnceWithoutTheClearedScreen) {
  Term t({"pages"});
  ASSERT_TRUE(t.wait_row(1, "ready"));
  t.settle();
  const std::size_t before = t.bytes();
  const std::string old_row(70, 'a'), new_row(70, 'b');
  std::vector<int> blanked;  // page rows seen blank, however briefly
  // Set after the first page has settled, so its painting is not counted. The final screen cannot
  // show a brief blank; the callback looks at each changed row as the output is read and catches
  // it.
  t.on_change([&](int row) {
    if (row >= 2 && t.row(row).empty()) blanked.push_back(row);
  });
  t.type("x");
  ASSERT_TRUE(t.wait_row(1, "working"));
  EXPECT_EQ(t.row(2), old_row) << "the bar shows over the old page through the pause";
  ASSERT_TRUE(t.wait_row(1, "page b"));
  t.settle();
  for (int r = 2; r <= 25; ++r) EXPECT_EQ(t.row(r), new_row) << "row " << r;
  // The message is built only when the check fails, which is when blanked holds something. That is
  // why front() may be called here though the vector is normally empty.
  EXPECT_TRUE(blanked.empty()) << "the cleared screen reached the terminal: row " << blanked.front() << " blank";
  const std::size_t repaint = t.bytes() - before;
  std::printf("the bar and the next page: %zu bytes\n", repaint);
  // A byte for each of the page's 24 x 70 cells and a little for the bar
  // and the cursor moves: blanked first and written again it is twice that.
  EXPECT_LT(repaint, 2u * 24 * 70);
}

TEST(TerminalOutput, AMillionRewritesOfAProgressLineCostAFewFrames) {
  Term t({"progress"});
  ASSERT_TRUE(t.wait_row(2, "done", 120));
  // Frames may be skipped on the way, but not the last one: the final count has to be on the
  // screen once the program has moved on to "done".
  EXPECT_EQ(t.row(1), "Counting 1000000");
  std::printf("a million rewrites: %zu bytes\n", t.bytes());
  // Sent one by one the rewrites would be over ten megabytes.
  EXPECT_LT(t.bytes(), 60000u);
}

TEST(TerminalOutput, RingsTheBellForATone) {
  for (bool off : {false, true}) {
    Options o;
    if (off) o.env.push_back("DEVIO_SOUND=off");
    Term t({"ways"}, o);
    ASSERT_TRUE(t.wait_row(1, "ready"));
    t.type("t");
    ASSERT_TRUE(t.wait_exit().has_value());
    // One comparison for both runs: a bell must be in the output exactly when sound is not off.
    EXPECT_EQ(t.output().find('\a') != std::string::npos, !off) << (off ? "off" : "bell");
  }
}

TEST(TerminalIdle, WaitingForAKeyUsesNoMeasurableCpu) {
  Term t({"keys"});
  ASSERT_TRUE(t.wait_row(1, "ready"));
  t.settle();
  // CPU time is taken as a difference, so starting up and the first frame do not count. Over about
  // 2.5 s the limit of 0.005 allows some 12 ms, which a loop polling without sleep would pass at
  // once.
  double before = t.cpu_seconds();
  auto start = Clock::now();
  t.pump(2500);
  double wall = std::chrono::duration<double>(Clock::now() - start).count();
  double used = t.cpu_seconds() - before;
  std::printf("idle: %.4f s of CPU in %.2f s\n", used, wall);
  EXPECT_LT(used / wall, 0.005) << used << " s of CPU in " << wall << " s";
  t.type("a");
  // Shows that the probe was idle and not hung: the quiet would mean little if it no longer
  // answered a key.
  EXPECT_TRUE(t.wait_row(1, "n=1 k=97", 2));
}

// ---- ways out ----

struct WayOut {
  const char* name;
  std::function<void(Term&)> leave;
  std::function<bool(int)> status_ok;
};
// Googletest finds this by the argument's type and prints the name. Without it a failing case
// would be shown as the raw bytes of the struct.
void PrintTo(const WayOut& w, std::ostream* os) { *os << w.name; }

using e2e::exited_with;
using e2e::killed_by;

class TerminalWaysOut : public testing::TestWithParam<WayOut> {};

TEST_P(TerminalWaysOut, GiveTheTerminalBackAsItWas) {
  Term t({"ways"});
  ASSERT_TRUE(t.wait_row(1, "ready"));
  // A key taken and echoed proves that the program is up and reading. It also leaves the cursor
  // behind "readyseen", so the later check for column 0 holds only if the ending moves to a new
  // line.
  t.type("s");
  ASSERT_TRUE(t.wait_row(1, "readyseen"));
  EXPECT_TRUE(is_raw(t.settings_now()));
  EXPECT_FALSE(t.cursor_visible());
  GetParam().leave(t);
  std::optional<int> st = t.wait_exit();
  ASSERT_TRUE(st.has_value()) << "the probe did not end";
  EXPECT_TRUE(GetParam().status_ok(*st)) << "wait status " << *st;
  EXPECT_TRUE(same_settings(t.settings_now(), t.settings_before()));
  EXPECT_TRUE(t.cursor_visible());
  // The shell's prompt goes on a fresh line below what was written.
  EXPECT_EQ(t.cursor().col, 0);
  // Counted from 0, so this means row 2 or below: the prompt must not land on the program's own
  // text, which the next check finds still in place.
  EXPECT_GE(t.cursor().row, 1);
  EXPECT_EQ(t.row(1).substr(0, 9), "readyseen");
}

// The signal number is captured by value, since the lambda outlives this call. The signal goes to
// the process alone, not to its group.
auto by_signal(int sig) {
  return [sig](Term& term) { ::kill(term.pid(), sig); };
}

// The endings differ on purpose: SIGTERM, SIGHUP and SIGINT must still show as death by that
// signal, SIGQUIT as exit status 131, Break as 130. The signals of a crash, sent from outside, may
// end the probe in any way but a normal exit with 0; giving the terminal back is what counts
// there.
INSTANTIATE_TEST_SUITE_P(
    All, TerminalWaysOut,
    testing::Values(
        WayOut{"normal_end", [](Term& term) { term.type("e"); }, [](int st) { return exited_with(st, 0); }},
        WayOut{"error_report", [](Term& term) { term.type("r"); }, [](int st) { return exited_with(st, 1); }},
        WayOut{"break", [](Term& term) { term.type("\x03"); }, [](int st) { return exited_with(st, 130); }},
        WayOut{"out_of_range", [](Term& term) { term.type("o"); }, [](int st) { return exited_with(st, 1); }},
        WayOut{"abort", [](Term& term) { term.type("a"); }, [](int st) { return killed_by(st, SIGABRT); }},
        WayOut{"sigterm", by_signal(SIGTERM), [](int st) { return killed_by(st, SIGTERM); }},
        WayOut{"sighup", by_signal(SIGHUP), [](int st) { return killed_by(st, SIGHUP); }},
        WayOut{"sigint", by_signal(SIGINT), [](int st) { return killed_by(st, SIGINT); }},
        WayOut{"sigquit", by_signal(SIGQUIT), [](int st) { return exited_with(st, 128 + SIGQUIT); }},
        WayOut{"sigsegv", by_signal(SIGSEGV), [](int st) { return WIFSIGNALED(st) || !exited_with(st, 0); }},
        WayOut{"sigbus", by_signal(SIGBUS), [](int st) { return WIFSIGNALED(st) || !exited_with(st, 0); }},
        WayOut{"sigfpe", by_signal(SIGFPE), [](int st) { return WIFSIGNALED(st) || !exited_with(st, 0); }},
        WayOut{"sigill", by_signal(SIGILL), [](int st) { return WIFSIGNALED(st) || !exited_with(st, 0); }},
        WayOut{"sigabrt", by_signal(SIGABRT), [](int st) { return WIFSIGNALED(st) || !exited_with(st, 0); }}),
    [](const testing::TestParamInfo<WayOut>& i) { return std::string(i.param.name); });

TEST(TerminalWaysOut, TheLastScreenKeepsItsFirstRow) {
  Term t({"blue_end"});
  std::optional<int> st = t.wait_exit();
  ASSERT_TRUE(st.has_value());
  EXPECT_TRUE(e2e::exited_with(*st, 0)) << "wait status " << *st;
  EXPECT_EQ(t.row(1), "the first row");
  // Row 1 from 0 is the second row: the prompt goes right below the one row of text. An ending
  // that scrolled the screen or jumped to its bottom would fail here.
  EXPECT_EQ(t.cursor().row, 1) << "the prompt on row 2";
  EXPECT_EQ(t.cursor().col, 0);
  EXPECT_TRUE(same_settings(t.settings_now(), t.settings_before()));
}

TEST(TerminalWaysOut, ErrorReportStaysOnScreen) {
  // A raised error, and an exception of the program's own (index out of range).
  for (auto [key, report] : {std::pair{"r", "Error 53 at pgm-ctr:"}, std::pair{"o", "Error 9"}}) {
    Term t({"ways"});
    ASSERT_TRUE(t.wait_row(1, "ready"));
    t.type(key);
    ASSERT_TRUE(t.wait_exit().has_value());
    // Read after the exit, so the report has to outlive the return of the terminal. It belongs on
    // the row below "ready", not over it.
    EXPECT_TRUE(t.row(2).starts_with(report)) << t.row(2);
  }
}

class TerminalProtocolWaysOut : public testing::TestWithParam<WayOut> {};

TEST_P(TerminalProtocolWaysOut, PopTheKeyboardProtocol) {
  Term t({"ways"});
  ASSERT_TRUE(t.wait_row(1, "ready"));
  answer_the_keyboard_query(t);
  GetParam().leave(t);
  std::optional<int> st = t.wait_exit();
  ASSERT_TRUE(st.has_value()) << "the probe did not end";
  EXPECT_TRUE(GetParam().status_ok(*st)) << "wait status " << *st;
  // The search for the pop starts at the last push, so a pop sent earlier does not count. Had
  // there been no push, the position would be npos and the search would find nothing, which fails
  // too.
  std::size_t pushed = t.output().rfind("\x1b[>1u");
  EXPECT_NE(t.output().find("\x1b[<u", pushed), std::string::npos) << "not popped";
  EXPECT_TRUE(same_settings(t.settings_now(), t.settings_before()));
}

// Break arrives here in the protocol's form, 99 for c and 5 for Ctrl, and must end the program
// with 130 just as the byte 0x03 does.
INSTANTIATE_TEST_SUITE_P(
    Protocol, TerminalProtocolWaysOut,
    testing::Values(
        WayOut{"normal_end", [](Term& term) { term.type("e"); }, [](int st) { return e2e::exited_with(st, 0); }},
        WayOut{"error_report", [](Term& term) { term.type("r"); }, [](int st) { return e2e::exited_with(st, 1); }},
        WayOut{"break", [](Term& term) { term.type("\x1b[99;5u"); }, [](int st) { return e2e::exited_with(st, 130); }},
        WayOut{"sigterm", [](Term& term) { ::kill(term.pid(), SIGTERM); },
               [](int st) { return e2e::killed_by(st, SIGTERM); }},
        WayOut{"abort", [](Term& term) { term.type("a"); }, [](int st) { return e2e::killed_by(st, SIGABRT); }}),
    [](const testing::TestParamInfo<WayOut>& i) { return std::string(i.param.name); });

TEST(TerminalProtocolWaysOut, AStopPopsTheProtocolAndContinuePushesItAgain) {
  Term t({"keys"});
  ASSERT_TRUE(t.wait_row(1, "ready"));
  answer_the_keyboard_query(t);
  std::size_t pushed = t.output().rfind("\x1b[>1u");
  ::kill(t.pid(), SIGTSTP);
  ASSERT_TRUE(t.wait_for([&] { return t.state() == 'T'; }));
  t.settle();
  // The positions chain the order: this pop is looked for behind the push, and the new push
  // further down behind this pop. Plain counts would not show that the shell had its own key mode
  // in between.
  std::size_t popped = t.output().find("\x1b[<u", pushed);
  ASSERT_NE(popped, std::string::npos) << "the shell gets the keys as it knows them";
  ::kill(t.pid(), SIGCONT);
  EXPECT_TRUE(t.wait_for([&] { return t.output().find("\x1b[>1u", popped) != std::string::npos; }));
  t.type("\x1b[27u");
  EXPECT_TRUE(t.wait_row(1, "n=1 k=27"));
}

TEST(TerminalWaysOut, ASecondSigtermEndsAProgramStuckInASystemCall) {
  Term t({"stuck"});
  ASSERT_TRUE(t.wait_row(1, "stuck"));
  EXPECT_TRUE(is_raw(t.settings_now()));
  ::kill(t.pid(), SIGTERM);
  ASSERT_FALSE(t.wait_exit(0.3).has_value()) << "stuck: the first signal only asks the program to end";
  ::kill(t.pid(), SIGTERM);
  std::optional<int> st = t.wait_exit();
  ASSERT_TRUE(st.has_value()) << "the second signal did not end it";
  EXPECT_TRUE(e2e::killed_by(*st, SIGTERM)) << "wait status " << *st;
  // The second signal cuts the stuck call short, but the terminal still has to be given back:
  // settings, cursor and screen are checked as for an orderly end.
  EXPECT_TRUE(same_settings(t.settings_now(), t.settings_before()));
  EXPECT_TRUE(t.cursor_visible());
  EXPECT_EQ(t.row(1), "stuck");
}

TEST(TerminalWaysOut, StopGivesTheTerminalBackAndContinueTakesItAndRedraws) {
  Term t({"ways"});
  ASSERT_TRUE(t.wait_row(1, "ready"));
  ::kill(t.pid(), SIGTSTP);
  ASSERT_TRUE(t.wait_for([&] { return t.state() == 'T'; }));
  t.settle();
  EXPECT_TRUE(same_settings(t.settings_now(), t.settings_before()));
  EXPECT_TRUE(t.cursor_visible());
  // Spoils the picture while the program is stopped, as a shell would. Without it the old "ready"
  // could still be standing there, and the wait below would pass with no redraw.
  t.scribble();
  ::kill(t.pid(), SIGCONT);
  EXPECT_TRUE(t.wait_row(1, "ready"));
  EXPECT_TRUE(t.wait_for([&] { return is_raw(t.settings_now()); }));
  EXPECT_FALSE(t.cursor_visible());
  t.type("s");
  EXPECT_TRUE(t.wait_row(1, "readyseen"));
}

// Ctrl+Z twice, each time continued as `fg` continues a job: the second
// stop gives the terminal back as the first did, and the program goes on.
TEST(TerminalWaysOut, EveryStopGivesTheTerminalBackNotOnlyTheFirst) {
  struct Case {
    const char* name;
    bool protocol;       // the terminal speaks the keyboard protocol
    std::string ctrl_z;  // what it sends for Ctrl+Z
  };
  for (const Case& c : {Case{"byte", false, "\x1a"}, Case{"keyboard protocol", true, "\x1b[122;5u"}}) {
    SCOPED_TRACE(c.name);
    Term t({"ways"});
    ASSERT_TRUE(t.wait_row(1, "ready"));
    if (c.protocol) answer_the_keyboard_query(t);
    const std::size_t before_stops = t.bytes();
    // What row 1 should show, grown by one "seen" for each key taken: "ready", "readyseen",
    // "readyseenseen". A redraw that lost an earlier key's text is thus noticed after the second
    // stop.
    std::string shown = "ready";
    for (int stop = 1; stop <= 2; ++stop) {
      SCOPED_TRACE("stop " + std::to_string(stop));
      // The byte total serves as an offset into output(). The pop is looked for from here on, so
      // the one of the first stop cannot stand in for a missing one at the second.
      const std::size_t before_stop = t.bytes();
      t.type(c.ctrl_z);
      std::optional<int> st = t.wait_job();
      ASSERT_TRUE(st.has_value()) << "the shell saw no stop";
      // The parent must see a real stop by SIGTSTP, as with the suspend key. A stop by another
      // signal would tell the shell something else had happened.
      ASSERT_TRUE(WIFSTOPPED(*st) && WSTOPSIG(*st) == SIGTSTP) << "wait status " << *st;
      t.settle();
      EXPECT_TRUE(same_settings(t.settings_now(), t.settings_before())) << "the shell's settings are not back";
      EXPECT_TRUE(t.cursor_visible());
      if (c.protocol) {
        EXPECT_NE(t.output().find("\x1b[<u", before_stop), std::string::npos) << "the protocol not popped";
      }

      t.scribble();
      ::kill(-t.pid(), SIGCONT);  // as `fg` does, to the job's process group
      st = t.wait_job();
      ASSERT_TRUE(st.has_value()) << "the shell saw no continue";
      ASSERT_TRUE(WIFCONTINUED(*st)) << "wait status " << *st;
      EXPECT_TRUE(t.wait_row(1, shown)) << "not redrawn: " << t.row(1);
      EXPECT_TRUE(t.wait_for([&] { return is_raw(t.settings_now()); }));
      EXPECT_FALSE(t.cursor_visible());
      t.type("s");
      shown += "seen";
      EXPECT_TRUE(t.wait_row(1, shown)) << "the key after the stop not taken: " << t.row(1);
    }
    t.settle();
    const std::size_t after_stops = t.bytes();

    t.type("e");
    std::optional<int> st = t.wait_exit();
    ASSERT_TRUE(st.has_value()) << "the probe did not end";
    EXPECT_TRUE(exited_with(*st, 0)) << "wait status " << *st;
    EXPECT_TRUE(same_settings(t.settings_now(), t.settings_before()));
    EXPECT_TRUE(t.cursor_visible());
    EXPECT_EQ(t.row(1), shown);
    if (c.protocol) {
      auto count = [&](std::string_view what, std::size_t from, std::size_t to) {
        std::size_t n = 0;
        // Counts matches that begin in the half-open range from, to. When nothing more is found p
        // becomes npos, the largest value, so the same comparison ends the loop.
        for (std::size_t p = from; (p = t.output().find(what, p)) < to; p += what.size()) ++n;
        return n;
      };
      const std::size_t all = t.bytes();
      std::printf("keyboard protocol: %zu pushes, %zu pops across the two stops; %zu, %zu in the whole run\n",
                  count("\x1b[>1u", before_stops, after_stops), count("\x1b[<u", before_stops, after_stops),
                  count("\x1b[>1u", 0, all), count("\x1b[<u", 0, all));
      // One push at the start and one after each of the two continues make 3. The pops match them:
      // one for each stop and one at the end.
      EXPECT_EQ(count("\x1b[>1u", 0, all), 3u) << "pushed at the start and once after each stop";
      EXPECT_EQ(count("\x1b[<u", 0, all), count("\x1b[>1u", 0, all)) << "every push popped once";
    }
  }
}

// ---- stops, continues and the shell ----

// How often `what` occurs in `text`.
std::size_t occurrences(const std::string& text, std::string_view what) {
  // Counts matches that do not overlap. The text sought must not be empty: p would then stay where
  // it is and the loop would not end.
  std::size_t n = 0;
  for (std::size_t p = 0; (p = text.find(what, p)) != std::string::npos; p += what.size()) ++n;
  return n;
}

// Every taking of the terminal sends the protocol's push and autowrap off
// once; every giving back the pop and autowrap on once.
void expect_taken_and_given_back(const Term& t, std::size_t takings) {
  // The four counts agree only while the terminal is given back, so this is called after the
  // program has ended. A mode set twice or undone twice shows up here though the final screen
  // looks right.
  EXPECT_EQ(occurrences(t.output(), "\x1b[>1u"), takings) << "protocol pushes";
  EXPECT_EQ(occurrences(t.output(), "\x1b[<u"), takings) << "protocol pops";
  EXPECT_EQ(occurrences(t.output(), "\x1b[?7l"), takings) << "autowrap turned off";
  EXPECT_EQ(occurrences(t.output(), "\x1b[?7h"), takings) << "autowrap turned back on";
}

struct JobCase {
  const char* name;
  std::function<void(Term&)> steps;
  std::size_t takings;  // the start and every continue in the foreground after a stop the program saw
  bool shell = false;   // run from a job-control shell, which takes the terminal while the program is stopped
};
void PrintTo(const JobCase& c, std::ostream* os) { *os << c.name; }

void stop_and_continue(Term& t, int stop) {
  ::kill(t.pid(), stop);
  // The stop is collected before SIGCONT is sent. SIGCONT discards a stop signal still pending, so
  // sending it too soon could mean that no stop happens at all.
  std::optional<int> st = t.wait_job();
  ASSERT_TRUE(st.has_value() && WIFSTOPPED(*st)) << "not stopped";
  ::kill(-t.pid(), SIGCONT);
  st = t.wait_job();
  ASSERT_TRUE(st.has_value() && WIFCONTINUED(*st)) << "not continued";
  // The program takes the terminal again some time after the continue. After SIGSTOP this holds at
  // once, since raw mode was never left.
  ASSERT_TRUE(t.wait_for([&] { return is_raw(t.settings_now()); }));
}

class TerminalJobs : public testing::TestWithParam<JobCase> {};

TEST_P(TerminalJobs, EachTakingSetsTheModesOnceAndEachGivingBackUndoesThemOnce) {
  Options o;
  o.job_control = GetParam().shell;
  Term t({"ways"}, o);
  ASSERT_TRUE(t.wait_row(1, "ready"));
  answer_the_keyboard_query(t);
  GetParam().steps(t);
  // A failed ASSERT inside the steps returns from their lambda or helper, not from the test.
  // Without this check the rest would run against a program in an unknown state.
  if (HasFatalFailure()) return;
  t.type("s");
  EXPECT_TRUE(t.wait_row(1, "readyseen")) << "the program goes on: " << t.row(1);
  EXPECT_TRUE(is_raw(t.settings_now()));
  t.type("e");
  std::optional<int> st = t.wait_exit();
  ASSERT_TRUE(st.has_value()) << "the probe did not end";
  EXPECT_TRUE(exited_with(*st, 0)) << "wait status " << *st;
  EXPECT_TRUE(same_settings(t.settings_now(), t.settings_before()));
  EXPECT_TRUE(t.cursor_visible());
  expect_taken_and_given_back(t, GetParam().takings);
}

// The number is the expected takings. One stop gives 2 (start and continue), three stops give 4,
// and continues without a stop leave it at 1. In bg_then_fg it is 2, because the continue in the
// background does not count, only the fg after it.
INSTANTIATE_TEST_SUITE_P(
    Signals, TerminalJobs,
    testing::Values(
        JobCase{"one_stop", [](Term& term) { stop_and_continue(term, SIGTSTP); }, 2},
        JobCase{"three_stops",
                [](Term& term) {
                  for (int i = 0; i < 3; ++i) stop_and_continue(term, SIGTSTP);
                },
                4},
        JobCase{"stray_continues",
                [](Term& term) {
                  for (int i = 0; i < 3; ++i) {
                    ::kill(term.pid(), SIGCONT);
                    term.settle();
                  }
                },
                1},
        // Stopped without a word: the program never gave the terminal back.
        JobCase{"sigstop", [](Term& term) { stop_and_continue(term, SIGSTOP); }, 1},
        JobCase{"bg_then_fg",
                [](Term& term) {
                  term.type("\x1a");
                  std::optional<int> st = term.wait_job();
                  ASSERT_TRUE(st.has_value() && WIFSTOPPED(*st)) << "not stopped";
                  // Waits until another process group owns the terminal, as after a real suspend.
                  // Continued before that, the program would still be in the foreground and could
                  // rightly take the terminal.
                  ASSERT_TRUE(term.wait_for([&] { return term.foreground() != term.pid(); }));
                  term.settle();
                  const std::size_t stopped_at = term.bytes();
                  term.bg();
                  st = term.wait_job();
                  ASSERT_TRUE(st.has_value() && WIFCONTINUED(*st)) << "not continued";
                  // A background process that changes terminal settings is normally stopped by
                  // SIGTTOU. Half a second without a new wait status shows that the program did
                  // not try.
                  std::optional<int> more = term.wait_job(0.5);
                  EXPECT_FALSE(more.has_value()) << "stopped again in the background: wait status " << *more;
                  EXPECT_EQ(term.state() == 'T', false) << "runs in the background";
                  EXPECT_TRUE(same_settings(term.settings_now(), term.settings_before())) << "the shell's settings touched";
                  EXPECT_EQ(term.output().find("\x1b[>1u", stopped_at), std::string::npos) << "pushed in the background";
                  term.fg();
                  ASSERT_TRUE(term.wait_for([&] { return is_raw(term.settings_now()); })) << "not taken on fg";
                  // Searched from the offset taken at the stop, so the push made at the start is
                  // not mistaken for the one that fg must bring.
                  EXPECT_TRUE(term.wait_for([&] { return term.output().find("\x1b[>1u", stopped_at) != std::string::npos; }));
                },
                2, true}),
    [](const testing::TestParamInfo<JobCase>& i) { return std::string(i.param.name); });

// SIGCONT upon SIGCONT while the program ends: never taken again once the
// end has begun, so the shell's settings are back every time.
// 100 runs in all, in four tests that each keep well inside the time a test has.
class TerminalJobsEnding : public testing::TestWithParam<int> {};

TEST_P(TerminalJobsEnding, ContinuesDuringTheEndLeaveTheSettingsAsTheyWere) {
  int kept = 0, balanced = 0;
  constexpr int runs = 25;
  // The leak check at the exit of a sanitizer build stops the process to
  // look, and continues without end would keep it from ever stopping.
  Options o;
  // Added to the default environment, not put in its place. It matters in sanitizer builds;
  // otherwise it is a variable nobody reads.
  o.env.push_back("ASAN_OPTIONS=detect_leaks=0");
  for (int run = 0; run < runs; ++run) {
    Term t({"ways"}, o);
    ASSERT_TRUE(t.wait_row(1, "ready"));
    answer_the_keyboard_query(t);
    std::atomic<bool> done{false};
    // Copied out so that the thread uses just this number and the atomic flag. The Term object
    // stays with the main thread, which is reading from it meanwhile.
    const pid_t pid = t.pid();
    // Densest while the end is likely under way; then sparser, so that a
    // slow build is not kept from its end by the handler alone.
    std::thread continues([&] {
      // For the first 300 ms a SIGCONT goes out about every 100 microseconds, then about every
      // millisecond, until done is set.
      const auto dense_until = Clock::now() + std::chrono::milliseconds(300);
      while (!done.load()) {
        ::kill(pid, SIGCONT);
        std::this_thread::sleep_for(std::chrono::microseconds(Clock::now() < dense_until ? 100 : 1000));
      }
    });
    t.type("e");
    std::optional<int> st = t.wait_exit();
    // The thread is told to stop and joined before the ASSERT below. A return from the test with
    // the thread still joinable would end the whole test program through std::terminate.
    done.store(true);
    continues.join();
    ASSERT_TRUE(st.has_value()) << "run " << run << ": the probe did not end";
    EXPECT_TRUE(exited_with(*st, 0)) << "run " << run << ": wait status " << *st;
    // A bool added as 0 or 1. Runs are tallied instead of failed one by one, so the result says
    // how often it went wrong, which helps with a race.
    kept += same_settings(t.settings_now(), t.settings_before());
    balanced += occurrences(t.output(), "\x1b[>1u") == 1 && occurrences(t.output(), "\x1b[<u") == 1;
  }
  EXPECT_EQ(kept, runs) << "runs that left the shell's settings as they were";
  EXPECT_EQ(balanced, runs) << "runs with one push and one pop";
}

// The range is 1, 2, 3, 4, as the end is not included. The test body does not use the number: it
// just repeats the 25 runs four times.
INSTANTIATE_TEST_SUITE_P(HundredRuns, TerminalJobsEnding, testing::Range(1, 5));

// Ctrl+Z, then `kill -<sig> %1` from the shell (the signal, then SIGCONT):
// the program ends at once, by the signal, in the background, touching
// nothing of the terminal's that the stop gave back.
TEST(TerminalJobs, AStoppedProgramEndsAtOnceWhenTheShellKillsIt) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    Options o;
    o.job_control = true;
    Term t({"ways"}, o);
    ASSERT_TRUE(t.wait_row(1, "ready"));
    answer_the_keyboard_query(t);
    t.type("\x1a");
    std::optional<int> st = t.wait_job();
    ASSERT_TRUE(st.has_value() && WIFSTOPPED(*st)) << "not stopped";
    // The shell must own the terminal again before the job is killed, or the ending would be
    // tested in the foreground, where touching the terminal is allowed.
    ASSERT_TRUE(t.wait_for([&] { return t.foreground() != t.pid(); }));
    t.settle();
    t.kill_job(sig);
    st = t.wait_exit(10);
    ASSERT_TRUE(st.has_value()) << "still there, in state " << t.state();
    EXPECT_EQ(e2e::shell_status(*st), 128 + sig) << "wait status " << *st;
    EXPECT_TRUE(same_settings(t.settings_now(), t.settings_before()));
    // One taking and one giving back: the stop has already undone everything, so an ending that
    // gave the terminal back once more would make the pops 2.
    expect_taken_and_given_back(t, 1);
  }
}

// The terminal closed: 129, as after SIGHUP, though a blocked SIGHUP never comes.
TEST(TerminalWaysOut, AHangupEndsWithStatus129WhetherSighupIsBlockedOrNot) {
  for (bool blocked : {false, true}) {
    SCOPED_TRACE(blocked ? "SIGHUP blocked" : "SIGHUP open");
    Options o;
    if (blocked) o.blocked = {SIGHUP};
    Term t({"ways"}, o);
    ASSERT_TRUE(t.wait_row(1, "ready"));
    t.settle();
    t.hang_up();
    std::optional<int> st = t.wait_exit();
    ASSERT_TRUE(st.has_value()) << "the probe did not end";
    // 128 plus 1, the number of SIGHUP. Compared as the shell's number, so that death by the
    // signal and an exit with 129 both fit; with SIGHUP blocked only the second is left.
    EXPECT_EQ(e2e::shell_status(*st), 129) << "wait status " << *st;
  }
}

// ---- a crash on a helper thread ----

// A real fault on the thread of each helper: the terminal given back
// before the process ends by the fault.
TEST(TerminalHelpers, AFaultOnAHelperThreadGivesTheTerminalBackAndEndsByIt) {
  // The process id in the name keeps test programs running at the same time apart. What an earlier
  // run with the same id left behind is removed before the directory is made.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("devio_e2e_fault_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  {
    std::ofstream conf(dir / "asound.conf");
    // Makes ALSA's default device a file in front of the null device, so the sound player can run,
    // and crash, on a machine without sound hardware.
    conf << "pcm.!default {\n  type file\n  slave.pcm { type null }\n  file \"" << (dir / "samples.raw").string()
         << "\"\n  format \"raw\"\n}\n";
  }
  struct Case {
    const char* helper;
    std::vector<std::string> env;
  };
  // Used only to learn whether the library can be loaded. Without it the sound case is left out,
  // while the other helpers are still tested.
  const bool sound = ::dlopen("libasound.so.2", RTLD_LAZY) != nullptr;
  std::vector<Case> cases = {{"count", {}}, {"read-ahead", {}}, {"printer", {"DEVIO_PRINTER=|cat >/dev/null"}}};
  if (sound) cases.push_back({"sound", {"DEVIO_SOUND=pcm", "ALSA_CONFIG_PATH=" + (dir / "asound.conf").string()}});
  else std::printf("libasound2 is not installed: no fault on the sound player's thread\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.helper);
    Options o;
    o.dir = dir.string();
    o.env.insert(o.env.end(), c.env.begin(), c.env.end());
    Term t({"fault", c.helper}, o);
    std::optional<int> st = t.wait_exit();
    ASSERT_TRUE(st.has_value()) << "the probe did not end: " << t.row(1);
    EXPECT_EQ(t.row(1), "ready");
    // Exactly SIGSEGV, stricter than for the signals sent from outside: after giving the terminal
    // back the process must still die by its own fault, so that the parent sees a crash and not a
    // plain exit.
    EXPECT_TRUE(e2e::killed_by(*st, SIGSEGV)) << "wait status " << *st;
    EXPECT_TRUE(same_settings(t.settings_now(), t.settings_before())) << "the terminal left raw";
    EXPECT_TRUE(t.cursor_visible());
  }
  std::filesystem::remove_all(dir);
}

// ---- files after a signal or a hangup ----

class TerminalFiles : public testing::TestWithParam<int> {};

TEST_P(TerminalFiles, AreClosedWithAllTheirContent) {
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("devio_e2e_" + std::to_string(::getpid()) + "_" + std::to_string(GetParam()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  {
    // The block ends the Term's life before the directory is read and removed, so the files are
    // examined with the probe gone.
    Options o;
    o.dir = dir.string();
    Term t({"file"}, o);
    ASSERT_TRUE(t.wait_row(1, "written"));
    // The parameter is a signal number, with 0 standing for a closed terminal, since no signal has
    // that number.
    if (GetParam() == 0) {
      t.hang_up();
    } else {
      ::kill(t.pid(), GetParam());
    }
    ASSERT_TRUE(t.wait_exit().has_value());
    if (GetParam() != 0) {
      // Skipped after a hangup: the terminal is gone and there are no settings left to compare.
      EXPECT_TRUE(same_settings(t.settings_now(), t.settings_before()));
    }
  }
  std::string content;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::ifstream f(e.path(), std::ios::binary);
    // Each file found replaces the content of the one before, so the scene is expected to leave a
    // single file. With none the content stays empty and the count below fails.
    content.assign((std::istreambuf_iterator<char>(f)), {});
  }
  std::size_t lines = 0;
  for (std::size_t p = 0; (p = content.find("line ", p)) != std::string::npos; ++p) ++lines;
  EXPECT_EQ(lines, 1000u);
  EXPECT_NE(content.find("line 1000"), std::string::npos);
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Endings, TerminalFiles, testing::Values(SIGTERM, SIGHUP, SIGQUIT, 0),
                         [](const testing::TestParamInfo<int>& i) {
                           // Test names allow just letters, digits and underscores, and signal
                           // descriptions may hold spaces. Four letters and the number keep them
                           // valid and distinct: "Terminated" for 15 becomes "Term15".
                           return i.param == 0 ? std::string("hangup") : std::string(strsignal(i.param)).substr(0, 4) + std::to_string(i.param);
                         });

// ---- not a terminal ----

// One line on standard error that names the program, exit status 2, and
// the terminal as it was.
void expect_refused(const e2e::Refusal& r, const std::string& reason) {
  EXPECT_TRUE(e2e::exited_with(r.status, 2)) << "wait status " << r.status;
  EXPECT_EQ(r.output, "") << "nothing written";
  EXPECT_TRUE(r.error.starts_with("terminal_probe: ")) << r.error;
  EXPECT_NE(r.error.find(reason), std::string::npos) << r.error;
  // The first newline must also be the last character, so there is exactly one line. For an empty
  // text both sides would be npos and agree; the check of the program's name above catches that
  // case.
  EXPECT_EQ(r.error.find('\n'), r.error.size() - 1) << "one line: " << r.error;
  EXPECT_TRUE(r.settings_kept);
}

TEST(TerminalRefusal, WithoutATerminalSaysSoAndChangesNothing) {
  const std::vector<std::string> env = {"TERM=xterm-256color", "LANG=C.UTF-8"};
  // The two flags say whether input and output are terminals. Together with the call after the
  // loop, the three ways of lacking at least one are covered, and each must be refused.
  for (bool input_tty : {false, true}) {
    SCOPED_TRACE(input_tty ? "output redirected" : "input and output redirected");
    expect_refused(e2e::run_refused(PROBE_PATH, {"keys"}, env, input_tty, false), "terminal");
  }
  expect_refused(e2e::run_refused(PROBE_PATH, {"keys"}, env, false, true), "terminal");
}

TEST(TerminalRefusal, ATerminalWithoutCursorMovementIsRefusedBeforeAnythingChanges) {
  struct Case {
    std::vector<std::string> env;
    std::string reason;
  };
  // An empty TERM must give the same reason as a missing one. Input and output are both terminals
  // here, so the refusal can come only from TERM.
  for (const Case& c : {Case{{"TERM=dumb", "LANG=C.UTF-8"}, "TERM=dumb"}, Case{{"LANG=C.UTF-8"}, "TERM is not set"},
                        Case{{"TERM=", "LANG=C.UTF-8"}, "TERM is not set"}}) {
    SCOPED_TRACE(c.reason);
    expect_refused(e2e::run_refused(PROBE_PATH, {"keys"}, c.env, true, true), c.reason);
  }
}
