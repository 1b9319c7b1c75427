#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "devio/files.h"
#include "devio/headless/headless.h"
#include "devio/screen.h"
#include "devio/text.h"
#include "support.h"

using namespace devio;

// Under AddressSanitizer a frame that has been unwound stays poisoned, so a
// handler that reads a local of an unwound program frame fails loudly.
extern "C" const char* __asan_default_options() { return "detect_stack_use_after_return=1"; }

namespace {

// The row holding the error report, if any.
std::string report_line(const Headless& h) {
  const auto& s = h.last();
  // rfind with position 0 can match only at the very start of the row, so "Error" further along a
  // line of program text is not taken for a report. Callers compare the empty result with "" to
  // assert that nothing was reported.
  for (int r = 1; r <= rows; ++r)
    if (s.line(r).rfind("Error", 0) == 0) return s.line(r);
  return {};
}

}  // namespace

TEST(Frame, TrappedErrorGoesToTheHandler) {
  Headless h;
  std::vector<std::string> trail;
  int status = h.run([&] {
    on_error([&] {
      trail.push_back("handler");
      end_program();
    });
    trail.push_back("before");
    // The qualifier keeps this call apart from the C library's raise(int), which a standard header
    // may bring into the global namespace.
    devio::raise(53);
    trail.push_back("after");  // never resumed
  });
  EXPECT_EQ(trail, (std::vector<std::string>{"before", "handler"}));
  // The handler's end_program() has no argument, yet the status is 1, not 0: an end reached
  // through an error still counts as a failed run.
  EXPECT_EQ(status, 1);  // ended from its handler
  EXPECT_EQ(report_line(h), "");
}

namespace {

// A step of a program that fails with its own locals in use: the natural
// handler reads them.
void open_the_named_file(std::string& seen) {
  // The length forces the characters onto the heap. Had the string been destroyed before the
  // handler ran, the handler would read freed memory, not a copy still lying in an old frame.
  std::string name = "a name longer than any short-string buffer.txt";
  int attempts = 1;
  on_error([&] {
    seen = name + " after " + std::to_string(attempts);
    end_program();
  });
  // Changed after the handler was armed: it holds a reference, so the expected text says "after
  // 2", while a value copied at on_error would give "after 1".
  attempts = 2;
  open_input(name, 1);  // no such file: error 53
  seen = "not reached";
}

}  // namespace

TEST(Frame, HandlerSeesTheProgramsLocalsAsTheyWereAtTheError) {
  testing_support::WorkingDir dir("frame");
  Headless h;
  std::string seen;
  int status = h.run([&] { open_the_named_file(seen); });
  EXPECT_EQ(seen, "a name longer than any short-string buffer.txt after 2");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(report_line(h), "");
}

TEST(Frame, HandlerRunsWithTheFailedStepStillInPlace) {
  // A local's destructor runs only when the handler ends the program.
  struct Marker {
    // A reference to the test's own vector, which is declared outside the run and so is still
    // alive when the destructor adds its entry.
    std::vector<std::string>& trail;
    ~Marker() { trail.push_back("unwound"); }
  };
  Headless h;
  std::vector<std::string> trail;
  h.run([&] {
    Marker m{trail};
    on_error([&] {
      trail.push_back("handler");
      end_program();
    });
    devio::raise(57);
  });
  // The order is the point: unwinding to a catch block before calling the handler would give
  // "unwound" first.
  EXPECT_EQ(trail, (std::vector<std::string>{"handler", "unwound"}));
}

TEST(Frame, HandlerThatReturnsEndsTheProgram) {
  Headless h;
  bool after = false;
  int status = h.run([&] {
    // An empty handler is still a handler: the error counts as handled, so no report appears, but
    // the program is not resumed after the raise.
    on_error([] {});
    devio::raise(53);
    after = true;
  });
  EXPECT_FALSE(after);
  EXPECT_EQ(report_line(h), "");
  EXPECT_EQ(h.last().why, Show::ending);
  EXPECT_EQ(status, 1);
}

TEST(Frame, CloseAllClosesEveryFileBeforeTheHandlerSeesItsFailure) {
  testing_support::WorkingDir dir("frame");
  Headless h;
  std::string kept;
  h.run([&] {
    on_error([&] {
      kept = testing_support::read_bytes("KEPT.TXT");
      end_program();
    });
    // On Linux /dev/full opens normally and refuses writes for lack of space. The short text is
    // held back, so the failure comes up in close_all() and not at write_text.
    open_output("/dev/full", 1);
    write_text(1, "lost");
    // Opened after the failing file, so a close_all() that stopped at its first failure would
    // leave this text unwritten when the handler reads the file back.
    open_output("KEPT.TXT", 2);
    write_text(2, "kept");
    close_all();
  });
  EXPECT_EQ(kept, "kept");
}

TEST(Frame, UntrappedErrorIsReportedWithItsLine) {
  Headless h;
  unsigned line = 0;
  int status = h.run([&] {
    // Colours unlike the report's 7 on 0, so the checks below can tell the program's cells from
    // those of the report.
    set_colours(15, 1, 1);
    clear_screen();
    print_text("working");
    // Holds the line number of the raise, which must therefore stay on the very next line;
    // anything put between the two breaks the expected report.
    line = __LINE__ + 1;
    devio::raise(53);
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(report_line(h), "Error 53 at pgm-ctr: " + std::to_string(line));
  // The report stands on the row after the program's text, in 7 on 0.
  EXPECT_EQ(h.last().line(1), "working");
  EXPECT_EQ(h.last().line(2).substr(0, 8), "Error 53");
  EXPECT_EQ(h.last().colour(2, 1), Colour::of(7, 0));
  EXPECT_EQ(h.last().colour(1, 1), Colour::of(15, 1));
}

TEST(Frame, ReportWithoutLocation) {
  Headless h;
  // An Error thrown directly with an empty second member carries no place, so the report is the
  // number alone, without the "at" part.
  h.run([] { throw Error{62, {}}; });
  EXPECT_EQ(report_line(h), "Error 62");
}

TEST(Frame, SecondErrorInHandlerIsReported) {
  Headless h;
  int handled = 0;
  int status = h.run([&] {
    on_error([&] {
      ++handled;
      // Were this inner handler accepted for the next error, handled would reach 2 and no report
      // would show. The report names 57, the second error, not the 53 that started the handler.
      on_error([&] { ++handled; });  // arming again does not help
      devio::raise(57);
    });
    devio::raise(53);
  });
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(report_line(h).substr(0, 8), "Error 57");
}

TEST(Frame, NoMemoryInsideTheHandlerIsReported) {
  // What the standard library throws when a string cannot grow is error 7,
  // in the handler as in the program.
  for (bool length : {false, true}) {
    Headless h;
    int status = h.run([&] {
      on_error([&] {
        if (length) throw std::length_error("too long");
        throw std::bad_alloc();
      });
      devio::raise(53);
    });
    EXPECT_EQ(status, 1) << length;
    // The whole row is compared: an exception that did not come from raise has no location to
    // print.
    EXPECT_EQ(report_line(h), "Error 7") << length;
  }
}

TEST(Frame, DisarmingInsideHandlerReportsTheLastError) {
  Headless h;
  bool after = false;
  h.run([&] {
    on_error([&] {
      // Disarming inside the handler does not return: it reports the error being handled, 61, on
      // the spot. That is why the assignment after it must stay undone.
      on_error(nullptr);
      after = true;
    });
    devio::raise(61);
  });
  EXPECT_FALSE(after);
  EXPECT_EQ(report_line(h).substr(0, 8), "Error 61");
}

TEST(Frame, DisarmedTrapReports) {
  Headless h;
  h.run([] {
    on_error([] { end_program(); });
    // Takes back the handler set just before; if that one were still armed, it would end the
    // program quietly and the row would be empty.
    on_error(nullptr);
    devio::raise(5);
  });
  EXPECT_EQ(report_line(h).substr(0, 7), "Error 5");
}

TEST(Frame, RestartRunsAgainWithTrapDisarmed) {
  Headless h;
  // Lives outside the program, so it survives the restart and tells the runs apart. Run 1 raises
  // 53 and its handler restarts; run 2 raises 64 with no trap and ends in a report. A trap left
  // armed would restart again and make it 3.
  int runs = 0;
  int status = h.run([&] {
    ++runs;
    if (runs == 1) {
      on_error([] { restart_program(); });
      devio::raise(53);  // the handler restarts
    }
    if (runs == 2) devio::raise(64);  // the trap was disarmed by the restart
  });
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(report_line(h).substr(0, 8), "Error 64");
}

TEST(Frame, RestartKeepsScreenAndStopsTones) {
  Headless h;
  int runs = 0;
  h.run([&] {
    if (++runs == 1) {
      set_colours(15, 1, 1);
      print_text("kept");
      // Still sounding when the restart comes. The first snapshot is the pause of the second run,
      // and its time of 0 shows that the tone was cut off, not waited for.
      tone(200, 100);
      restart_program();
    }
    pause(1);
  });
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(h.snapshots().front().line(1), "kept");
  EXPECT_EQ(h.snapshots().front().colour(1, 1), Colour::of(15, 1));
  EXPECT_EQ(h.snapshots().front().time, 0);  // the tone did not delay the pause
  EXPECT_FALSE(h.silences().empty());
}

TEST(Frame, RestartKeepsCursorBorderAndTailAndClearsBreak) {
  Headless h;
  int runs = 0;
  std::string tail;
  bool second_run_wrote = false;
  int status = h.run(
      [&] {
        if (++runs == 1) {
          set_colours(14, 2, 3);
          // The third argument turns the cursor on. The second run sets no position, colour or
          // border itself, so the "x" at row 5, column 7 in 14 on 2 comes from what the first run
          // left.
          locate(5, 7, 1);
          h.break_now();  // pending, not yet looked at
          restart_program();
        }
        tail = command_tail();
        print_text("x");  // the Break went with the first run
        second_run_wrote = true;
        pause(1);
      },
      {"notes.txt"});
  // A Break that outlived the restart would end the second run at its print_text with 130.
  EXPECT_EQ(status, 0);
  EXPECT_EQ(runs, 2);
  EXPECT_TRUE(second_run_wrote);
  EXPECT_EQ(tail, "notes.txt");
  const auto pauses = h.snapshots(Show::pausing);
  ASSERT_FALSE(pauses.empty());
  const auto& s = pauses.front();
  EXPECT_EQ(s.screen.at(5, 7).code, 'x');
  EXPECT_EQ(s.colour(5, 7), Colour::of(14, 2));
  EXPECT_EQ(s.screen.border(), 3);
  EXPECT_TRUE(s.screen.cursor_visible());
}

TEST(Frame, ReportWaitsForTonesInGreyOnBlackOnItsOwnLine) {
  Headless h;
  h.run([] {
    set_colours(15, 1, 1);
    // The six letters take columns 75 to 80, the last of the row, and the report is then expected
    // on row 5.
    locate(3, 75);
    print_text("abcdef");  // the row is full: the report starts below it
    tone(200, 10);
    throw Error{53, {}};
  });
  EXPECT_NEAR(h.last().time, 10 / ticks_per_second, 1e-12);
  EXPECT_EQ(h.last().line(3), std::string(74, ' ') + "abcdef");
  EXPECT_EQ(h.last().line(5), "Error 53");
  EXPECT_EQ(h.last().colour(5, 1), Colour::of(7, 0));
  // "Error 53" is eight characters long, so the cursor rests in column 9 of the same row.
  EXPECT_EQ(h.last().screen.col(), 9);  // no line end after it
}

TEST(Frame, BreakEndsAtTheNextWrite) {
  Headless h;
  h.keys("a");
  std::vector<std::string> trail;
  int status = h.run([&] {
    // Break only becomes pending here, and the next statement still runs. The write is where it is
    // noticed, before anything reaches the screen.
    h.break_now();
    trail.push_back("x");
    print_text("never");
    trail.push_back("after");
  });
  // 130 is the shell convention for a program ended by an interrupt: 128 plus signal number 2.
  EXPECT_EQ(status, 130);
  EXPECT_EQ(trail, (std::vector<std::string>{"x"}));
  EXPECT_EQ(h.last().line(1), "");
  EXPECT_EQ(report_line(h), "");
  EXPECT_EQ(h.keys_left(), 0u) << "the keys typed ahead go with it";
}

// A program that polls an empty queue ends at once, not at the next key.
TEST(Frame, BreakEndsAPollOfAnEmptyQueue) {
  Headless h;
  // press_break() places the Break in the scripted input, ahead of the "a", unlike break_now(),
  // which the program lambda calls while it runs.
  h.press_break().keys("a");
  std::vector<std::string> trail;
  int status = h.run([&] {
    trail.push_back("polls");
    read_key();
    trail.push_back("after");
  });
  EXPECT_EQ(status, 130);
  EXPECT_EQ(trail, (std::vector<std::string>{"polls"}));
}

// Break during a pause ends the program at the pause's end at the latest.
TEST(Frame, BreakEndsAPause) {
  Headless h;
  bool went_on = false;
  int status = h.run([&] {
    h.break_now();
    pause(2);
    went_on = true;
  });
  EXPECT_EQ(status, 130);
  EXPECT_FALSE(went_on);
}

// Break does not wait for a tone to sound out: the tones stop as it ends
// the program.
TEST(Frame, BreakStopsTheTones) {
  Headless h;
  int status = h.run([&] {
    tone(200, 10);
    h.break_now();
    print_text("x");
  });
  EXPECT_EQ(status, 130);
  // The tone lasts 10 ticks, so a run that let it sound out would end later than time 0.
  EXPECT_DOUBLE_EQ(h.last().time, 0) << "the end waited for the tone";
  ASSERT_FALSE(h.silences().empty());
  EXPECT_DOUBLE_EQ(h.silences().front(), 0);
}

// A paint released while Break unwinds, or that meets Break itself, does
// not lose it: the next check ends the program.
TEST(Frame, BreakMetByAReleasedPaintIsNotLost) {
  Headless h;
  std::vector<std::string> trail;
  int status = h.run([&] {
    {
      LazyPaint progress([] { print_text("counting"); });
      // Leaves a paint owing, which is made when the block ends and progress is destroyed. Its
      // print_text meets the Break, yet control goes on to the next statement, so the Break has to
      // stay pending for the write of "x" to end the program.
      progress.touch();
      h.break_now();
    }
    trail.push_back("after the paint");
    print_text("x");
    trail.push_back("after the write");
  });
  EXPECT_EQ(status, 130);
  EXPECT_EQ(trail, (std::vector<std::string>{"after the paint"}));
  EXPECT_EQ(h.last().line(1), "") << "neither the paint nor the write";
}

TEST(Frame, BreakIsNotTrapped) {
  Headless h;
  h.press_break().keys("a");
  bool handled = false;
  h.run([&] {
    // One flag serves both wrong outcomes: the handler being called for Break, and read_key()
    // returning.
    on_error([&] { handled = true; });
    read_key();  // Break ends the program here, with a key waiting or not
    handled = true;
  });
  EXPECT_FALSE(handled);
}

TEST(Frame, EndWaitsForTonesThenEnds) {
  Headless h;
  bool after = false;
  h.run([&] {
    tone(200, 10);
    end_program();
    after = true;
  });
  EXPECT_FALSE(after);
  EXPECT_NEAR(h.now(), 10 / ticks_per_second, 1e-12);
  EXPECT_EQ(h.last().why, Show::ending);
}

TEST(Frame, ExhaustedScriptEndsLikeAClosedTerminal) {
  Headless h;
  int polls = 0;
  int status = h.run([&] {
    // Only the console can end this loop: no keys are scripted, so the first read_key() finds the
    // input gone and ends the run with status 0, before polls is counted up.
    for (;;) {
      read_key();
      ++polls;
    }
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(polls, 0);
}

TEST(Frame, ArithmeticErrors) {
  Headless h;
  std::vector<int> numbers;
  h.run([&] {
    for (auto f : std::vector<std::function<void()>>{
             [] { divide(1, 0); }, [] { to_number(1e39); }, [] { to_number(-1e39); }}) {
      // The program may catch an Error itself; it then goes on, with neither handler nor report,
      // and all three numbers are collected in one run. 1e39 and -1e39 lie outside the range of a
      // float, about 3.4e38 either way.
      try {
        f();
      } catch (const Error& e) {
        numbers.push_back(e.number);
      }
    }
  });
  EXPECT_EQ(numbers, (std::vector<int>{11, 6, 6}));
  EXPECT_EQ(divide(1, 4), 0.25f);
}

namespace {

// A headless console that counts how often it is taken and given back.
class CountingConsole : public Headless {
 public:
  int begun = 0;
  int finished = 0;
  // Counts instead of calling the base version. Both counters must stand at 1 after a run, so an
  // exception may neither leave the console taken nor give it back twice.
  void begin() override { ++begun; }
  void finish() override { ++finished; }
};

struct Foreign {
  const char* name;
  std::function<void()> throw_it;
  // The error number that the exception must be turned into.
  int number;
};

// std::out_of_range and std::invalid_argument both derive from std::logic_error, so the
// translation must look for the index error before the general class, or it would give 5 in place
// of 9. The thrown int has no standard base at all.
const std::vector<Foreign> foreign_exceptions = {
    {"index out of range", [] { (void)std::vector<int>(3).at(3); }, 9},
    {"invalid argument", [] { (void)std::stoi("x"); }, 5},
    {"logic error", [] { throw std::logic_error("x"); }, 5},
    {"not a standard exception", [] { throw 42; }, 5},
    {"no memory", [] { throw std::bad_alloc(); }, 7},
};

}  // namespace

TEST(Frame, ExceptionOfTheProgramIsReportedAsItsErrorNumber) {
  for (const Foreign& f : foreign_exceptions) {
    CountingConsole h;
    int status = h.run([&] {
      set_colours(15, 1, 1);
      print_text("working");
      f.throw_it();
    });
    EXPECT_EQ(status, 1) << f.name;
    EXPECT_EQ(report_line(h), "Error " + std::to_string(f.number)) << f.name;
    EXPECT_EQ(h.last().why, Show::ending) << f.name;
    EXPECT_EQ(h.begun, 1) << f.name;
    EXPECT_EQ(h.finished, 1) << f.name;
    // The layer no longer runs a program: its services say so.
    try {
      print_text("x");
      ADD_FAILURE() << f.name << ": a service ran with no program";
    } catch (const Error& e) {
      EXPECT_EQ(e.number, err::illegal_call) << f.name;
    }
  }
}

TEST(Frame, ExceptionOfTheProgramGoesToTheArmedHandler) {
  for (const Foreign& f : foreign_exceptions) {
    Headless h;
    int handled = 0;
    int status = h.run([&] {
      on_error([&] {
        ++handled;
        end_program();
      });
      f.throw_it();
    });
    EXPECT_EQ(handled, 1) << f.name;
    EXPECT_EQ(report_line(h), "") << f.name;
    EXPECT_EQ(h.last().why, Show::ending) << f.name;
    EXPECT_EQ(status, 1) << f.name;
  }
}

TEST(Frame, ExceptionInsideTheHandlerIsReported) {
  Headless h;
  int status = h.run([&] {
    // Index 7 is outside a string of three characters, so at() throws std::out_of_range. The
    // report gives its number, 9, and not the 53 that called the handler.
    on_error([&] { (void)std::string("abc").at(7); });
    devio::raise(53);
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(report_line(h), "Error 9");
}

// A failed run tells the console its true cause in one line; the screen is
// the program's own. A good end tells nothing, unless written text was lost
// as the files were closed: then the run has failed.
TEST(Frame, AFailedRunTellsItsCauseInOneLine) {
  struct Case {
    const char* name;
    std::function<void()> program;
    int status;
    std::string told;
  };
  auto handled = [](std::function<void()> failing) {
    return [failing] {
      on_error([] {
        print_text("Something went wrong");
        end_program();
      });
      failing();
    };
  };
  const std::vector<Case> cases = {
      {"missing file, from the handler", handled([] { open_input("missing.txt", 1); }), 1,
       "error 53 (file not found) opening missing.txt"},
      {"missing directory, reported", [] { open_input("no dir/x.txt", 1); }, 1,
       "error 76 (path not found) opening no dir/x.txt"},
      {"a directory opened", handled([] { open_input(".", 1); }), 1,
       "error 75 (path or file access refused) opening .: Is a directory"},
      {"read past the end", handled([] {
         open_output("one.txt", 1);
         write_text(1, "one");
         close_all();
         open_input("one.txt", 1);
         read_line(1);
         read_line(1);
       }),
       1, "error 62 (read past the end of a file) reading one.txt"},
      {"a full disk at close_all", [] {
         open_output("/dev/full", 1);
         write_text(1, "lost");
         close_all();
       },
       1, "error 61 (disk full) writing to /dev/full: No space left on device"},
      {"a full disk as the end closes the files", [] {
         open_output("/dev/full", 1);
         write_text(1, "lost");
       },
       1, "error 61 (disk full) writing to /dev/full: No space left on device"},
      {"an error of the program's own", [] { (void)std::string("abc").at(7); }, 1,
       "error 9 (index outside the bounds of a table)"},
      {"normal end", [] { print_text("done"); }, 0, ""},
      {"end with a status of the program's own", [] { end_program(2); }, 2, ""},
      // A failure the handler took, then an end that is no failure: nothing told.
      {"a failure handled, then a normal end", [] {
         on_error([] { end_program(0); });
         open_input("missing.txt", 1);
       },
       0, ""},
      {"a failure handled, then a status of the program's own", [] {
         on_error([] { end_program(2); });
         open_input("missing.txt", 1);
       },
       2, ""},
  };
  testing_support::WorkingDir dir("frame-told");
  for (const Case& c : cases) {
    Headless h;
    EXPECT_EQ(h.run(c.program), c.status) << c.name;
    EXPECT_EQ(h.told(), c.told) << c.name;
  }
  Headless h;
  h.press_break();
  EXPECT_EQ(h.run([] { read_key(); }), 130);
  EXPECT_EQ(h.told(), "") << "Break";
  Headless in_handler;
  in_handler.press_break();
  EXPECT_EQ(in_handler.run([] {
    on_error([] { read_key(); });
    open_input("missing.txt", 1);
  }),
            130);
  EXPECT_EQ(in_handler.told(), "") << "Break in the handler of a failure";
}

// The cause line goes to the terminal: a name's control characters are
// written as ls -b writes them, never raw; its other characters as the
// program's code page gives them (0x9B is a cent sign there, not a CSI).
TEST(Frame, TheCauseLineWritesANamesControlsEscaped) {
  struct Case {
    const char* name;
    std::string file;
    std::string told;
  };
  const std::vector<Case> cases = {
      {"ESC, BEL and 0x9B", "no\x1b]0;PWNED\asuch\x1b[2J\x9b" "31m",
       "error 53 (file not found) opening no\\033]0;PWNED\\007such\\033[2J\xc2\xa2" "31m"},
      {"DEL, TAB and a line end", "a\x7f\t\nb", R"(error 53 (file not found) opening a\177\011\012b)"},
      {"a letter of the code page", "caf\x82.txt", "error 53 (file not found) opening caf\xc3\xa9.txt"},
  };
  testing_support::WorkingDir dir("frame-escaped");
  for (const Case& c : cases) {
    Headless h;
    EXPECT_EQ(h.run([&] { open_input(c.file, 1); }), 1) << c.name;
    EXPECT_EQ(h.told(), c.told) << c.name;
  }
}

// A handler may tell the failure in the program's own words, for the error
// numbers it names, and say what it was doing where the error did not.
TEST(Frame, AHandlerGivesTheCauseItsOwnWords) {
  struct Case {
    const char* name;
    std::function<void()> handler;
    std::function<void()> failing;
    std::string told;
  };
  const auto missing = [] { open_input("missing.txt", 1); };
  const auto subscript = [] { devio::raise(err::subscript); };
  const std::vector<Case> cases = {
      {"own words for any number", [] { explain_failure("the table is full"); }, subscript,
       "the table is full (error 9)"},
      {"own words for a number named", [] { explain_failure("the table is full", {err::subscript}); }, subscript,
       "the table is full (error 9)"},
      {"own words not for another number", [] { explain_failure("the table is full", {err::out_of_memory}); },
       missing, "error 53 (file not found) opening missing.txt"},
      {"own words escaped", [] { explain_failure("a\x1b[2Jb is full"); }, subscript, R"(a\033[2Jb is full (error 9))"},
      {"context where the error gave none", [] { failure_context("decoding codes.txt, line 3"); }, subscript,
       "error 9 (index outside the bounds of a table) decoding codes.txt, line 3"},
      {"the layer's words kept", [] { failure_context("decoding codes.txt, line 3"); }, missing,
       "error 53 (file not found) opening missing.txt"},
      {"context escaped", [] { failure_context("reading a\x1b" "b, line 1"); }, subscript,
       R"(error 9 (index outside the bounds of a table) reading a\033b, line 1)"},
  };
  testing_support::WorkingDir dir("frame-own-words");
  for (const Case& c : cases) {
    Headless h;
    EXPECT_EQ(h.run([&] {
                on_error([&] {
                  c.handler();
                  end_program();
                });
                c.failing();
              }),
              1)
        << c.name;
    EXPECT_EQ(h.told(), c.told) << c.name;
  }
  // Outside a handler there is no failure to explain.
  Headless h;
  EXPECT_EQ(h.run([] {
    explain_failure("not a failure");
    failure_context("nothing");
  }),
            0);
  EXPECT_EQ(h.told(), "");
}

// The exit status tells a shell how the program ended.
TEST(Frame, ExitStatusOfEachWayOut) {
  struct WayOut {
    const char* name;
    // Called with the console before the run, to queue the keys or Break that the program will
    // meet.
    std::function<void(Headless&)> script;
    std::function<void()> program;
    int status;
  };
  auto no_script = [](Headless&) {};
  const std::vector<WayOut> ways = {
      {"last statement", no_script, [] { print_text("done"); }, 0},
      {"end_program", no_script, [] { end_program(); }, 0},
      {"end_program with a status", no_script, [] { end_program(2); }, 2},
      {"end_program with a status from the handler",
       no_script,
       [] {
         on_error([] { end_program(3); });
         devio::raise(53);
       },
       3},
      {"error report", no_script, [] { devio::raise(53); }, 1},
      {"end from the handler",
       no_script,
       [] {
         on_error([] { end_program(); });
         devio::raise(53);
       },
       1},
      {"restart from the handler, then an end",
       no_script,
       [] {
         // The stored program takes no captures, so a static carries the count across the restart.
         // It is set back to 0 at the end so that running the test again in the same process
         // starts afresh.
         static int runs;
         if (++runs == 1) {
           on_error([] { restart_program(); });
           devio::raise(53);
         }
         runs = 0;
       },
       0},
      {"Break", [](Headless& h) { h.press_break().keys("a"); }, [] { read_key(); read_key(); }, 130},
      {"Break while the handler waits",
       [](Headless& h) { h.press_break().keys("a"); },
       [] {
         // Break wins over the error being handled: the status is 130, not the 1 of a failed run.
         on_error([] { read_key(); read_key(); });
         devio::raise(53);
       },
       130},
      {"input gone", no_script, [] { read_key(); }, 0},
      {"input gone while the handler waits",
       no_script,
       [] {
         // Unlike input that runs out in the program proper, which gives 0, here the error came
         // first and the status stays 1.
         on_error([] { read_key(); });
         devio::raise(53);
       },
       1},
  };
  for (const WayOut& w : ways) {
    Headless h;
    w.script(h);
    EXPECT_EQ(h.run(w.program), w.status) << w.name;
  }
}
