// Print of QXS and QXB on the headless console, the printer a file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "devio/files.h"
#include "devio/printer.h"
#include "devio/headless/headless.h"
#include "devio/screen.h"
#include "tests/viewer_support.h"
#include "viewer/viewer.h"

namespace {

using namespace viewer_testing;

namespace fs = std::filesystem;
using devio::Headless;
using devio::Show;
using Snapshot = Headless::Snapshot;
using testing_support::read_bytes;
using testing_support::trimmed;

const std::string question = "(E)ntire document or (S)creen only : ";
const std::string too_big_first = "This file was too big to read into memory.  Please use QXB.EXE to view";
const std::string cant_find = "\nCan't find the file specified...";

// Whether the last screen is the error exit a printer fault takes: QXS's
// too-big notice, QXB's open failure.
bool shows_error_exit(const Viewer& v, const Headless& h) {
  return v.is_qxs ? h.last().line(1) == too_big_first : h.last().text() == cant_find;
}

// What the printer gets: each piece and a line end, then a form feed and a
// line end.
std::string printout(const std::vector<std::string>& pieces) {
  std::string out;
  for (const auto& p : pieces) out += p + "\r\n";
  return out + "\f\r\n";
}

// Rows 1 and 2, the cursor and the printer's size of an update frame.
struct Frame {
  std::string row1, row2;
  int row, col;
  std::uintmax_t printed;
};

// Keeps every frame and the printer's size at each.
struct PrintWatch {
  explicit PrintWatch(Headless& h, fs::path printer) {
    h.keep_frames([this, printer] {
      std::error_code ec;
      auto size = fs::file_size(printer, ec);
      sizes.push_back(ec ? 0 : size);
    });
  }
  // The update frames of `h`, in order.
  std::vector<Frame> frames(const Headless& h) const {
    std::vector<Frame> out;
    const auto& all = h.frames();
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (all[i].why != Show::update) continue;
      const devio::Screen& screen = all[i].screen;
      out.push_back({screen.text(1), screen.text(2), screen.row(), screen.col(), sizes[i]});
    }
    return out;
  }
  std::vector<std::uintmax_t> sizes;
};

class PrintTest : public viewer_testing::ViewerFiles {
 protected:
  void TearDown() override { unsetenv("DEVIO_PRINTER"); }
  // A fresh printer file for the next run.
  fs::path printer() {
    fs::path p = dir_ / ("printer" + std::to_string(++printers_) + ".out");
    setenv("DEVIO_PRINTER", p.c_str(), 1);
    return p;
  }

  int printers_ = 0;
};

std::vector<Snapshot> key_pages(const Headless& h) {
  std::vector<Snapshot> out;
  for (const auto& s : h.snapshots(Show::waiting))
    if (s.line(1).rfind(status_start, 0) == 0) out.push_back(s);
  return out;
}

void expect_same_screen(const Snapshot& a, const Snapshot& b) {
  EXPECT_EQ(a.screen.text(), b.screen.text());
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) ASSERT_EQ(a.colour(row, col), b.colour(row, col)) << row << "," << col;
}

// Line n: its number, then a text whose every column tells where it is.
std::string ruler_line(int n) {
  std::string s = n < 10 ? "0" : "";
  s += std::to_string(n);
  s += ':';
  while (s.size() < 40) s += static_cast<char>('a' + s.size() % 26);
  return s;
}

// ---- the question ----

TEST_F(PrintTest, QuestionIsAskedUntilTheAnswerIsEOrS) {
  struct Case {
    const char* what;
    std::vector<std::string> answers;  // the last one is taken
    int refused;
    bool screen_only;
  };
  const std::vector<Case> cases = {
      {"s in lower case", {"s"}, 0, true},
      {"blanks before s", {"  s"}, 0, true},
      {"e after a comma is dropped", {"e,s"}, 0, false},
      {"X refused", {"X", "E"}, 1, false},
      {"S and a blank refused", {"S ", "S"}, 1, true},
      {"empty and words refused", {"", "screen", "Entire", "s"}, 3, true},
  };
  std::string path = file_of({"one", "two"});
  for (const Viewer& v : both) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(v.name) + " " + c.what);
      printer();
      Headless h;
      h.keys("p");
      for (const auto& a : c.answers) h.line(a);
      h.line("10");
      h.run(v.program, {path});
      // Each question on a cleared screen, row 1 empty, no "? ".
      std::vector<const Snapshot*> asked;
      for (const auto& s : h.snapshots())
        if (s.why == Show::waiting && s.line(2) == trimmed(question) &&
            s.screen.col() == static_cast<int>(question.size()) + 1)
          asked.push_back(&s);
      ASSERT_EQ(asked.size(), c.answers.size());
      for (const Snapshot* s : asked) {
        EXPECT_EQ(s->text(), std::string("\n").append(trimmed(question)));
        EXPECT_EQ(s->screen.row(), 2);
      }
      // The tone of a refusal sounds while the question is shown again (or,
      // answered quicker than it lasts, after the tone before it).
      ASSERT_EQ(h.tones().size(), static_cast<std::size_t>(c.refused));
      double free_at = 0;
      for (int i = 0; i < c.refused; ++i) {
        EXPECT_EQ(h.tones()[i].hz, 200);
        EXPECT_NEAR(h.tones()[i].duration, 10 * tick, 1e-9);
        EXPECT_NEAR(h.tones()[i].start, std::max(asked[i + 1]->time, free_at), 1e-9);
        free_at = h.tones()[i].start + h.tones()[i].duration;
      }
      bool waited = h.find("Printing - Please wait...") != nullptr;
      EXPECT_EQ(waited, c.screen_only);
    }
  }
}

TEST_F(PrintTest, WidthPrompts) {
  struct Case {
    const Viewer* v;
    const char* answer;
    std::string prompt;  // as shown, blanks included
  };
  const std::vector<Case> cases = {
      {&qxs, "E", "Enter Width : "},
      {&qxs, "S", "Enter width : "},
      {&qxb, "E", "Enter width : "},
      {&qxb, "S", "Enter width : ? "},
  };
  std::string path = file_of({"one", "two"});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.v->name) + " " + c.answer);
    printer();
    Headless h;
    h.keys("p").line(c.answer).line("10");
    h.run(c.v->program, {path});
    const Snapshot* ask = h.find("Enter ");
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->line(1), "");
    EXPECT_EQ(ask->screen.text(2).substr(0, c.prompt.size()), c.prompt);
    EXPECT_EQ(trimmed(ask->screen.text(2)), trimmed(c.prompt));
    EXPECT_EQ(ask->screen.col(), static_cast<int>(c.prompt.size()) + 1);
  }
}

// ---- what reaches the printer ----

TEST_F(PrintTest, EntireDocumentFromTheColumnOffset) {
  const std::string abc = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string path = file_of({abc, "short", "12345678", abc.substr(0, 30), abc.substr(0, 15), "", "0123456789"});
  const std::vector<std::string> pieces = {"ABCDEFGHIJKLMNOPQRST", "", "", "ABCDEFGHIJKLMNOPQRST", "ABCDE", "", ""};
  for (const Viewer& v : both) {
    SCOPED_TRACE(v.name);
    fs::path out = printer();
    Headless h;
    PrintWatch watch(h, out);
    h.keys("0").key(devio::key::right).keys("p").line("E").line("20");
    h.run(v.program, {path});
    EXPECT_EQ(read_bytes(out), printout(pieces));

    // "Printing...." on a cleared screen before each line goes out.
    std::vector<std::uintmax_t> before;
    for (const auto& f : watch.frames(h))
      if (trimmed(f.row1) == "Printing...." && f.row == 2 && f.col == 1 && trimmed(f.row2).empty())
        before.push_back(f.printed);
    std::vector<std::uintmax_t> want;
    std::uintmax_t sent = 0;
    for (const auto& p : pieces) {
      want.push_back(sent);
      sent += p.size() + 2;
    }
    EXPECT_EQ(before, want);
    bool header = false;
    for (const auto& f : watch.frames(h))
      if (trimmed(f.row1) == "Printing..." && f.printed == 0) header = true;
    EXPECT_TRUE(header);

    // The view comes back as it was.
    const auto keyed = key_pages(h);
    ASSERT_EQ(keyed.size(), 4u);
    expect_same_screen(keyed[3], keyed[2]);
  }
}

TEST_F(PrintTest, ScreenOnlyPrintsTheTwentyFiveLinesEndingAtTheBottomLine) {
  struct Case {
    const char* what;
    int lines;
    int downs;  // Down presses with step 1 from bottom line 23
    int first, last;
  };
  const std::vector<Case> cases = {
      {"bottom line 30", 40, 7, 6, 30},
      {"bottom line 23", 40, 0, 1, 23},
      {"bottom line 100", 100, 77, 76, 100},
      {"a short file", 10, 0, 1, 10},
      {"an empty file", 0, 0, 1, 0},
  };
  for (const Viewer& v : both) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(v.name) + " " + c.what);
      std::vector<std::string> lines;
      for (int n = 1; n <= c.lines; ++n) lines.push_back(ruler_line(n));
      std::string path = file_of(lines);
      fs::path out = printer();
      Headless h;
      for (int i = 0; i < c.downs; ++i) h.key(devio::key::down);
      h.keys("0").key(devio::key::right).keys("P").line("S").line("20");
      h.run(v.program, {path});
      std::vector<std::string> pieces;
      for (int n = c.first; n <= c.last; ++n) pieces.push_back(ruler_line(n).substr(10, 20));
      EXPECT_EQ(read_bytes(out), printout(pieces));
      // The notice stays up for a second before the lines go out.
      const auto pauses = h.snapshots(Show::pausing);
      bool waited = false;
      for (const auto& p : pauses)
        if (p.text() == "Printing - Please wait..." && p.ticks() == 18) waited = true;
      EXPECT_TRUE(waited);
      // The view comes back as it was (an empty file shows no page at all).
      const auto keyed = key_pages(h);
      ASSERT_EQ(keyed.size(), c.lines > 0 ? 2u + c.downs + 2u : 0u);
      if (c.lines > 0) expect_same_screen(keyed.back(), keyed[keyed.size() - 2]);
    }
  }
}

TEST_F(PrintTest, QxbScansUpToTheFirstPrintedLine) {
  std::vector<std::string> lines;
  for (int n = 1; n <= 40; ++n) lines.push_back(ruler_line(n));
  std::string path = file_of(lines);
  for (const Viewer& v : both) {
    SCOPED_TRACE(v.name);
    fs::path out = printer();
    Headless h;
    PrintWatch watch(h, out);
    for (int i = 0; i < 7; ++i) h.key(devio::key::down);
    h.keys("p").line("s").line("80");
    h.run(v.program, {path});
    std::vector<std::string> notices;
    for (const auto& f : watch.frames(h)) {
      if (f.row2.rfind("Scanning", 0) != 0 || f.row != 3 || f.col != 1) continue;
      notices.push_back(trimmed(f.row2));
      EXPECT_EQ(trimmed(f.row1), "Printing - Please wait...");
      EXPECT_EQ(f.printed, 0u);
    }
    if (v.is_qxs) {
      EXPECT_TRUE(notices.empty());
    } else {
      // Lines are passed many at a time: a frame shows the line passed last
      // when it is drawn, and the last one before printing is line 5.
      ASSERT_FALSE(notices.empty());
      EXPECT_EQ(notices.back(), "Scanning thru line : 5");
    }
    std::vector<std::string> pieces;
    for (int n = 6; n <= 30; ++n) pieces.push_back(ruler_line(n));
    EXPECT_EQ(read_bytes(out), printout(pieces));
  }
}

TEST_F(PrintTest, PrintWidths) {
  const std::string long_line = [] {
    std::string s;
    for (int i = 0; i < 120; ++i) s += static_cast<char>('A' + i % 26);
    return s;
  }();
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::string width;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"width 0", {"abc", "", "defgh"}, "0", "\r\n\r\n\r\n\f\r\n"},
      {"empty answer", {"abc", "defgh"}, "", "\r\n\r\n\f\r\n"},
      {"not a number", {"abc"}, "wide", "\r\n\f\r\n"},
      {"width 3", {"abcdef", "ab"}, "3", "abc\r\nab\r\n\f\r\n"},
      {"halves go to even: 2.5", {"abcdef"}, "2.5", "ab\r\n\f\r\n"},
      {"halves go to even: 3.5", {"abcdef"}, "3.5", "abcd\r\n\f\r\n"},
      {"a small negative width rounds to 0", {"abcdef"}, "-0.4", "\r\n\f\r\n"},
      {"width 100, line of 120: 80, then 20, the rest dropped",
       {long_line},
       "100",
       long_line.substr(0, 80) + "\r\n" + long_line.substr(80, 20) + "\r\n\f\r\n"},
      {"width 80, line of 120: an empty printer line follows",
       {long_line},
       "80",
       long_line.substr(0, 80) + "\r\n\r\n\f\r\n"},
      {"two form feeds: the first shown as ~", {"a\fb\fc", "\f"}, "20", "a~b\fc\r\n~\r\n\f\r\n"},
      {"escapes go out as they are", {"x\x1by\x1bz"}, "20", "x\x1by\x1bz\r\n\f\r\n"},
      {"an empty file", {}, "20", "\f\r\n"},
      {"an empty file and a negative width", {}, "-5", "\f\r\n"},
  };
  for (const Viewer& v : both) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(v.name) + " " + c.what);
      std::string path = file_of(c.lines);
      fs::path out = printer();
      Headless h;
      h.keys("p").line("e").line(c.width);
      h.run(v.program, {path});
      EXPECT_EQ(read_bytes(out), c.bytes);
      EXPECT_EQ(h.last().line(1).find("too big"), std::string::npos);
      EXPECT_EQ(h.find("Can't find"), nullptr);
    }
  }
}

TEST_F(PrintTest, PrintsComeOneAfterAnother) {
  std::string path = file_of({"first", "second"});
  for (const Viewer& v : both) {
    SCOPED_TRACE(v.name);
    fs::path out = printer();
    Headless h;
    h.keys("p").line("E").line("3").keys("p").line("S").line("80");
    h.run(v.program, {path});
    EXPECT_EQ(read_bytes(out), printout({"fir", "sec"}) + printout({"first", "second"}));
  }
}

TEST_F(PrintTest, PrintLeavesTheSearchInForce) {
  std::vector<std::string> lines;
  for (int n = 1; n <= 50; ++n) lines.push_back(ruler_line(n));
  std::string path = file_of(lines);
  for (const Viewer& v : both) {
    SCOPED_TRACE(v.name);
    printer();
    Headless h;
    h.keys("f").line("30:").keys("p").line("E").line("5");
    h.run(v.program, {path});
    const auto keyed = key_pages(h);
    ASSERT_EQ(keyed.size(), 3u);
    EXPECT_EQ(keyed[1].line(24), ruler_line(30));
    EXPECT_EQ(keyed[1].colour(24, 1), devio::Colour::of(15, 0));
    expect_same_screen(keyed[2], keyed[1]);
  }
}

// ---- faults take the error exit in force ----

TEST_F(PrintTest, BadWidthsEndTheProgram) {
  struct Case {
    const char* what;
    const char* width;
  };
  const std::vector<Case> cases = {{"negative", "-1"}, {"beyond 32767", "40000"}, {"rounds past 32767", "32767.5"}};
  std::string path = file_of({"abc", "def"});
  for (const Viewer& v : both) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(v.name) + " " + c.what);
      fs::path out = printer();
      Headless h;
      h.keys("p").line("E").line(c.width);
      h.run(v.program, {path});
      EXPECT_EQ(read_bytes(out), "");
      EXPECT_TRUE(shows_error_exit(v, h)) << h.last().text();
      EXPECT_EQ(h.keys_left(), 0u);
    }
  }
}

// Linux text cuts the line by its own cells, yet a width that rounds below 0
// fails there as under the DOS rule, and one that rounds to 0 prints empty
// lines under both.
TEST_F(PrintTest, WidthsBelowZeroFailUnderLinuxTextAsUnderDos) {
  struct Case {
    const char* what;
    const char* answer;
    const char* width;
    bool fails;
  };
  const std::vector<Case> cases = {
      {"-1", "E", "-1", true},
      {"-0.6 rounds to -1", "E", "-0.6", true},
      {"-1.5 rounds to -2", "E", "-1.5", true},
      {"the lowest whole number", "E", "-32768", true},
      {"screen only, -1", "S", "-1", true},
      {"-0.5 rounds to 0", "E", "-0.5", false},
      {"-0.4 rounds to 0", "E", "-0.4", false},
  };
  // A tab and UTF-8, which Linux text cuts otherwise than DOS.
  std::string path = file_of({"caf\xC3\xA9\tcr\xC3\xA8me", "abc"});
  struct Unset {
    ~Unset() { unsetenv("DEVIO_TEXT"); }
  } unset;
  for (const char* text : {"dos", "linux"}) {
    setenv("DEVIO_TEXT", text, 1);
    for (const Viewer& v : both) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(v.name) + " DEVIO_TEXT=" + text + " " + c.what);
        fs::path out = printer();
        Headless h;
        h.keys("p").line(c.answer).line(c.width).keys("q");
        h.run(v.program, {path});
        EXPECT_EQ(read_bytes(out), c.fails ? "" : "\r\n\r\n\f\r\n");
        EXPECT_EQ(shows_error_exit(v, h), c.fails) << h.last().text();
        EXPECT_EQ(h.find("Quitting") == nullptr, c.fails);
      }
    }
  }
}

// A printer that fails at once, a full device or a command that cannot
// start or fails, takes the error exit during the print that started it and
// never quits; a failing command does so in every run.
TEST_F(PrintTest, FailingPrinterEndsTheProgram) {
  struct Case {
    const char* printer;
    const char* answer;
    int runs;
  };
  const Case cases[] = {
      {"/dev/full", "E", 1}, {"/dev/full", "S", 1}, {"|no-such-command", "S", 10}, {"|false", "S", 10}};
  std::string path = file_of({"abc", "def"});
  for (const Case& c : cases) {
    setenv("DEVIO_PRINTER", c.printer, 1);
    for (const Viewer& v : both) {
      for (int run = 1; run <= c.runs; ++run) {
        SCOPED_TRACE(std::string(v.name) + " " + c.printer + " " + c.answer + " run " + std::to_string(run));
        Headless h;
        h.keys("p").line(c.answer).line("10").keys("q");
        h.run(v.program, {path});
        EXPECT_TRUE(shows_error_exit(v, h)) << h.last().text();
        EXPECT_EQ(h.find("Quitting"), nullptr);
      }
    }
  }
}

// A printer that takes some bytes and then fails: a file that may not grow
// past a limit. The limit holds for the whole process, so the program runs
// in a child; the child tells by its status whether the exit showed up.
TEST_F(PrintTest, PrinterThatFailsLaterKeepsWhatWasSent) {
  std::vector<std::string> lines;
  for (int n = 1; n <= 10; ++n) lines.push_back("Line " + std::to_string(n));
  std::string path = file_of(lines);
  const std::string whole = printout(lines);
  const std::size_t limit = 20;  // into the third line
  for (const Viewer& v : both) {
    SCOPED_TRACE(v.name);
    fs::path out = printer();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::signal(SIGXFSZ, SIG_IGN);
      rlimit r{};
      getrlimit(RLIMIT_FSIZE, &r);
      r.rlim_cur = limit;
      setrlimit(RLIMIT_FSIZE, &r);
      Headless h;
      h.keys("p").line("E").line("80").keys("q");
      h.run(v.program, {path});
      bool quit = h.find("Quitting") != nullptr;
      _exit(shows_error_exit(v, h) && !quit ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The lines before the fault stay printed; no form feed follows.
    EXPECT_EQ(read_bytes(out), whole.substr(0, limit));
  }
}

// A printer command that reads nothing. QXB prints the whole document: it
// fills the pipe, the write that cannot go on times out and the error exit
// follows. QXS prints the screen only, which fits, and quits. Either ends
// within a few seconds and leaves the command to itself.
TEST_F(PrintTest, PrinterCommandThatReadsNothing) {
  std::vector<std::string> lines;
  for (int n = 1; n <= 3000; ++n) lines.push_back(ruler_line(n % 100) + ruler_line(n % 100));
  std::string path = file_of(lines);
  fs::path pid_file = dir_ / "pid";
  setenv("DEVIO_PRINTER", ("|echo $$ > '" + pid_file.string() + "'; exec sleep 100").c_str(), 1);
  devio::detail::set_printer_timeout(0.5);
  struct Case {
    const Viewer& v;
    const char* answer;
    bool quits;
  };
  for (const Case& c : {Case{qxb, "E", false}, Case{qxs, "S", true}}) {
    SCOPED_TRACE(c.v.name);
    Headless h;
    h.keys("p").line(c.answer).line("80").keys("q");
    auto start = std::chrono::steady_clock::now();
    h.run(c.v.program, {path});
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (c.quits) {
      EXPECT_NE(h.find("Quitting"), nullptr);
    } else {
      EXPECT_EQ(h.last().text(), cant_find);
      EXPECT_EQ(h.find("Quitting"), nullptr);
    }
    EXPECT_LT(took, 6);
    std::ifstream in(pid_file);
    pid_t pid = 0;
    in >> pid;
    ASSERT_GT(pid, 0);
    EXPECT_EQ(kill(pid, 0), 0) << "the command is left running";
    kill(pid, SIGKILL);
    fs::remove(pid_file);
  }
  devio::detail::set_printer_timeout(30);
}

}  // namespace
