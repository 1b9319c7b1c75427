// QXS, QXB and MARVEN as built, each in a pseudo-terminal under libvterm:
// what they show in a real terminal, the keys they take from it, and the
// terminal they give back.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vterm.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "tests/support.h"

namespace {

using e2e::Clock;
using e2e::Options;
using e2e::Term;
using testing_support::TempDir;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The PC colours these programs use, as a truecolor terminal holds them.
bool is_pc(const VTermColor& c, int pc) {
  if (!VTERM_COLOR_IS_RGB(&c)) return false;
  std::uint32_t got = (std::uint32_t{c.rgb.red} << 16) | (std::uint32_t{c.rgb.green} << 8) | c.rgb.blue;
  switch (pc) {
    case 0: return got == 0x000000;
    case 1: return got == 0x0000AA;
    case 15: return got == 0xFFFFFF;
    default: return false;
  }
}

// Every cell of rows `first` to `last` shows `fg` on `bg`, bright by colour, not bold.
void expect_rows_in(const Term& t, int first, int last, int fg, int bg) {
  int wrong = 0;
  for (int r = first; r <= last; ++r) {
    for (int c = 1; c <= t.cols(); ++c) {
      VTermScreenCell cell = t.cell(r, c);
      if (!is_pc(cell.fg, fg) || !is_pc(cell.bg, bg) || cell.attrs.bold != 0) {
        if (++wrong <= 3) ADD_FAILURE() << "row " << r << ", column " << c << " is not " << fg << " on " << bg;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

void expect_blank(const Term& t) {
  for (int r = 1; r <= t.rows(); ++r) EXPECT_EQ(t.row(r), "") << "row " << r;
}

// The terminal as it was before the program ran, the cursor on a fresh line.
void expect_given_back(const Term& t) {
  EXPECT_TRUE(e2e::same_settings(t.settings_now(), t.settings_before()));
  EXPECT_TRUE(t.cursor_visible());
  EXPECT_EQ(t.cursor().col, 0);
}

// ---- the viewers ----

constexpr int file_lines = 60;
const std::string& status_line = e2e::viewer_status_line;

// Line n as the screen shows it; line 1 holds the box-drawing codes 196 and 179.
std::string shown_line(int n) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "Line %02d of the sample", n);
  return n == 1 ? std::string(buf) + " \u2500\u2500\u2524\u2502" : std::string(buf);
}

std::string sample_file() {
  std::string bytes;
  for (int n = 1; n <= file_lines; ++n) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "Line %02d of the sample", n);
    bytes += buf;
    if (n == 1) bytes += " \xC4\xC4\xB4\xB3";
    bytes += "\r\n";
  }
  return bytes;
}

// A test's directory with the sample file in it, and the options that run a
// program there.
struct SampleDir {
  TempDir dir;
  explicit SampleDir(const char* prefix) : dir(prefix) { testing_support::write_bytes(dir.file("sample.txt"), sample_file()); }
  Options options() const {
    Options o;
    o.dir = dir.path.string();
    return o;
  }
};

// A case's name as a test name: letters and digits, '_' for the rest.
std::string test_name(const char* name) {
  std::string out;
  for (char c : std::string(name)) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return out;
}

// QXS on the sample file, its first page on screen.
class QxsView : public testing::Test {
 protected:
  void SetUp() override {
    testing_support::write_bytes(dir_.file("sample.txt"), sample_file());
    Options o;
    o.dir = dir_.path.string();
    term_.emplace(QXS_PATH, std::vector<std::string>{"sample.txt"}, o);
    // Counted as the terminal takes it in: a bar up for half a second is
    // seen even when the test is slow to look.
    term_->on_change([this](int r) {
      if (r != 1) return;
      bool up = t().row(1).starts_with("  Working...");
      if (up && !bar_up_) ++bars_;
      bar_up_ = up;
    });
    ASSERT_TRUE(shows_page(1)) << "row 1: " << t().row(1) << "\nrow 2: " << t().row(2);
  }

  Term& t() { return *term_; }
  // How many times the working bar has come up.
  int bars() const { return bars_; }

  // The page whose first line is `first`, drawn to its bottom row.
  bool shows_page(int first) {
    return t().wait_for([&] {
      return t().row(1) == status_line && t().row(2) == shown_line(first) && t().row(24) == shown_line(first + 22);
    });
  }

 private:
  TempDir dir_{"qxs-e2e"};
  std::optional<Term> term_;
  int bars_ = 0;
  bool bar_up_ = false;
};

TEST_F(QxsView, ShowsTheStatusLineAndThePageInTheirColoursAndGlyphs) {
  t().settle();
  for (int n = 1; n <= 23; ++n) EXPECT_EQ(t().row(n + 1), shown_line(n)) << "row " << n + 1;
  EXPECT_EQ(t().row(25), "");
  expect_rows_in(t(), 1, 1, 15, 0);
  expect_rows_in(t(), 2, 25, 15, 1);
  EXPECT_TRUE(t().cursor_visible()) << "the page leaves the cursor shown";
}

struct MoveCase {
  const char* name;
  std::string bytes;
  int first;  // the first line the page shows after the key
};

TEST_F(QxsView, MovesThePageOnKeysSentAsEscapeSequences) {
  const std::vector<MoveCase> moves = {
      {"page_down", "\x1b[6~", 24}, {"down", "\x1b[B", 25},   {"down_ss3", "\x1bOB", 26},
      {"end", "\x1b[F", 38},        {"page_up", "\x1b[5~", 15}, {"up", "\x1b[A", 14},
      {"home", "\x1b[H", 1},        {"end_vt", "\x1b[4~", 38},  {"home_vt", "\x1b[1~", 1},
  };
  for (const MoveCase& m : moves) {
    SCOPED_TRACE(m.name);
    int before = bars();
    t().type(m.bytes);
    // The working bar comes first, so a page seen after it is the new one.
    ASSERT_TRUE(t().wait_for([&] { return bars() > before; })) << t().row(1);
    EXPECT_TRUE(shows_page(m.first)) << "row 2: " << t().row(2);
    EXPECT_EQ(bars(), before + 1) << "one repaint per key";
  }
}

TEST_F(QxsView, EscQuitsAtOnceAndGivesTheTerminalBack) {
  t().settle();
  auto pressed = Clock::now();
  t().type("\x1b");
  ASSERT_TRUE(t().wait_row(2, "  Quitting....", 5)) << t().row(2);
  double seen = since(pressed);
  std::printf("Esc to \"Quitting\": %.3f s\n", seen);
  EXPECT_LT(seen, 1.0);
  EXPECT_EQ(t().row(2), "  Quitting....");
  EXPECT_EQ(t().row(1), "");

  auto quitting = Clock::now();
  std::optional<int> st = t().wait_exit();
  ASSERT_TRUE(st.has_value()) << "QXS did not end";
  EXPECT_GE(since(quitting), 0.5) << "the notice stays a second";
  EXPECT_TRUE(e2e::exited_with(*st, 0)) << "wait status " << *st;
  expect_blank(t());
  expect_rows_in(t(), 1, 25, 15, 0);
  expect_given_back(t());
  EXPECT_EQ(t().cursor().row, 1) << "the prompt below the cleared screen's cursor, on row 2";
}

TEST_F(QxsView, WaitingForAKeyUsesNoMeasurableCpu) {
  t().settle();
  double before = t().cpu_seconds();
  auto start = Clock::now();
  t().pump(2500);
  double wall = since(start);
  double used = t().cpu_seconds() - before;
  std::printf("QXS idle: %.4f s of CPU in %.2f s\n", used, wall);
  EXPECT_LT(used / wall, 0.005) << used << " s of CPU in " << wall << " s";
  t().type("q");
  EXPECT_TRUE(t().wait_row(2, "  Quitting....", 2)) << "and still sees a key at once";
}

// Ctrl+C alone ends QXS waiting in its key loop; the page stays on screen.
TEST_F(QxsView, CtrlCEndsItAtOnceAndLeavesThePage) {
  t().settle();
  t().type("\x03");
  std::optional<int> st = t().wait_exit(5);
  ASSERT_TRUE(st.has_value()) << "QXS did not end";
  EXPECT_EQ(e2e::shell_status(*st), 130) << "as after SIGINT";
  bool page = false;
  for (int r = 1; r <= t().rows(); ++r) page = page || t().row(r) == shown_line(1);
  EXPECT_TRUE(page) << "the page stays on screen";
  expect_given_back(t());
}

// Ctrl+Z stops QXS as the terminal's suspend key would, with the terminal
// given back; continued, it takes the terminal again and redraws the page.
// The key is never a key of its own: no notice of an invalid key follows.
TEST_F(QxsView, CtrlZStopsItAndContinuingRedraws) {
  t().settle();
  t().type("\x1a");
  ASSERT_TRUE(t().wait_for([&] { return t().state() == 'T'; })) << "QXS did not stop";
  t().settle();
  expect_given_back(t());
  t().scribble();
  ::kill(t().pid(), SIGCONT);
  EXPECT_TRUE(shows_page(1)) << "row 1: " << t().row(1);
  EXPECT_TRUE(t().wait_for([&] { return e2e::is_raw(t().settings_now()); }));
  t().settle();
  EXPECT_FALSE(t().row(1).starts_with("  Invalid Key")) << "Ctrl+Z reached the key loop";
  t().type("q");
  EXPECT_TRUE(t().wait_row(2, "  Quitting....", 5));
  std::optional<int> st = t().wait_exit();
  ASSERT_TRUE(st.has_value());
  EXPECT_TRUE(e2e::exited_with(*st, 0)) << "wait status " << *st;
}

TEST(QxbMissingFile, SaysSoOnRowTwoAndGivesTheTerminalBack) {
  TempDir dir("qxb-e2e");
  Options o;
  o.dir = dir.path.string();
  Term t(QXB_PATH, {"no such file.txt"}, o);
  std::optional<int> st = t.wait_exit();
  ASSERT_TRUE(st.has_value()) << "QXB did not end";
  EXPECT_TRUE(e2e::exited_with(*st, 1)) << "wait status " << *st;
  EXPECT_EQ(t.row(1), "");
  EXPECT_EQ(t.row(2), "Can't find the file specified...");
  for (int r = 3; r <= 25; ++r) EXPECT_EQ(t.row(r), "") << "row " << r;
  expect_rows_in(t, 1, 25, 15, 0);
  expect_given_back(t);
  EXPECT_EQ(t.cursor().row, 3) << "the prompt below the cursor's row 3, on row 4";
}

TEST(QxsTooBig, KeepsAllEightLinesOfItsMessage) {
  TempDir dir("qxs-e2e");
  std::string bytes;
  for (int n = 1; n <= 20001; ++n) bytes += "line\r\n";
  testing_support::write_bytes(dir.file("big.txt"), bytes);
  Options o;
  o.dir = dir.path.string();
  Term t(QXS_PATH, {"big.txt"}, o);
  std::optional<int> st = t.wait_exit(60);
  ASSERT_TRUE(st.has_value()) << "QXS did not end";
  EXPECT_TRUE(e2e::exited_with(*st, 1)) << "wait status " << *st;
  const std::vector<std::string> message = {
      "This file was too big to read into memory.  Please use QXB.EXE to view",
      "your file.  QXB.EXE is a slower program than QXS.EXE, but you will not run",
      "into memory problems (in most cases).",
      "",
      "Both programs QXB.EXE (Quillox-Big) and QXS.EXE (Quillox-Small) are part",
      "of this file : QUILLOX2.ZIP.",
      "",
      "THANK YOU for using the QUILLOX series!!",
  };
  for (std::size_t i = 0; i < message.size(); ++i) EXPECT_EQ(t.row(static_cast<int>(i) + 1), message[i]) << "row " << i + 1;
  expect_given_back(t);
  EXPECT_EQ(t.cursor().row, 9) << "the prompt below the cursor's row 9, on row 10";
}

// QXS printing the whole document to a command that reads nothing: blocked
// on the full pipe, it still ends on SIGTERM within a few seconds, gives
// the terminal back and leaves the command running.
TEST(QxsOnAStalledPrinter, EndsOnSigtermAndLeavesTheCommandRunning) {
  TempDir dir("qxs-printer");
  std::string bytes;
  for (int n = 1; n <= 3000; ++n) bytes += std::string(70, static_cast<char>('a' + n % 26)) + "\r\n";
  testing_support::write_bytes(dir.file("big.txt"), bytes);
  std::string pid_file = dir.file("pid");
  Options o;
  o.dir = dir.path.string();
  o.env.push_back("DEVIO_PRINTER=|echo $$ > '" + pid_file + "'; exec sleep 100");
  Term t(QXS_PATH, {"big.txt"}, o);
  ASSERT_TRUE(t.wait_row(1, "  Arrows")) << t.row(1);
  t.type("p");
  t.pump(300);
  t.type("E\r");
  t.pump(300);
  t.type("80\r");
  t.pump(2500);  // the pipe is full now, and the time-out far off
  auto start = Clock::now();
  ::kill(t.pid(), SIGTERM);
  std::optional<int> st = t.wait_exit(10);
  double took = since(start);
  std::printf("QXS on a stalled printer ended %.2f s after SIGTERM\n", took);
  std::ifstream in(pid_file);
  pid_t command = 0;
  in >> command;
  ASSERT_TRUE(st.has_value()) << "QXS did not end";
  EXPECT_LT(took, 5);
  EXPECT_TRUE(e2e::killed_by(*st, SIGTERM)) << "wait status " << *st;
  expect_given_back(t);
  ASSERT_GT(command, 0);
  EXPECT_EQ(::kill(command, 0), 0) << "the command is left running";
  ::kill(command, SIGKILL);
}

// A name with a letter beyond ASCII, typed in a UTF-8 terminal or given on
// the command line: either way QXS shows the file.
TEST(QxsNameBeyondAscii, TypedOrOnTheCommandLineOpensTheFile) {
  TempDir dir("qxs-name");
  testing_support::write_bytes(dir.file("b\u00e4r.txt"), sample_file());
  Options o;
  o.dir = dir.path.string();
  for (bool typed : {true, false}) {
    SCOPED_TRACE(typed ? "typed" : "command line");
    Term t(QXS_PATH, typed ? std::vector<std::string>{} : std::vector<std::string>{"b\u00e4r.txt"}, o);
    if (typed) {
      ASSERT_TRUE(t.wait_row(9, "?")) << t.row(9);
      t.type("b\u00e4r.txt");
      ASSERT_TRUE(t.wait_row(9, "? b\u00e4r.txt")) << t.row(9);
      t.type("\r");
    }
    ASSERT_TRUE(t.wait_row(2, shown_line(1))) << t.row(2);
    t.type("q");
    std::optional<int> st = t.wait_exit();
    ASSERT_TRUE(st.has_value()) << "QXS did not end";
    EXPECT_TRUE(e2e::exited_with(*st, 0)) << "wait status " << *st;
  }
}

// QXB counting the lines of a FIFO whose writer has gone quiet: blocked in
// a read, it still ends at once on a signal from outside or on Ctrl+C,
// and gives the terminal back.
class QxbOnAQuietFifo : public testing::TestWithParam<int> {};

TEST_P(QxbOnAQuietFifo, EndsAtOnceAndGivesTheTerminalBack) {
  int sig = GetParam();
  TempDir dir("qxb-fifo");
  std::string fifo = dir.file("p");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The test is the writer: two lines, then nothing, the FIFO kept open.
  int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const std::string lines = "one\r\ntwo\r\n";
  ASSERT_EQ(::write(writer, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  Options o;
  o.dir = dir.path.string();
  Term t(QXB_PATH, {"p"}, o);
  ASSERT_TRUE(t.wait_for([&] {
    for (int r = 1; r <= t.rows(); ++r)
      if (t.row(r).starts_with("  Determining number of lines in file : 2")) return true;
    return false;
  })) << "QXB did not count the two lines: " << t.row(1) << "|" << t.row(2) << "|" << t.row(7);
  t.pump(300);  // it waits in the read now
  auto start = Clock::now();
  if (sig == 0) {
    t.type("\x03");
  } else {
    ::kill(t.pid(), sig);
  }
  std::optional<int> st = t.wait_exit(5);
  double took = since(start);
  std::printf("QXB blocked on a FIFO read ended %.3f s after the signal or Ctrl+C\n", took);
  ::close(writer);
  ASSERT_TRUE(st.has_value()) << "QXB did not end";
  EXPECT_LT(took, 2);
  if (sig == 0) {
    EXPECT_EQ(e2e::shell_status(*st), 130) << "Break, as after SIGINT";
  } else {
    EXPECT_TRUE(e2e::killed_by(*st, sig)) << "wait status " << *st;
  }
  expect_given_back(t);
}

INSTANTIATE_TEST_SUITE_P(Endings, QxbOnAQuietFifo, testing::Values(SIGTERM, SIGHUP, SIGINT, 0),
                         [](const testing::TestParamInfo<int>& p) {
                           switch (p.param) {
                             case SIGTERM: return std::string("Sigterm");
                             case SIGHUP: return std::string("Sighup");
                             case SIGINT: return std::string("Sigint");
                             default: return std::string("CtrlC");
                           }
                         });

TEST(QxsRefusal, ADumbTerminalIsRefusedWithOneLine) {
  e2e::Refusal r = e2e::run_refused(QXS_PATH, {SAMPLE_GUIDE}, {"TERM=dumb", "LANG=C.UTF-8"}, true, true);
  EXPECT_TRUE(e2e::exited_with(r.status, 2)) << "wait status " << r.status;
  EXPECT_EQ(r.error, "qxs: cannot use the terminal: TERM=dumb has no cursor movement or colours\n");
  EXPECT_EQ(r.output, "") << "nothing reached the terminal";
  EXPECT_TRUE(r.settings_kept);
}

// ---- MARVEN ----

const std::string keyword_prompt = "   Please enter a keyword : ";
const std::string menu_prompt = "   En(C)rypt, (D)ecrypt, or (Q)uit : ";

// A prompt as a row shows it, without its trailing blank.
using testing_support::trimmed;

// MARVEN past its banner, asking for the keyword.
class MarvenRun : public testing::Test {
 protected:
  void SetUp() override {
    Options o;
    o.dir = dir_.path.string();
    term_.emplace(MARVEN_PATH, std::vector<std::string>{}, o);
    ASSERT_TRUE(t().wait_row(7, "   *** PLEASE WAIT ***")) << t().row(7);
    banner_ = t().row(3);
    ASSERT_TRUE(t().wait_row(3, trimmed(keyword_prompt))) << t().row(3);
    EXPECT_EQ(t().row(1), "");
    EXPECT_EQ(t().row(7), "") << "the banner is cleared away";
  }

  Term& t() { return *term_; }
  std::string banner_;

 private:
  TempDir dir_{"marven-e2e"};
  std::optional<Term> term_;
};

TEST_F(MarvenRun, ShowsTheKeywordAsStarsAndQuitsFromTheMenu) {
  EXPECT_NE(banner_.find("MARVEN 3.0"), std::string::npos) << banner_;
  // Any row that ever shows the keyword, however briefly.
  std::vector<std::string> leaks;
  t().on_change([&](int r) {
    std::string row = t().row(r);
    if (row.find("zebra") != std::string::npos || row.find("ZEBRA") != std::string::npos) leaks.push_back(row);
  });
  t().type("zebra");
  EXPECT_TRUE(t().wait_row(3, keyword_prompt + "*****")) << t().row(3);
  t().settle();
  EXPECT_EQ(t().row(3), keyword_prompt + "*****");
  EXPECT_TRUE(t().cursor_visible()) << "the cursor shows where the next character goes";
  EXPECT_EQ(t().cursor().row, 2);
  EXPECT_EQ(t().cursor().col, static_cast<int>(keyword_prompt.size()) + 5);

  t().type("\r");
  ASSERT_TRUE(t().wait_row(3, trimmed(menu_prompt))) << t().row(3);
  t().type("q\r");
  ASSERT_TRUE(t().wait_row(5, "   Quitting.....")) << t().row(5);
  EXPECT_EQ(t().row(5), "   Quitting.....");
  ASSERT_TRUE(t().wait_row(3, "   MARVEN 3.0 came to you in MARVEN3.ZIP")) << t().row(3);

  std::optional<int> st = t().wait_exit();
  ASSERT_TRUE(st.has_value()) << "MARVEN did not end";
  EXPECT_TRUE(e2e::exited_with(*st, 0)) << "wait status " << *st;
  EXPECT_NE(t().row(3).find("MARVEN3.ZIP"), std::string::npos) << "the farewell stays on screen";
  expect_rows_in(t(), 1, 25, 15, 0);
  expect_given_back(t());
  EXPECT_TRUE(leaks.empty()) << "the keyword showed: " << leaks.front();
  EXPECT_EQ(t().output().find("zebra"), std::string::npos);
  EXPECT_EQ(t().output().find("ZEBRA"), std::string::npos);
}

TEST_F(MarvenRun, SigtermAtAPromptEndsItAndGivesTheTerminalBack) {
  t().settle();
  EXPECT_TRUE(e2e::is_raw(t().settings_now()));
  ::kill(t().pid(), SIGTERM);
  std::optional<int> st = t().wait_exit(5);
  ASSERT_TRUE(st.has_value()) << "MARVEN did not end";
  EXPECT_TRUE(e2e::killed_by(*st, SIGTERM)) << "wait status " << *st;
  expect_given_back(t());
  // What was shown stays where it was; the shell's prompt goes below it.
  EXPECT_EQ(t().row(3), trimmed(keyword_prompt));
  EXPECT_EQ(t().cursor().row, 3);
}

// In a terminal one row short, the rows that hold the cursor: the typed lines
// scroll with the cursor on row 25, and the cleared screen after them shows
// its top again.
TEST(MarvenShortTerminal, ShowsTheRowsThatHoldTheCursor) {
  TempDir dir("marven-e2e");
  Options o;
  o.dir = dir.path.string();
  o.rows = 24;
  Term t(MARVEN_PATH, {}, o);
  ASSERT_TRUE(t.wait_row(3, trimmed(keyword_prompt))) << t.row(3);
  t.type("key\r");
  ASSERT_TRUE(t.wait_row(3, trimmed(menu_prompt))) << t.row(3);
  t.type("c\r");
  ASSERT_TRUE(t.wait_row(3, "   (T)ype in the msg")) << t.row(3);
  t.type("t\r");
  ASSERT_TRUE(t.wait_for([&] { return t.row(2).find("Enter your lines below") != std::string::npos; })) << t.row(2);
  // The lines start on row 6; after the 19th the cursor is on row 25.
  for (int n = 1; n <= 19; ++n) {
    t.type("typed line " + std::to_string(n) + "\r");
    ASSERT_TRUE(t.wait_for([&] { return t.cursor().row == std::min(6 + n, 24) - 1; }, 5)) << "line " << n;
  }
  // Grid rows 2 to 25 are shown: row 2's instruction on the terminal's top row.
  EXPECT_TRUE(t.wait_row(1, "   Enter your lines below")) << t.row(1);
  EXPECT_EQ(t.row(23), "   typed line 19");
  EXPECT_EQ(t.row(24), "") << "grid row 25, waiting for the next line";
  t.type("\r");
  ASSERT_TRUE(t.wait_row(2, "   Send encoded text to (S)creen")) << t.row(2);
  EXPECT_EQ(t.row(1), "");
  EXPECT_EQ(t.row(24), "");
}

// ---- exit statuses ----

// True once some row starts with `text`.
bool shows(Term& t, std::string_view text) {
  return t.wait_for([&] {
    for (int r = 1; r <= t.rows(); ++r) {
      if (t.row(r).starts_with(text)) return true;
    }
    return false;
  });
}

// Answers each question once it is on screen.
void answer(Term& t, const std::vector<std::pair<std::string, std::string>>& dialogue) {
  for (const auto& [question, typed] : dialogue) {
    ASSERT_TRUE(shows(t, question)) << "no question " << question;
    t.type(typed + "\r");
  }
}

// MARVEN asked to decode a code file in a directory that does not exist:
// its error notice on screen, waiting for Enter.
void up_to_marvens_error_notice(Term& t) {
  answer(t, {{trimmed(keyword_prompt), "a"},
             {trimmed(menu_prompt), "d"},
             {"   Get encrypted codes from", "f"},
             {"   Enter path/file name", "no such dir/in.cod"}});
  ASSERT_TRUE(shows(t, "Press <ENTER> to continue")) << "no error notice";
}

// The error notice, and Enter.
void to_marvens_error_notice(Term& t) {
  up_to_marvens_error_notice(t);
  t.type("\r");
}

struct WayOut {
  const char* name;
  const char* program;
  std::vector<std::string> args;
  std::function<void(Term&)> leave;
  int status;  // as the shell tells it
};

const std::vector<WayOut> ways_out = {
    {"normal end", QXS_PATH, {"sample.txt"},
     [](Term& t) {
       ASSERT_TRUE(t.wait_row(1, status_line));
       t.type("q");
     },
     0},
    {"open failure", QXB_PATH, {"missing.txt"}, [](Term&) {}, 1},
    {"too big", QXS_PATH, {"many.txt"},
     [](Term& t) { ASSERT_TRUE(shows(t, "THANK YOU for using the QUILLOX series!!")); }, 1},
    {"MARVEN's error notice", MARVEN_PATH, {},
     to_marvens_error_notice,
     1},
    {"Break", QXS_PATH, {"sample.txt"},
     [](Term& t) {
       ASSERT_TRUE(t.wait_row(1, status_line));
       t.type("\x03");
     },
     130},
    {"MARVEN's refused command line", MARVEN_PATH, {"x"},
     [](Term& t) { ASSERT_TRUE(shows(t, "   Command line parameters are no longer allowed!")); }, 2},
    {"SIGTERM", MARVEN_PATH, {},
     [](Term& t) {
       ASSERT_TRUE(shows(t, trimmed(keyword_prompt)));
       ::kill(t.pid(), SIGTERM);
     },
     128 + SIGTERM},
};

class ExitStatus : public testing::TestWithParam<WayOut> {};

TEST_P(ExitStatus, TellsTheShellHowTheProgramEnded) {
  const WayOut& w = GetParam();
  SampleDir sample("status-e2e");
  std::string many;
  for (int n = 1; n <= 20001; ++n) many += "x\r\n";
  testing_support::write_bytes(sample.dir.file("many.txt"), many);
  Term t(w.program, w.args, sample.options());
  w.leave(t);
  std::optional<int> st = t.wait_exit();
  ASSERT_TRUE(st.has_value()) << "the program did not end";
  EXPECT_EQ(e2e::shell_status(*st), w.status) << "wait status " << *st;
  expect_given_back(t);
}

INSTANTIATE_TEST_SUITE_P(WaysOut, ExitStatus, testing::ValuesIn(ways_out),
                         [](const testing::TestParamInfo<WayOut>& i) { return test_name(i.param.name); });

// ---- Ctrl+C, wherever a program waits ----

struct BreakMoment {
  const char* name;
  const char* program;
  std::vector<std::string> args;     // "quiet": a FIFO that has gone quiet
  std::function<void(Term&)> reach;  // brings the program to the moment
};

const std::vector<std::string> on_sample = {"sample.txt"};
void PrintTo(const BreakMoment& m, std::ostream* os) { *os << m.name; }

const std::vector<BreakMoment> break_moments = {
    {"QXS key loop", QXS_PATH, on_sample, [](Term& t) { ASSERT_TRUE(t.wait_row(1, status_line)); }},
    {"QXB key loop", QXB_PATH, on_sample, [](Term& t) { ASSERT_TRUE(t.wait_row(1, status_line)); }},
    {"QXS banner", QXS_PATH, on_sample, [](Term& t) { ASSERT_TRUE(t.wait_row(2, "  Welcome to QUILLOX (SMALL)")); }},
    {"QXB banner", QXB_PATH, on_sample, [](Term& t) { ASSERT_TRUE(t.wait_row(2, "  Welcome to QUILLOX (BIG)")); }},
    {"QXS counting", QXS_PATH, {"quiet"},
     [](Term& t) { ASSERT_TRUE(shows(t, "  Determining number of lines in file : 2")); }},
    {"QXS invalid-key pause", QXS_PATH, on_sample,
     [](Term& t) {
       ASSERT_TRUE(t.wait_row(1, status_line));
       t.type("x");
       ASSERT_TRUE(t.wait_row(1, "  Invalid Key pressed..."));
     }},
    {"QXB quitting pause", QXB_PATH, on_sample,
     [](Term& t) {
       ASSERT_TRUE(t.wait_row(1, status_line));
       t.type("q");
       ASSERT_TRUE(t.wait_row(2, "  Quitting...."));
     }},
    {"MARVEN banner", MARVEN_PATH, {}, [](Term& t) { ASSERT_TRUE(t.wait_row(7, "   *** PLEASE WAIT ***")); }},
    {"MARVEN menu", MARVEN_PATH, {},
     [](Term& t) {
       ASSERT_TRUE(t.wait_row(3, trimmed(keyword_prompt)));
       t.type("a\r");
       ASSERT_TRUE(t.wait_row(3, trimmed(menu_prompt)));
     }},
};

class CtrlCAlone : public testing::TestWithParam<BreakMoment> {};

// Ctrl+C and no key after it: the program ends at once through its end
// sequence, status 130 as after SIGINT, the terminal as it was.
TEST_P(CtrlCAlone, EndsTheProgramAtOnce) {
  const BreakMoment& m = GetParam();
  SampleDir sample("break-e2e");
  // A FIFO that has had two lines and then goes quiet, its writer kept open.
  int writer = -1;
  if (m.args == std::vector<std::string>{"quiet"}) {
    const std::string fifo = sample.dir.file("quiet");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "one\r\ntwo\r\n", 10), 10);
  }
  Term t(m.program, m.args, sample.options());
  m.reach(t);
  auto pressed = Clock::now();
  t.type("\x03");
  std::optional<int> st = t.wait_exit(5);
  if (writer >= 0) ::close(writer);
  ASSERT_TRUE(st.has_value()) << "the program did not end";
  double took = std::chrono::duration<double>(t.exited_at() - pressed).count();
  std::printf("%s: ended %.3f s after Ctrl+C\n", m.name, took);
  EXPECT_EQ(e2e::shell_status(*st), 130) << "wait status " << *st;
  // Within 0.2 s; the bound leaves room for a loaded machine and stays well
  // below the shortest pause (1 s) that a lost Break would wait out.
  EXPECT_LT(took, 0.5);
  expect_given_back(t);
}

INSTANTIATE_TEST_SUITE_P(Moments, CtrlCAlone, testing::ValuesIn(break_moments),
                         [](const testing::TestParamInfo<BreakMoment>& i) { return test_name(i.param.name); });

// ---- every signal whose default ends the process ----

struct FatalSignal {
  std::string name;
  int sig;
};
void PrintTo(const FatalSignal& f, std::ostream* os) { *os << f.name; }

class FatalSignalToAViewer : public testing::TestWithParam<FatalSignal> {};

// Sent to a viewer waiting for a key: the terminal is given back first, and
// the shell sees 128 + n.
TEST_P(FatalSignalToAViewer, GivesTheTerminalBackAndEndsByTheSignal) {
  SampleDir sample("signal-e2e");
  Term t(QXS_PATH, {"sample.txt"}, sample.options());
  ASSERT_TRUE(t.wait_row(1, status_line));
  t.settle();
  ASSERT_TRUE(e2e::is_raw(t.settings_now()));
  ::kill(t.pid(), GetParam().sig);
  std::optional<int> st = t.wait_exit(10);
  ASSERT_TRUE(st.has_value()) << "QXS did not end";
  EXPECT_EQ(e2e::shell_status(*st), 128 + GetParam().sig) << "wait status " << *st;
  expect_given_back(t);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, FatalSignalToAViewer,
    testing::Values(FatalSignal{"TERM", SIGTERM}, FatalSignal{"HUP", SIGHUP}, FatalSignal{"INT", SIGINT},
                    FatalSignal{"QUIT", SIGQUIT}, FatalSignal{"USR1", SIGUSR1}, FatalSignal{"USR2", SIGUSR2},
                    FatalSignal{"ALRM", SIGALRM}, FatalSignal{"VTALRM", SIGVTALRM}, FatalSignal{"PROF", SIGPROF},
                    FatalSignal{"XCPU", SIGXCPU}, FatalSignal{"SYS", SIGSYS}, FatalSignal{"TRAP", SIGTRAP},
                    FatalSignal{"IO", SIGIO}, FatalSignal{"PWR", SIGPWR}, FatalSignal{"STKFLT", SIGSTKFLT},
                    FatalSignal{"RTMIN", SIGRTMIN}, FatalSignal{"RTMIN_3", SIGRTMIN + 3},
                    FatalSignal{"RTMAX", SIGRTMAX}),
    [](const testing::TestParamInfo<FatalSignal>& i) { return i.param.name; });

// SIGPIPE and SIGXFSZ are told by the write that fails, so from outside
// they change nothing.
TEST(IgnoredSignals, LeaveAViewerRunning) {
  SampleDir sample("signal-e2e");
  Term t(QXS_PATH, {"sample.txt"}, sample.options());
  ASSERT_TRUE(t.wait_row(1, status_line));
  for (int sig : {SIGPIPE, SIGXFSZ}) ::kill(t.pid(), sig);
  EXPECT_FALSE(t.wait_exit(0.3).has_value()) << "QXS ended";
  t.type("q");
  std::optional<int> st = t.wait_exit();
  ASSERT_TRUE(st.has_value());
  EXPECT_TRUE(e2e::exited_with(*st, 0)) << "wait status " << *st;
}

// ---- the true cause, on standard error ----

struct Cause {
  const char* name;
  const char* program;
  std::vector<std::string> args;
  std::function<void(Options&)> set_up;
  std::function<void(Term&)> run;
  std::string screen_text;  // what the exit screen shows, as before
  std::string error;        // the whole of standard error
  int status;
  // The sanitizers' own checks need free file descriptors: a run with none
  // left fails in them, not in the program.
  bool needs_descriptors_of_its_own = false;
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
void PrintTo(const Cause& c, std::ostream* os) { *os << c.name; }

auto no_set_up = [](Options&) {};

void print_all(Term& t) {
  ASSERT_TRUE(t.wait_row(1, status_line));
  t.type("p");
  ASSERT_TRUE(shows(t, "(E)ntire document or (S)creen only"));
  t.type("e\r");
  ASSERT_TRUE(shows(t, "Enter Width"));
  t.type("80\r");
}

const std::vector<Cause> causes = {
    {"missing file", QXB_PATH, {"notes.txt"}, no_set_up, [](Term&) {}, "Can't find the file specified...",
     "qxb: error 53 (file not found) opening notes.txt\n", 1},
    {"printer command that fails", QXS_PATH, {"sample.txt"},
     [](Options& o) { o.env.push_back("DEVIO_PRINTER=|exit 1"); }, print_all,
     "This file was too big to read into memory.  Please use QXB.EXE to view",
     "qxs: error 57 (device I/O error) printing to |exit 1: the command exited with status 1\n", 1},
    {"too many open files", QXB_PATH, {"sample.txt"},
     [](Options& o) { o.limits.push_back({RLIMIT_NOFILE, 5}); }, [](Term&) {}, "Can't find the file specified...",
     "qxb: error 67 (too many files) opening sample.txt: Too many open files\n", 1, true},
    {"MARVEN's error notice", MARVEN_PATH, {}, no_set_up,
     to_marvens_error_notice,
     "   MARVEN 3.0 came to you in MARVEN3.ZIP", "marven: error 76 (path not found) opening no such dir/in.cod\n", 1},
    {"normal end", QXS_PATH, {"sample.txt"}, no_set_up,
     [](Term& t) {
       ASSERT_TRUE(t.wait_row(1, status_line));
       t.type("q");
     },
     "", "", 0},
    // Break is no failure, even while the handler shows the notice of one.
    {"Break in the key loop", QXS_PATH, {"sample.txt"}, no_set_up,
     [](Term& t) {
       ASSERT_TRUE(t.wait_row(1, status_line));
       t.type("\x03");
     },
     status_line, "", 130},
    {"Break at MARVEN's error notice", MARVEN_PATH, {}, no_set_up,
     [](Term& t) {
       up_to_marvens_error_notice(t);
       t.type("\x03");
     },
     "An error has occurred!!", "", 130},
};

class TrueCause : public testing::TestWithParam<Cause> {};

// After the terminal is given back, a failed run says on standard error
// what went wrong; its screens stay as they were. A good end says nothing,
// nor does Break.
TEST_P(TrueCause, IsOneLineOnStandardErrorBesideTheUnchangedScreen) {
  const Cause& c = GetParam();
  if (sanitized && c.needs_descriptors_of_its_own) GTEST_SKIP() << "the sanitizers need descriptors of their own";
  SampleDir sample("cause-e2e");
  Options o = sample.options();
  o.error_file = sample.dir.file("stderr");
  c.set_up(o);
  Term t(c.program, c.args, o);
  c.run(t);
  std::optional<int> st = t.wait_exit();
  ASSERT_TRUE(st.has_value()) << "the program did not end";
  EXPECT_EQ(e2e::shell_status(*st), c.status) << "wait status " << *st;
  if (!c.screen_text.empty()) {
    EXPECT_TRUE(shows(t, c.screen_text)) << "the exit screen";
  }
  // No error number on the screen (MARVEN's notice speaks of an error in words).
  const std::regex numbered_error("error [0-9]");
  for (int r = 1; r <= t.rows(); ++r)
    EXPECT_FALSE(std::regex_search(t.row(r), numbered_error)) << "row " << r << ": " << t.row(r);
  EXPECT_EQ(testing_support::read_bytes(sample.dir.file("stderr")), c.error);
  expect_given_back(t);
}

INSTANTIATE_TEST_SUITE_P(Runs, TrueCause, testing::ValuesIn(causes),
                         [](const testing::TestParamInfo<Cause>& i) { return test_name(i.param.name); });

// The viewers copy their text through when standard output is no terminal
// (and take their keys from the controlling terminal): MARVEN refuses.
TEST(ExitStatusWithoutATerminal, IsTwo) {
  for (const char* program : {MARVEN_PATH}) {
    std::string command = std::string("'") + program + "' sample.txt < /dev/null > /dev/null 2>&1";
    int st = std::system(command.c_str());
    EXPECT_EQ(e2e::shell_status(st), 2) << program;
  }
}

}  // namespace
