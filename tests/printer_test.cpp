// The printer: the width, item and zone rules on the bytes that reach the
// destination, the destinations, their failures and Break.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "devio/files.h"
#include "devio/printer.h"
#include "devio/headless/headless.h"
#include "devio/screen.h"
#include "tests/support.h"

using namespace devio;
namespace fs = std::filesystem;

namespace {

class Printer : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = (dir_ / "lpt1.out").string();
    ::setenv("DEVIO_PRINTER", out_.c_str(), 1);
    detail::files_start({});
    detail::printer_start();
  }
  void TearDown() override {
    detail::printer_end();
    ::unsetenv("DEVIO_PRINTER");
  }

  // Everything the printer received so far.
  std::string printed() {
    detail::printer_end();
    std::ifstream in(out_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  testing_support::WorkingDir work_{"devio_printer"};
  fs::path dir_ = work_.dir.path;
  std::string out_;
};

using testing_support::error_of;

const std::string crlf = "\r\n";

std::string text(std::size_t n, char c = 'x') { return std::string(n, c); }

std::string rep(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST_F(Printer, RuleCases) {
  struct Case {
    const char* what;
    std::function<void()> print;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"text and line end", [] { printer_text("Hello"); printer_line_end(); }, "Hello" + crlf},
      {"80 characters then a line end give an empty line",
       [] { printer_text(text(80)); printer_line_end(); }, text(80) + crlf + crlf},
      {"79 characters then a line end", [] { printer_text(text(79)); printer_line_end(); }, text(79) + crlf},
      {"an item that does not fit starts a new line",
       [] { printer_text(text(70)); printer_text(text(11, 'y')); },
       text(70) + crlf + text(11, 'y')},
      {"an item that just fits", [] { printer_text(text(70)); printer_text(text(10, 'y')); printer_text("z"); },
       text(70) + text(10, 'y') + crlf + "z"},
      {"an item longer than 80 is sent as it comes",
       [] { printer_text("ab"); printer_text(text(100, 'y')); },
       "ab" + text(78, 'y') + crlf + text(22, 'y')},
      {"an item of exactly 80 at column 1 starts a new line",
       [] { printer_text("a"); printer_text(text(80, 'y')); }, "a" + crlf + text(80, 'y') + crlf},
      {"160 characters", [] { printer_text(text(160)); }, text(80) + crlf + text(80) + crlf},
      {"control characters do not count", [] { printer_text(text(79)); printer_text("\f"); printer_text("y"); },
       text(79) + "\f" + "y" + crlf},
      {"an item of control characters must fit too",
       [] { printer_text(text(79)); printer_text("\f\t"); printer_text("y"); },
       text(79) + crlf + "\f\t" + "y"},
      {"form feed keeps the column", [] { printer_text(text(75)); printer_text("\f"); printer_text("123456"); },
       text(75) + "\f" + crlf + "123456"},
      {"CR LF inside a text keeps the column",
       [] { printer_text(text(60) + crlf); printer_text(text(21, 'y')); },
       text(60) + crlf + crlf + text(21, 'y')},
      {"empty text sends nothing", [] { printer_text(""); }, ""},
      {"bytes above 127 count", [] { printer_text(text(80, '\xdb')); }, text(80, '\xdb') + crlf},
      {"bytes 80 to BF count too, as no part of a character",
       [] { printer_text(rep("\xE9\xA9", 40)); printer_text("z"); }, rep("\xE9\xA9", 40) + crlf + "z"},
      {"UTF-8: a character of several bytes counts one column",
       [] { printer_text(text(70)); printer_text_utf8(rep("\xC3\xA9", 10)); printer_text("z"); },
       text(70) + rep("\xC3\xA9", 10) + crlf + "z"},
      {"UTF-8: an item of eleven characters does not fit at column 70",
       [] { printer_text(text(70)); printer_text_utf8(rep("\xC3\xA9", 11)); },
       text(70) + crlf + rep("\xC3\xA9", 11)},
      {"UTF-8: the line end at column 80 follows the whole character",
       [] { printer_text(text(79)); printer_text_utf8("\xE2\x82\xAC"); printer_text("z"); },
       text(79) + "\xE2\x82\xAC" + crlf + "z"},
      {"UTF-8: a long item is cut between characters",
       [] { printer_text_utf8(rep("\xF0\x9D\x90\x80", 81)); },  // a mathematical capital A
       rep("\xF0\x9D\x90\x80", 80) + crlf + "\xF0\x9D\x90\x80"},
      {"UTF-8: a wide character counts two columns",
       [] { printer_text_utf8(rep("\xE6\x97\xA5", 40)); printer_text("z"); },
       rep("\xE6\x97\xA5", 40) + crlf + "z"},
      {"UTF-8: a wide character that would cross the end starts the next line",
       [] { printer_text_utf8("x" + rep("\xE6\x97\xA5", 40)); },
       "x" + rep("\xE6\x97\xA5", 39) + crlf + "\xE6\x97\xA5"},
      {"UTF-8: an item of two columns does not fit at column 79",
       [] { printer_text(text(79)); printer_text_utf8("\xE6\x97\xA5"); },
       text(79) + crlf + "\xE6\x97\xA5"},
      {"UTF-8: a combining mark takes no column",
       [] { printer_text_utf8(rep("e\xCC\x81", 80)); printer_text("z"); }, rep("e\xCC\x81", 80) + crlf + "z"},
      {"numbers", [] { printer_number(32); printer_number(-5); printer_number(0.5f); }, " 32 -5  .5 "},
      {"a number that does not fit", [] { printer_text(text(78)); printer_number(12); },
       text(78) + crlf + " 12 "},
      {"five zones per line",
       [] {
         for (int i = 1; i <= 6; ++i) {
           printer_number(static_cast<float>(i));
           printer_zone();
         }
       },
       " 1 " + text(11, ' ') + " 2 " + text(11, ' ') + " 3 " + text(11, ' ') + " 4 " + text(11, ' ') + " 5 " +
           crlf + " 6 " + text(11, ' ')},
      {"zone at column 0 moves a whole zone", [] { printer_zone(); printer_text("a"); }, text(14, ' ') + "a"},
      {"zone on a zone start moves a whole zone",
       [] { printer_text(text(14)); printer_zone(); printer_text("a"); }, text(14) + text(14, ' ') + "a"},
      {"zone from column 42 goes to 56", [] { printer_text(text(42)); printer_zone(); printer_text("a"); },
       text(42) + text(14, ' ') + "a"},
      {"zone at column 57 ends the line", [] { printer_text(text(57)); printer_zone(); printer_text("a"); },
       text(57) + crlf + "a"},
      {"zone at column 56 ends the line", [] { printer_text(text(56)); printer_zone(); }, text(56) + crlf},
      {"zone at column 55 goes to 56", [] { printer_text(text(55)); printer_zone(); printer_text("a"); },
       text(55) + " a"},
      {"line end resets the column", [] { printer_text(text(70)); printer_line_end(); printer_text(text(70)); },
       text(70) + crlf + text(70)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(out_);
    detail::files_start({});
    detail::printer_start();
    c.print();
    EXPECT_EQ(printed(), c.bytes);
  }
}

TEST_F(Printer, DestinationIsAppendedToAndReachedAtTheFirstByte) {
  std::ofstream(out_, std::ios::binary) << "before|";
  printer_text("");
  printer_text("a");
  printer_line_end();
  EXPECT_EQ(printed(), "before|a" + crlf);
}

TEST_F(Printer, NothingSentCreatesNothing) {
  printer_text("");
  detail::printer_end();
  EXPECT_FALSE(fs::exists(out_));
}

TEST_F(Printer, UnsetMeansPrinterOutInTheWorkingDirectory) {
  ::unsetenv("DEVIO_PRINTER");
  printer_text("to the default");
  detail::printer_end();
  std::ifstream in(dir_ / "printer.out", std::ios::binary);
  std::string got;
  std::getline(in, got);
  EXPECT_EQ(got, "to the default");
}

TEST_F(Printer, CommandGetsTheBytesAndIsWaitedFor) {
  std::string got = (dir_ / "spooled").string();
  ::setenv("DEVIO_PRINTER", ("|cat > '" + got + "'").c_str(), 1);
  printer_text(text(80));
  printer_zone();
  printer_number(7);
  printer_line_end();
  printer_text("\f");
  detail::printer_end();  // returns only when the command is done
  std::ifstream in(got, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), text(80) + crlf + text(14, ' ') + " 7 " + crlf + "\f");
}

// The end hears how the command ended: one that exits with a status other
// than 0 or is killed after reading has lost the printout (status 1 and the
// cause line); one still running when the wait is over is named as left
// running, and the run's status stays its own.
TEST_F(Printer, TheEndHearsTheCommandsEnd) {
  const std::string pid_file = (dir_ / "pid").string();
  struct Case {
    const char* what;
    std::string command;
    int status;
    std::string told;  // after "printing to <command>: "; empty when nothing is told
  };
  const std::vector<Case> cases = {
      {"reads everything and exits 1", "|cat >/dev/null; echo 'lp: no default destination' >&2; exit 1", 1,
       "the command exited with status 1"},
      {"killed after reading", "|cat >/dev/null; kill -9 $$", 1, "the command was ended by signal 9"},
      {"reads everything and exits 0", "|cat >/dev/null", 0, ""},
      {"never reads", "|echo $$ > '" + pid_file + "'; exec sleep 25", 0, "the command was left running"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::setenv("DEVIO_PRINTER", c.command.c_str(), 1);
    Headless h;
    EXPECT_EQ(h.run([] {
      printer_text("page");
      printer_line_end();
    }),
              c.status);
    if (c.told.empty()) {
      EXPECT_EQ(h.told(), "");
    } else if (c.status == 1) {
      EXPECT_EQ(h.told(), "error 57 (device I/O error) printing to " + c.command + ": " + c.told);
    } else {
      EXPECT_EQ(h.told(), "printing to " + c.command + ": " + c.told);
    }
  }
  // The one left running is ended here, not left behind by the test.
  std::ifstream in(pid_file);
  pid_t pid = 0;
  ASSERT_TRUE(in >> pid);
  EXPECT_EQ(::kill(pid, SIGKILL), 0) << "the command that never reads is still running";
}

// A failure the run already told keeps its own line over the printer's.
TEST_F(Printer, ARunThatFailedKeepsItsOwnCauseOverThePrinters) {
  ::setenv("DEVIO_PRINTER", "|cat >/dev/null; exit 3", 1);
  Headless h;
  EXPECT_EQ(h.run([] {
    printer_text("page");
    open_input("missing.txt", 1);
  }),
            1);
  EXPECT_EQ(h.told(), "error 53 (file not found) opening missing.txt");
}

TEST_F(Printer, CommandOutputDoesNotReachTheScreen) {
  std::string got = (dir_ / "spooled").string();
  ::setenv("DEVIO_PRINTER", ("|cat > '" + got + "'; echo request id is 7; echo warning >&2").c_str(), 1);
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  int saved_out = ::dup(1), saved_err = ::dup(2);
  ::dup2(out[1], 1);
  ::dup2(out[1], 2);
  printer_text("page");
  detail::printer_end();
  ::dup2(saved_out, 1);
  ::dup2(saved_err, 2);
  ::close(saved_out);
  ::close(saved_err);
  ::close(out[1]);
  char buf[64];
  ssize_t n = ::read(out[0], buf, sizeof buf);
  ::close(out[0]);
  EXPECT_EQ(n, 0);
  std::ifstream in(got, std::ios::binary);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "page");
}

TEST_F(Printer, ColumnPersistsAcrossRestartButNotAcrossRuns) {
  Headless h;
  int runs = 0;
  h.run([&] {
    if (++runs == 1) {
      printer_text(text(50));
      restart_program();
    }
    printer_text(text(40, 'y'));  // does not fit after the restart either
  });
  EXPECT_EQ(printed(), text(50) + crlf + text(40, 'y'));

  fs::remove(out_);
  Headless again;
  again.run([] { printer_text(text(40, 'z')); });
  EXPECT_EQ(printed(), text(40, 'z'));
}

TEST_F(Printer, OutOfPaperOnAFullDevice) {
  ::setenv("DEVIO_PRINTER", "/dev/full", 1);
  for (const auto& op : std::vector<std::function<void()>>{
           [] { printer_text("a"); }, [] { printer_number(1); }, [] { printer_zone(); }, [] { printer_line_end(); }})
    EXPECT_EQ(error_of(op), err::out_of_paper);
}

TEST_F(Printer, CommandThatHasGoneIsADeviceError) {
  ::setenv("DEVIO_PRINTER", "|true", 1);
  int error = 0;
  for (int i = 0; i < 100000 && error == 0; ++i) error = error_of([] { printer_text(text(80)); });
  EXPECT_EQ(error, err::device_io);
  // The next operation fails the same way; the program is still there to see it.
  EXPECT_EQ(error_of([] { printer_line_end(); }), err::device_io);
}

TEST_F(Printer, UnreachableDestinationIsADeviceError) {
  ::setenv("DEVIO_PRINTER", (dir_ / "no" / "such" / "dir").c_str(), 1);
  EXPECT_EQ(error_of([] { printer_text("a"); }), err::device_io);
}

TEST_F(Printer, ErrorReachesTheTrap) {
  ::setenv("DEVIO_PRINTER", "/dev/full", 1);
  Headless h;
  int trapped = 0;
  h.run([&] {
    on_error([&] {
      trapped = 1;
      end_program();
    });
    printer_text("x");
  });
  EXPECT_EQ(trapped, 1);
}

TEST_F(Printer, BreakWaitsForTheNextStringOrNumber) {
  Headless h;
  std::vector<std::string> trail;
  h.run([&] {
    h.break_now();
    printer_zone();
    printer_line_end();
    trail.push_back("zone and line end");
    printer_number(5);
    trail.push_back("number");
  });
  EXPECT_EQ(trail, (std::vector<std::string>{"zone and line end"}));
  EXPECT_EQ(printed(), text(14, ' ') + crlf);
}

TEST_F(Printer, BreakStopsThePrinterBeforeItSends) {
  Headless h;
  bool went_on = false;
  h.run([&] {
    h.break_now();
    printer_text("never printed");
    went_on = true;
  });
  EXPECT_FALSE(went_on);
  EXPECT_FALSE(fs::exists(out_));
}

// ---- printer commands that fail, stall or end ----

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The process id a printer command wrote into `file`; 0 until it has.
pid_t pid_in(const fs::path& file) {
  std::ifstream in(file);
  long pid = 0;
  in >> pid;
  return static_cast<pid_t>(pid);
}

// The scheduler state letter of process `pid` ('Z' for a zombie); 0 when
// there is no such process.
char state_of(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(f)), {});
  auto p = s.rfind(')');
  return p == std::string::npos || p + 2 >= s.size() ? 0 : s[p + 2];
}

bool wait_until(const std::function<bool()>& ok, double seconds) {
  auto start = std::chrono::steady_clock::now();
  while (!ok()) {
    if (seconds_since(start) > seconds) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A command that fails at once fails the print that started it, every time;
// so does one that ends with status 0 without reading what it was sent,
// which has lost the print.
TEST_F(Printer, CommandThatFailsAtOnceFailsTheFirstPrint) {
  for (const char* command :
       {"|no-such-command", "|false", "|/dev/null", "|exit 3", "|sleep 0.2", "|exit 0", "|true"}) {
    for (int run = 1; run <= 10; ++run) {
      SCOPED_TRACE(std::string(command) + " run " + std::to_string(run));
      ::setenv("DEVIO_PRINTER", command, 1);
      detail::files_start({});
      detail::printer_start();
      EXPECT_EQ(error_of([] { printer_text("page one"); }), err::device_io);
      EXPECT_EQ(error_of([] { printer_line_end(); }), err::device_io);
      detail::printer_end();
    }
  }
}

TEST_F(Printer, CommandThatFailsLaterFailsTheNextOperation) {
  fs::path got = dir_ / "got";
  // Takes the first line, then ends with status 3.
  ::setenv("DEVIO_PRINTER", ("|head -n 1 > '" + got.string() + "'; exit 3").c_str(), 1);
  printer_text("first");
  printer_line_end();
  ASSERT_TRUE(wait_until([&] { return testing_support::read_bytes(got.string()) == "first\r\n"; }, 10));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // it has ended by now
  EXPECT_EQ(error_of([] { printer_zone(); }), err::device_io);
}

TEST_F(Printer, EndedCommandIsReapedAtOnce) {
  fs::path pid_file = dir_ / "pid";
  ::setenv("DEVIO_PRINTER", ("|echo $$ > '" + pid_file.string() + "'; head -c 1 > /dev/null").c_str(), 1);
  printer_text("x");
  ASSERT_TRUE(wait_until([&] { return pid_in(pid_file) != 0; }, 10));
  pid_t pid = pid_in(pid_file);
  // It ends once it has its byte; a second later it is gone, not a zombie.
  EXPECT_TRUE(wait_until([&] { return state_of(pid) == 0; }, 1.0)) << "state " << state_of(pid);
}

// A command that takes nothing: once the pipe is full, the write that
// cannot go on fails with error 24 after the time-out, and the end of the
// program waits for it only a few seconds and leaves it running.
TEST_F(Printer, CommandThatTakesNothingTimesOutAndIsLeftRunning) {
  fs::path pid_file = dir_ / "pid";
  ::setenv("DEVIO_PRINTER", ("|echo $$ > '" + pid_file.string() + "'; exec sleep 100").c_str(), 1);
  detail::set_printer_timeout(0.5);
  int error = 0;
  int sent = 0;
  auto start = std::chrono::steady_clock::now();
  while (error == 0 && sent < 100000) {
    error = error_of([] { printer_text(text(80)); });
    if (error == 0) ++sent;
  }
  double took = seconds_since(start);
  detail::set_printer_timeout(30);
  EXPECT_EQ(error, err::printer_timeout);
  EXPECT_GT(sent, 100) << "a pipe's worth went out first";
  EXPECT_LT(took, 10);
  EXPECT_GE(took, 0.5);

  start = std::chrono::steady_clock::now();
  detail::printer_end();
  double ending = seconds_since(start);
  EXPECT_LT(ending, 5);
  EXPECT_GE(ending, 2) << "the command gets a moment to finish";
  pid_t pid = pid_in(pid_file);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(state_of(pid), 'S') << "the command is not killed";
  ::kill(pid, SIGKILL);
}

// ---- how a printer command's end is taken ----

// A command killed by a signal has failed even when it read every byte and
// left the pipe open behind it (here to a child of its own that sleeps):
// the next operation fails.
TEST_F(Printer, CommandKilledByASignalFailsTheNextOperation) {
  for (const char* sig : {"KILL", "TERM"}) {
    SCOPED_TRACE(sig);
    fs::path pid_file = dir_ / (std::string("pid-") + sig);
    ::setenv("DEVIO_PRINTER",
             ("|echo $$ > '" + pid_file.string() + "'; head -c 1 > /dev/null; exec 3<&0; sleep 2 & kill -" + sig +
              " $$")
                 .c_str(),
             1);
    detail::files_start({});
    detail::printer_start();
    int first = error_of([] { printer_text("x"); });
    EXPECT_TRUE(first == 0 || first == err::device_io) << first;
    ASSERT_TRUE(wait_until([&] { return pid_in(pid_file) != 0; }, 10));
    pid_t pid = pid_in(pid_file);
    ASSERT_TRUE(wait_until([&] { return state_of(pid) == 0; }, 10)) << "the command has ended and been reaped";
    EXPECT_EQ(error_of([] { printer_text("y"); }), err::device_io);
    detail::printer_end();
  }
}

// A write that the destination takes only in part: the column is that of
// the last byte that went out, so a trapped failure goes on from there.
TEST_F(Printer, AfterAPartialWriteTheColumnIsThatOfTheLastByteTaken) {
  printer_text(text(30, 'a'));
  // The file may grow to 50 bytes: the 40 b's go out as 20.
  int error = 0;
  {
    testing_support::FileSizeLimit limit(50);
    error = error_of([] { printer_text(text(40, 'b')); });
  }
  EXPECT_EQ(error, err::disk_full) << "past the file-size limit: as full as a full disk";
  // Column 50: the next zone begins at 56, and 24 characters no longer
  // fit on the line after the X.
  printer_zone();
  printer_text("X");
  printer_text(text(24, 'c'));
  EXPECT_EQ(printed(), text(30, 'a') + text(20, 'b') + text(6, ' ') + "X" + crlf + text(24, 'c'));
}

// Prints to a command that takes one byte and ends, then prints again once
// it has gone, with SIGPIPE as a shell leaves it; exits 0 when the first
// print went out and the second was error 57.
[[noreturn]] void print_after_the_command_has_gone(const fs::path& pid_file) {
  std::signal(SIGPIPE, SIG_DFL);
  ::setenv("DEVIO_PRINTER", ("|echo $$ > '" + pid_file.string() + "'; head -c 1 > /dev/null").c_str(), 1);
  Headless h;
  int first = -1;
  int after = -1;
  h.run([&] {
    first = error_of([] { printer_text("x"); });
    if (wait_until([&] { return pid_in(pid_file) != 0 && state_of(pid_in(pid_file)) == 0; }, 10))
      after = error_of([] { printer_text("y"); });
  });
  std::exit(first == 0 && after == err::device_io ? 0 : 1);
}

// The program ignores SIGPIPE while it prints to a command, so a print
// after the command has gone is error 57, not the end of the program; the
// command itself starts with SIGPIPE as it should be.
TEST_F(Printer, APrintAfterTheCommandHasGoneDoesNotEndTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  fs::path got = dir_ / "sigpipe";
  EXPECT_EXIT(print_after_the_command_has_gone(dir_ / "pid"), testing::ExitedWithCode(0), "");
  ::setenv("DEVIO_PRINTER", ("|cat > /dev/null; grep SigIgn /proc/self/status > '" + got.string() + "'").c_str(), 1);
  printer_line_end();
  detail::printer_end();
  std::string line = testing_support::read_bytes(got.string());
  ASSERT_TRUE(line.starts_with("SigIgn:")) << line;
  unsigned long long ignored = std::stoull(line.substr(7), nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << "the command runs with SIGPIPE as it should be";
}

}  // namespace
