// Scenario tests of QXS and QXB on the headless console.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "devio/files.h"
#include "devio/headless/headless.h"
#include "devio/screen.h"
#include "viewer/lines.h"
#include "viewer/colours.h"
#include "viewer/exits.h"
#include "viewer/key_loop.h"
#include "viewer/qxs/line_table.h"
#include "viewer/repaint.h"
#include "tests/viewer_support.h"
#include "viewer/viewer.h"

namespace {

using namespace viewer_testing;

namespace fs = std::filesystem;
using devio::Colour;
using devio::Headless;
using devio::Show;
using Snapshot = Headless::Snapshot;

// Drives the viewers through scripted runs: a test writes a text file, queues keys or a typed line
// on a Headless, runs the program and then checks what the console recorded. Snapshots are told
// apart by why the program stopped: waiting for a key (a finished page), pausing for some clock
// ticks (banner, working bar, notice, farewell) or ending. Drawing between those stops is visible
// in the frames, which need keep_frames() before run(). Keys, lines and hooks must also be set up
// before run(), since the record is read once it returns. expected_window() states the paging rule
// that window_lines() is compared with.
const Colour exit_colour = Colour::of(15, 0);

const std::string working_bar = "  Working...";
const std::string progress = "  Determining number of lines in file :";
// Compared with the text() of a whole snapshot, which joins the rows with line feeds and drops the
// blanks at their ends. The message fills eight rows, so the cursor is expected on row 9 after it.
const std::string too_big_text =
    "This file was too big to read into memory.  Please use QXB.EXE to view\n"
    "your file.  QXB.EXE is a slower program than QXS.EXE, but you will not run\n"
    "into memory problems (in most cases).\n"
    "\n"
    "Both programs QXB.EXE (Quillox-Big) and QXS.EXE (Quillox-Small) are part\n"
    "of this file : QUILLOX2.ZIP.\n"
    "\n"
    "THANK YOU for using the QUILLOX series!!";


// Row 1 of every update frame a console with keep_frames() drew, as a
// terminal would have shown it.
std::vector<std::string> update_rows(const Headless& h) {
  // The rows come at their full 80 columns, so callers either compare a padded string or look at
  // the start of the row only.
  std::vector<std::string> rows;
  for (const auto& f : h.frames(Show::update)) rows.push_back(f.screen.text(1));
  return rows;
}

class ViewerTest : public viewer_testing::ViewerFiles {};

// A page counts as finished when the program waits for a key. A run that takes n keys without
// quitting or failing therefore has n + 1 pages, the first of them drawn before any key.
std::vector<Snapshot> pages(const Headless& h) { return h.snapshots(Show::waiting); }

// Pauses of the given length in clock ticks, in order.
std::vector<Snapshot> pauses(const Headless& h, long ticks) {
  // The length is what identifies a pause here: 18 ticks for the banner and the farewell, 9 for
  // the working bar, 36 for the invalid key notice. A change to one of these lengths in the
  // viewers makes the matching tests find no pause.
  std::vector<Snapshot> out;
  for (const auto& s : h.snapshots(Show::pausing))
    if (s.ticks() == ticks) out.push_back(s);
  return out;
}

// What rows 2 to 24 must hold when the window ends at `bottom` of `count` lines.
std::vector<long long> expected_window(long long bottom, long long count) {
  std::vector<long long> out;
  long long first = bottom < 23 ? 1 : bottom - 22;
  for (int row = 0; row < 23; ++row) {
    long long n = first + row;
    out.push_back(n <= count && n <= std::max(bottom, 23LL) ? n : 0);
  }
  return out;
}

// Counts the tones that last two ticks, the mark of a move stopped at a limit. The invalid key
// tone lasts four ticks and is left out of the count, though its pitch is checked here as well.
// The small tolerance is there because durations are floating-point seconds.
int limit_beeps(const Headless& h) {
  int n = 0;
  for (const auto& t : h.tones()) {
    EXPECT_EQ(t.hz, 200);
    if (std::abs(t.duration - 2 * tick) < 1e-9) ++n;
  }
  return n;
}

// Both column bounds are inclusive. The ASSERT leaves this helper at the first wrong column, which
// keeps one bad row from printing 80 failures, but it does not end the calling test.
void expect_row_colour(const Snapshot& s, int row, int from, int to, Colour c) {
  for (int col = from; col <= to; ++col) {
    ASSERT_EQ(s.colour(row, col), c) << "row " << row << " col " << col;
  }
}

// ---- start-up ----

TEST_F(ViewerTest, BannerWithNameOnTheCommandLine) {
  // Made once and opened by both viewers in turn.
  std::string path = lines_file(3);
  for (const Viewer& v : {qxs, qxb}) {
    SCOPED_TRACE(v.name);
    Headless h;
    h.run(v.program, {path});
    // The first stop of the whole run is the banner's pause, so index 0 holds it before anything
    // else has been drawn over it.
    const Snapshot& banner = h.snapshots().at(0);
    EXPECT_EQ(banner.why, Show::pausing);
    EXPECT_EQ(banner.ticks(), 18);
    EXPECT_EQ(banner.line(1), "");
    EXPECT_EQ(banner.line(2), v.welcome);
    EXPECT_EQ(banner.line(3), "");
    EXPECT_EQ(banner.line(5), "");
    // The credit and the notice: our own words, indented like every message.
    for (int row : {4, 6}) {
      EXPECT_GT(banner.line(row).size(), 2u);
      EXPECT_EQ(banner.line(row).substr(0, 2), "  ");
    }
    for (int row = 7; row <= 25; ++row) EXPECT_EQ(banner.line(row), "") << row;
    EXPECT_EQ(banner.screen.row(), 7);
    EXPECT_EQ(banner.screen.col(), 1);
    for (int row = 1; row <= 25; ++row) expect_row_colour(banner, row, 1, 80, text_colour);
    EXPECT_EQ(banner.screen.border(), 1);
    // With a name on the command line the question must not appear at any stop of the run.
    EXPECT_EQ(h.find("You need to specify"), nullptr);
  }
}

TEST_F(ViewerTest, AsksForTheNameWhenTheCommandLineIsEmpty) {
  std::string path = lines_file(4);
  for (const Viewer& v : {qxs, qxb}) {
    SCOPED_TRACE(v.name);
    Headless h;
    // The typed answer has to be queued before the run, as the program asks for it in the middle
    // of its start-up.
    h.line(path);
    h.run(v.program);
    const Snapshot* ask = h.find("You need to specify");
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->line(7), "");
    EXPECT_EQ(ask->line(8),
              "  You need to specify a filename (ie : c:\\dos\\fred.txt).  Enter it now :");
    // The prompt takes two columns of row 9, which puts the cursor in column 3 where the typed
    // name begins.
    EXPECT_EQ(ask->screen.text(9).substr(0, 2), "? ");
    EXPECT_EQ(ask->screen.row(), 9);
    EXPECT_EQ(ask->screen.col(), 3);
    // The typed name was opened: the last page shows the file.
    EXPECT_EQ(pages(h).back().line(2), "Line 1");
    EXPECT_EQ(pages(h).back().line(5), "Line 4");
  }
}

TEST_F(ViewerTest, CommandTailIsTheWholeName) {
  std::string path = lines_file(2);
  for (const Viewer& v : {qxs, qxb}) {
    SCOPED_TRACE(v.name);
    Headless leading;
    // Blanks before the name are dropped, so this opens the same file as the bare path.
    leading.run(v.program, {"   " + path});
    EXPECT_EQ(pages(leading).back().line(3), "Line 2");
    // Further words stay part of the name, which then does not exist.
    Headless words;
    words.run(v.program, {path, "more"});
    EXPECT_EQ(words.last().text(), "\nCan't find the file specified...");
  }
}

TEST_F(ViewerTest, TypedNameEndsAtAComma) {
  std::string path = lines_file(2);
  Headless h;
  // Leading blanks are dropped here too, and the comma with all that follows it is cut off. On the
  // command line, by contrast, further words stay in the name.
  h.line("  " + path + ",more words");
  h.run(viewer::qxb);
  EXPECT_EQ(pages(h).back().line(3), "Line 2");
}

TEST_F(ViewerTest, OpenFailureExit) {
  struct Case {
    const char* what;
    bool typed;
    std::string name;
  };
  const std::vector<Case> cases = {
      {"missing file", false, (dir_ / "none.txt").string()},
      {"empty answer", true, ""},
      {"missing file typed", true, (dir_ / "none.txt").string()},
  };
  for (const Viewer& v : {qxs, qxb}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(v.name) + " " + c.what);
      Headless h;
      if (c.typed) {
        h.line(c.name);
        EXPECT_EQ(h.run(v.program), 1);  // ended by the open-failure exit
      } else {
        EXPECT_EQ(h.run(v.program, {c.name}), 1);
      }
      const Snapshot& last = h.last();
      // The message starts with a line feed, so row 1 is empty and the words stand on row 2.
      EXPECT_EQ(last.text(), "\nCan't find the file specified...");
      for (int row = 1; row <= 25; ++row) expect_row_colour(last, row, 1, 80, exit_colour);
      EXPECT_EQ(last.screen.border(), 0);
      // Neither the counting pass nor the first repaint may have begun, which pins the failure to
      // the open itself.
      EXPECT_EQ(h.find("Determining"), nullptr);
      EXPECT_EQ(h.find("Working"), nullptr);
      EXPECT_TRUE(h.tones().empty());
      // Only the banner paused.
      EXPECT_EQ(h.snapshots(Show::pausing).size(), 1u);
    }
  }
}

// ---- counting pass ----

TEST_F(ViewerTest, ProgressLineCountsEveryLine) {
  std::string path = lines_file(57);
  for (const Viewer& v : {qxs, qxb}) {
    SCOPED_TRACE(v.name);
    Headless h;
    // The progress line is overwritten while the program runs without stopping, so snapshots would
    // miss it. The frames hold it.
    h.keep_frames();
    h.run(v.program, {path});
    std::vector<std::string> counting;
    for (const auto& row : update_rows(h))
      if (row.rfind(progress, 0) == 0) counting.push_back(row);
    ASSERT_FALSE(counting.empty());
    // The number is printed with a blank on both sides: the 39 characters of the text and the 4 of
    // " 57 " leave 37 blanks up to column 80. The full width also shows that nothing else is left
    // on the row.
    EXPECT_EQ(counting.back(), progress + " 57 " + std::string(80 - progress.size() - 4, ' '));
    // Row 1 is the working bar once the page is being drawn.
    EXPECT_EQ(pages(h).back().line(1).substr(0, 2), "  ");
  }
}

TEST_F(ViewerTest, EmptyFileLeavesTheWorkingBar) {
  std::string path = write("empty.txt", "");
  for (const Viewer& v : {qxs, qxb}) {
    SCOPED_TRACE(v.name);
    Headless h;
    h.keep_frames();
    // Three keys give four pages, all alike. Home and End are accepted silently even without
    // lines; Down is the one that beeps.
    h.key(devio::key::down).key(devio::key::home).key(devio::key::end);
    h.run(v.program, {path});
    for (const auto& row : update_rows(h)) EXPECT_EQ(row.find("Determining"), std::string::npos);
    ASSERT_EQ(pages(h).size(), 4u);
    for (const Snapshot& page : pages(h)) {
      // With no lines to show, the repaint leaves its working bar on row 1 and does not replace it
      // with the status line.
      EXPECT_EQ(page.text(), working_bar);
      expect_row_colour(page, 1, 1, 80, bar_colour);
      for (int row = 2; row <= 25; ++row) expect_row_colour(page, row, 1, 80, text_colour);
    }
    EXPECT_EQ(limit_beeps(h), 1);  // Down went past the end of no lines
  }
}

TEST_F(ViewerTest, LineEndsAndTheEndOfData) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> rows;  // rows 2 on
  };
  // The Ctrl-Z literal is split in two because a hex escape takes in every hex digit that follows,
  // and the B after it is one.
  const std::vector<Case> cases = {
      {"last line without line end", "A\r\nB", {"A", "B"}},
      {"final CR LF adds no line", "A\r\n", {"A"}},
      {"lone CR ends a line", "A\rB\r\n", {"A", "B"}},
      {"empty line inside", "A\r\n\r\nC\r\n", {"A", "", "C"}},
      {"LF alone is part of the line", "A\nB\nC\n", {"A\nB\nC\n"}},
      {"Ctrl-Z ends the data", "A\r\n\x1a" "B\r\n", {"A"}},
  };
  for (const Viewer& v : {qxs, qxb}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(v.name) + " " + c.what);
      Headless h;
      // End makes the last line the bottom line, so a wrongly counted extra line would show in the
      // cursor's row below.
      h.key(devio::key::end);
      h.run(v.program, {write("ends.txt", c.bytes)});
      const Snapshot page = pages(h).back();
      EXPECT_EQ(page.line(1).substr(0, status_start.size()), status_start);
      for (std::size_t i = 0; i < c.rows.size(); ++i)
        EXPECT_EQ(page.line(static_cast<int>(i) + 2), c.rows[i]) << i;
      for (int row = static_cast<int>(c.rows.size()) + 2; row <= 25; ++row)
        EXPECT_EQ(page.line(row), "") << row;
      // The cursor stands after the last line shown.
      EXPECT_EQ(page.screen.row(), static_cast<int>(c.rows.size()) + 1);
    }
  }
}

// DEVIO_LINE_END=lf: the lines of a Linux text file (LF alone) are counted
// and shown, 100 of them or 100,000 (QXS's table stops at 20,000 with its
// too-big exit); without it the file is one line, as DOS reads it.
TEST_F(ViewerTest, LineFeedSettingViewsLinuxTextFiles) {
  // The environment belongs to the whole process. The destructor clears the setting however the
  // test is left, so later tests read their files by the DOS rule again.
  struct Unset {
    ~Unset() { unsetenv("DEVIO_LINE_END"); }
  } unset;
  for (long long count : {100LL, 100000LL}) {
    std::string bytes;
    for (long long n = 1; n <= count; ++n) bytes += numbered(n) + "\n";
    const std::string path = write("linux.txt", bytes);
    for (const Viewer& v : {qxs, qxb}) {
      SCOPED_TRACE(std::string(v.name) + " " + std::to_string(count) + " lines");
      // Set anew for each viewer, since the DOS run at the end of the previous round has removed
      // it.
      setenv("DEVIO_LINE_END", "lf", 1);
      Headless h;
      h.keep_frames();
      h.key(devio::key::end);
      h.run(v.program, {path});
      std::string shown;
      for (const auto& row : update_rows(h))
        if (row.rfind(progress, 0) == 0) shown = row;
      if (v.is_qxs && count > 20000) {
        EXPECT_EQ(h.last().text(), too_big_text);
        // The 7 is the length of " 20000 ": five digits and the blank on either side.
        EXPECT_EQ(shown.substr(0, progress.size() + 7), progress + " 20000 ");
      } else {
        EXPECT_EQ(window_lines(pages(h).back()), expected_window(count, count));
        EXPECT_EQ(shown, progress + " " + std::to_string(count) + " " +
                             std::string(80 - progress.size() - std::to_string(count).size() - 2, ' '));
      }

      // The DOS rule: one line of every byte, too long for a string when
      // the file is large.
      unsetenv("DEVIO_LINE_END");
      Headless dos;
      dos.key(devio::key::end);
      dos.run(v.program, {path});
      // The small file is 792 bytes, which still fits in one line; row 2 then shows its first 79
      // characters, line feeds included. The large one has more than a million bytes, and each
      // viewer ends through its own error exit.
      if (count == 100) {
        EXPECT_EQ(pages(dos).back().line(2), bytes.substr(0, 79));
        EXPECT_EQ(pages(dos).back().line(3), "");
      } else {
        EXPECT_EQ(dos.last().text(), v.is_qxs ? too_big_text : "\nCan't find the file specified...");
      }
    }
  }
}

TEST_F(ViewerTest, QxsStoresTwentyThousandLines) {
  std::string path = lines_file(20000);
  Headless h;
  h.key(devio::key::end);
  h.run(viewer::qxs, {path});
  EXPECT_EQ(window_lines(pages(h).back()), expected_window(20000, 20000));
  EXPECT_EQ(h.find("too big"), nullptr);
}

TEST_F(ViewerTest, QxsRefusesTwentyThousandAndOneLines) {
  std::string path = lines_file(20001);
  Headless h;
  h.keep_frames();
  h.key(devio::key::end);
  EXPECT_EQ(h.run(viewer::qxs, {path}), 1);
  const Snapshot& last = h.last();
  EXPECT_EQ(last.text(), too_big_text);
  // The sentence is 37 characters long; the four blanks after it check that the row was cleared
  // behind the text.
  EXPECT_EQ(last.screen.text(3).substr(0, 41), "into memory problems (in most cases).    ");
  for (int row = 1; row <= 25; ++row) expect_row_colour(last, row, 1, 80, text_colour);
  EXPECT_EQ(last.screen.row(), 9);
  EXPECT_TRUE(h.tones().empty());
  // The End key is still waiting in the queue, since the program stopped during the count.
  EXPECT_EQ(h.keys_left(), 1u);  // no page was ever shown
  // The last progress line any frame showed is the last line stored.
  std::string shown;
  for (const auto& row : update_rows(h))
    if (row.rfind(progress, 0) == 0) shown = row;
  EXPECT_EQ(shown.substr(0, progress.size() + 7), progress + " 20000 ");
}

TEST_F(ViewerTest, QxbViewsTwentyThousandAndOneLines) {
  std::string path = lines_file(20001);
  Headless h;
  h.keep_frames();
  h.key(devio::key::end);
  h.run(viewer::qxb, {path});
  std::string shown;
  for (const auto& row : update_rows(h))
    if (row.rfind(progress, 0) == 0) shown = row;
  // The same file that QXS refuses is counted to its end here, one line past the size of the QXS
  // table.
  EXPECT_EQ(shown.substr(0, progress.size() + 7), progress + " 20001 ");
  EXPECT_EQ(window_lines(pages(h).back()), expected_window(20001, 20001));
}

// QXS's line text has a budget: a file whose lines do not fit it is too big,
// and the progress line shows the last line that fitted.
TEST_F(ViewerTest, QxsLineTextBudget) {
  const std::size_t line_size = 32000;
  // Whole-number division gives how many lines of this size the budget holds.
  const long long fit = static_cast<long long>(viewer::line_text_budget / line_size);
  // The budget has to run out before the table does. If this fails, the run below would stop at
  // the table limit and say nothing about the budget; a larger line_size would then be needed.
  ASSERT_LT(fit, viewer::table_entries);
  std::string bytes;
  std::string line(line_size, 'x');
  // The loop includes fit itself and so writes fit + 1 lines: the last one is the line that goes
  // over the budget.
  for (long long i = 0; i <= fit; ++i) bytes += line + "\r\n";
  std::string path = write("wide.txt", bytes);
  bytes.clear();
  Headless h;
  h.keep_frames();
  h.run(viewer::qxs, {path});
  EXPECT_EQ(h.last().line(1), "This file was too big to read into memory.  Please use QXB.EXE to view");
  std::string shown;
  for (const auto& row : update_rows(h))
    if (row.rfind(progress, 0) == 0) shown = row;
  EXPECT_EQ(shown.substr(0, progress.size() + std::to_string(fit).size() + 2),
            progress + " " + std::to_string(fit) + " ");
}

// ---- the page ----

TEST_F(ViewerTest, PagesOfShortAndLongFiles) {
  for (const Viewer& v : {qxs, qxb}) {
    // One file shorter than the window, one that fills it exactly and one that runs past it.
    for (long long count : {5LL, 23LL, 100LL}) {
      SCOPED_TRACE(std::string(v.name) + " " + std::to_string(count));
      Headless h;
      h.run(v.program, {lines_file(count)});
      ASSERT_EQ(pages(h).size(), 1u);
      const Snapshot page = pages(h).back();
      EXPECT_EQ(page.screen.text(1), status_start + " 1 ");
      EXPECT_EQ(window_lines(page), expected_window(23, count));
      EXPECT_EQ(page.line(25), "");
      // No line end after the bottom line: the cursor stays after it.
      long long shown = std::min(count, 23LL);
      EXPECT_EQ(page.screen.row(), shown + 1);
      EXPECT_EQ(page.screen.col(), static_cast<int>(numbered(shown).size()) + 1);
      EXPECT_TRUE(page.screen.cursor_visible());
      expect_row_colour(page, 1, 1, 80, bar_colour);
      for (int row = 2; row <= 25; ++row) expect_row_colour(page, row, 1, 80, text_colour);
      EXPECT_EQ(page.screen.border(), 1);
      // Every page costs the working bar's half second.
      ASSERT_EQ(pauses(h, 9).size(), 1u);
      EXPECT_EQ(pauses(h, 9)[0].line(1), working_bar);
      expect_row_colour(pauses(h, 9)[0], 1, 1, 80, bar_colour);
    }
  }
}

// One scripted walk through a file. The keys are pressed in order from the first page, and beeps
// is the total over the walk, not just for the last key.
struct NavCase {
  const char* what;
  long long count;
  std::vector<std::string> keys;
  long long bottom;  // the bottom line of the last page
  int beeps;
};

// Repeats a key, so that 7 * down stands for seven presses. Both operators work on standard types,
// for which argument-dependent lookup searches only std; they are found because they sit in the
// same namespace as the tests.
std::vector<std::string> operator*(int n, const std::string& key) {
  return std::vector<std::string>(static_cast<std::size_t>(n), key);
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(ViewerTest, NavigationKeysAndTheirLimits) {
  using namespace devio::key;
  // A move past a limit stops at the limit and beeps once; landing exactly on it is silent. Up by
  // 10 from 100 gives 90, and a page down from there aims at 113, so it stops at 100 with one
  // beep. Seven downs from 23 give 30, and a page up aims at 7, so it stops at 23. From 77 a page
  // down reaches 100 without a sound. A digit replaces the step, so "1" then "2" moves by 2.
  const std::vector<NavCase> cases = {
      {"down one", 100, {down}, 24, 0},
      {"up at the first page", 100, {up}, 23, 1},
      {"down then up", 100, {down, up}, 23, 0},
      {"up at 24 then again", 100, {down, up, up}, 23, 1},
      {"down by 5 from 98 to the end, twice", 100, {end, up, up, "5", down, down}, 100, 2},
      {"down at the end", 100, {end, down}, 100, 1},
      {"page down", 100, {page_down}, 46, 0},
      {"page down onto the end exactly", 100, {end, page_up, page_down}, 100, 0},
      {"page down from 90", 100, {end, "0", up, page_down}, 100, 1},
      {"page up from 30", 100, 7 * down + std::vector<std::string>{page_up}, 23, 1},
      {"page up at the first page", 100, {page_up}, 23, 1},
      {"page up from the end", 100, {end, page_up}, 77, 0},
      {"home from the end", 100, {end, home}, 23, 0},
      {"end", 100, {end}, 100, 0},
      {"move step 7", 100, {"7", down}, 30, 0},
      {"digits do not combine", 100, {"1", "2", down}, 25, 0},
      {"ten lines: down", 10, {down}, 10, 1},
      {"ten lines: page down", 10, {page_down}, 10, 1},
      {"ten lines: up", 10, {up}, 10, 1},
      {"ten lines: page up", 10, {page_up}, 10, 1},
      {"ten lines: home", 10, {home}, 10, 0},
      {"ten lines: end", 10, {end}, 10, 0},
  };
  for (const Viewer& v : {qxs, qxb}) {
    for (const NavCase& c : cases) {
      SCOPED_TRACE(std::string(v.name) + " " + c.what);
      Headless h;
      for (const auto& k : c.keys) h.key(k);
      h.run(v.program, {lines_file(c.count)});
      // Each key, a digit or a beeping one included, must lead to exactly one new page.
      ASSERT_EQ(pages(h).size(), c.keys.size() + 1);
      EXPECT_EQ(window_lines(pages(h).back()), expected_window(c.bottom, c.count));
      EXPECT_EQ(limit_beeps(h), c.beeps);
      // The total equals the limit beeps, so no tone of another length was sounded.
      EXPECT_EQ(h.tones().size(), static_cast<std::size_t>(c.beeps));
    }
  }
}

TEST_F(ViewerTest, LimitBeepSoundsWhileThePageIsDrawn) {
  Headless h;
  h.key(devio::key::up);
  h.run(viewer::qxb, {lines_file(30)});
  ASSERT_EQ(h.tones().size(), 1u);
  const auto& bars = pauses(h, 9);
  // The first bar belongs to the page drawn at the start, the second to the repaint that the Up
  // key caused.
  ASSERT_EQ(bars.size(), 2u);
  // The tone starts as the key is taken, before the working bar's pause.
  EXPECT_NEAR(h.tones()[0].start, bars[1].time, 1e-9);
  EXPECT_NEAR(h.tones()[0].duration, 2 * tick, 1e-9);
}

TEST_F(ViewerTest, MoveStepInTheStatusLine) {
  struct Case {
    std::string key;
    std::string end;
  };
  // The step is printed with a leading blank when it has one digit and without it for 10, so the
  // row keeps its width. The key "0" stands for a step of 10.
  const std::vector<Case> cases = {{"1", "MV= 1 "}, {"7", "MV= 7 "}, {"9", "MV= 9 "}, {"0", "MV=10 "}};
  for (const Viewer& v : {qxs, qxb}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(v.name) + " " + c.key);
      Headless h;
      h.key(c.key);
      h.run(v.program, {lines_file(30)});
      // A digit repaints, also when the step stays what it was.
      ASSERT_EQ(pages(h).size(), 2u);
      std::string status = pages(h).back().screen.text(1);
      // The shared text is 77 characters and ends in "MV=". Taking those three off leaves 74, and
      // the six characters of each expected end bring the row to 80.
      EXPECT_EQ(status, status_start.substr(0, status_start.size() - 3) + c.end);
      EXPECT_EQ(status.size(), 80u);
      expect_row_colour(pages(h).back(), 1, 1, 80, bar_colour);
    }
  }
}

TEST_F(ViewerTest, ColumnOffsetAndItsLimits) {
  // Each line is 260 characters that tell their position.
  std::string line;
  // The characters run from '!' to 'z' and repeat after 90. That is more than the 79 shown, so
  // each offset up to 90 gives a different row.
  for (int i = 0; i < 260; ++i) line += static_cast<char>('!' + i % 90);
  std::string bytes;
  for (int i = 0; i < 3; ++i) bytes += line + "\r\n";
  std::string path = write("wide.txt", bytes);
  using namespace devio::key;
  struct Case {
    const char* what;
    std::vector<std::string> keys;
    int offset;
    int beeps;
  };
  // The offset starts at 1 and is held between 1 and 175. Seventeen moves by 10 reach 171; the
  // eighteenth aims at 181 and stops at 175 with a beep, and the nineteenth beeps again. From 171
  // a step of 4 lands on 175 silently. Going left by 3 from 2 aims below 1 and stops there.
  const std::vector<Case> cases = {
      {"right by one", {right}, 2, 0},
      {"left at 1", {left}, 1, 1},
      {"right then left", {right, left}, 1, 0},
      {"left by 3 from 2", {right, "3", left}, 1, 1},
      {"right by 10 to 171", std::vector<std::string>{"0"} + 17 * right, 171, 0},
      {"right past 175, twice", std::vector<std::string>{"0"} + 19 * right, 175, 2},
      {"right onto 175 exactly", std::vector<std::string>{"0"} + 17 * right + std::vector<std::string>{"4", right}, 175, 0},
  };
  for (const Viewer& v : {qxs, qxb}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(v.name) + " " + c.what);
      Headless h;
      for (const auto& k : c.keys) h.key(k);
      h.run(v.program, {path});
      // Every key repaints, also one held at its bound.
      ASSERT_EQ(pages(h).size(), c.keys.size() + 1);
      const Snapshot page = pages(h).back();
      // Offsets count from 1 and string positions from 0. A row shows 79 characters and leaves
      // column 80 blank; even at offset 175 the line still has enough, using characters 175 to 253
      // of its 260.
      std::string expected = line.substr(static_cast<std::size_t>(c.offset - 1), 79);
      for (int row = 2; row <= 4; ++row) {
        EXPECT_EQ(page.screen.text(row), expected + std::string(80 - expected.size(), ' '));
      }
      EXPECT_EQ(limit_beeps(h), c.beeps);
    }
  }
}

TEST_F(ViewerTest, LinesShorterThanTheOffset) {
  // Offset 5: a line of 5 characters shows its last one; shorter lines show
  // six blanks, which leave the cursor in column 7 on the bottom line.
  struct Case {
    std::string last;
    std::string row;
    int col;
  };
  const std::vector<Case> cases = {
      {"abcde", "e", 2}, {"abcd", "", 7}, {"", "", 7}, {"abcdefgh", "efgh", 5}};
  for (const Viewer& v : {qxs, qxb}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(v.name) + " " + c.last);
      Headless h;
      // The digit sets the step to 4, and Right then moves the offset from 1 to 5.
      h.keys("4").key(devio::key::right);
      h.run(v.program, {write("short.txt", "0123456789\r\n" + c.last + "\r\n")});
      const Snapshot page = pages(h).back();
      EXPECT_EQ(page.line(2), "456789");
      EXPECT_EQ(page.line(3), c.row);
      EXPECT_EQ(page.screen.row(), 3);
      EXPECT_EQ(page.screen.col(), c.col);
    }
  }
}

TEST_F(ViewerTest, FirstEscapeAndFormFeedShowAsTilde) {
  // The literals are broken after some escapes because letters such as b, c, d and e are hex
  // digits and would be read as part of the escape.
  std::string path = write("ctl.txt", "a\x1b" "b\x1b" "c\x0c" "d\x0c" "e\r\n\x0c\x1b\r\n\x07\t\r\n");
  for (const Viewer& v : {qxs, qxb}) {
    SCOPED_TRACE(v.name);
    Headless h;
    h.run(v.program, {path});
    const Snapshot page = pages(h).back();
    // The replacement is made once per character and line: the second escape and the second form
    // feed stay as they are, while the next line starts afresh and has both of its own replaced.
    EXPECT_EQ(page.line(2), "a~b\x1b" "c~d\x0c" "e");
    EXPECT_EQ(page.line(3), "~~");
    // Other control characters are put on the screen as characters and have no effect on the
    // cursor or the layout.
    EXPECT_EQ(page.line(4), "\x07\t");
  }
}

TEST_F(ViewerTest, InvalidKeyNotice) {
  // H and O are the second bytes of the PC's two-byte codes for Up and End. Pressed as plain
  // letters they must be refused like any other unknown key, not taken for a movement.
  const std::vector<std::string> keys = {"x",
                                         devio::key::enter,
                                         devio::key::function(1),
                                         " ",
                                         "H",
                                         "O",
                                         devio::key::insert,
                                         devio::key::del,
                                         devio::key::tab};
  for (const Viewer& v : {qxs, qxb}) {
    for (const auto& k : keys) {
      // Some of these keys cannot be printed, so the trace names them by the number of their last
      // byte.
      SCOPED_TRACE(std::string(v.name) + " key code " + std::to_string(static_cast<unsigned char>(k.back())));
      Headless h;
      // Down first moves the bottom line to 24, so a repaint that fell back to the first page's 23
      // would be noticed.
      h.key(devio::key::down).key(k);
      h.run(v.program, {lines_file(40)});
      const auto& notices = pauses(h, 36);
      ASSERT_EQ(notices.size(), 1u);
      EXPECT_EQ(notices[0].text(), "  Invalid Key pressed...");
      for (int row = 1; row <= 25; ++row) expect_row_colour(notices[0], row, 1, 80, text_colour);
      ASSERT_EQ(h.tones().size(), 1u);
      EXPECT_EQ(h.tones()[0].hz, 200);
      EXPECT_NEAR(h.tones()[0].duration, 4 * tick, 1e-9);
      EXPECT_NEAR(h.tones()[0].start, notices[0].time, 1e-9);
      // The same view again, bottom line kept.
      ASSERT_EQ(pages(h).size(), 3u);
      EXPECT_EQ(pages(h)[2].screen.text(), pages(h)[1].screen.text());
      EXPECT_EQ(window_lines(pages(h)[2]), expected_window(24, 40));
    }
  }
}

TEST_F(ViewerTest, QuitKeys) {
  for (const Viewer& v : {qxs, qxb}) {
    for (const std::string& k : {std::string("q"), std::string("Q"), devio::key::esc}) {
      SCOPED_TRACE(std::string(v.name) + " " + k);
      Headless h;
      // Down is queued behind the quit key and must still be there at the end: nothing is read
      // once the viewer has decided to quit.
      h.key(k).key(devio::key::down);
      EXPECT_EQ(h.run(v.program, {lines_file(30)}), 0);
      EXPECT_EQ(h.keys_left(), 1u);
      const auto& quitting = pauses(h, 18);
      ASSERT_EQ(quitting.size(), 2u);  // the banner, then the farewell
      EXPECT_EQ(quitting[1].text(), "\n  Quitting....");
      for (int row = 1; row <= 25; ++row) expect_row_colour(quitting[1], row, 1, 80, text_colour);
      const Snapshot& last = h.last();
      EXPECT_EQ(last.why, Show::ending);
      EXPECT_EQ(last.text(), "");
      for (int row = 1; row <= 25; ++row) expect_row_colour(last, row, 1, 80, exit_colour);
      EXPECT_EQ(last.screen.border(), 0);
      EXPECT_TRUE(h.tones().empty());
    }
  }
}

TEST_F(ViewerTest, CapitalPIsPrintNotPageDown) {
  // "P" and "Q" alone are ordinary keys: "Q" quits, it does not page down.
  Headless h;
  h.keys("Q");
  h.run(viewer::qxs, {lines_file(100)});
  // A page down would have drawn a second page, so a single page together with the farewell shows
  // that the key was taken as a quit.
  EXPECT_EQ(pages(h).size(), 1u);
  EXPECT_NE(h.find("  Quitting...."), nullptr);
}

TEST_F(ViewerTest, OldPageStaysUnderTheWorkingBar) {
  for (const Viewer& v : {qxs, qxb}) {
    SCOPED_TRACE(v.name);
    Headless h;
    h.key(devio::key::page_down).key(devio::key::end);
    h.run(v.program, {lines_file(100)});
    const auto& bars = pauses(h, 9);
    ASSERT_EQ(bars.size(), 3u);
    EXPECT_EQ(bars[1].line(1), working_bar);
    EXPECT_EQ(window_lines(bars[1]), expected_window(23, 100));
    EXPECT_EQ(window_lines(bars[2]), expected_window(46, 100));
    expect_row_colour(bars[1], 2, 1, 80, text_colour);
    EXPECT_EQ(window_lines(pages(h).back()), expected_window(100, 100));
  }
}

// ---- the exit in force after the start-up ----

TEST_F(ViewerTest, ErrorsAfterTheOpenTakeTheExitInForce) {
  struct Case {
    const char* what;
    bool remove;
  };
  for (const Case& c : {Case{"file deleted", true}, Case{"file cut short", false}}) {
    for (const Viewer& v : {qxs, qxb}) {
      SCOPED_TRACE(std::string(v.name) + " " + c.what);
      // Written again in each round, because the round before deleted the file or cut it short.
      std::string path = lines_file(50);
      Headless h;
      // The hook runs when the first key is asked for, after the open, the count and the first
      // page have succeeded. The damage can therefore be met only by the repaint that End causes.
      h.at_first_key([&] {
        if (c.remove) {
          fs::remove(path);
        } else {
          fs::resize_file(path, 4);
        }
      });
      h.key(devio::key::end).key(devio::key::down);
      const int status = h.run(v.program, {path});
      const bool small = v.is_qxs;
      // Deleting the file ends both viewers. Cutting it short ends only QXB, which reads its lines
      // from the file again for each page.
      EXPECT_EQ(status, small && !c.remove ? 0 : 1) << "1 when the exit in force ends it";
      if (small && !c.remove) {
        // QXS holds the lines: a shorter file changes nothing it shows.
        EXPECT_EQ(window_lines(pages(h).back()), expected_window(50, 50));
        continue;
      }
      // After the start-up QXS reports errors through its too-big exit, whose text begins on row
      // 1; the open-failure text begins on row 2.
      EXPECT_EQ(h.last().line(small ? 1 : 2),
                small ? "This file was too big to read into memory.  Please use QXB.EXE to view"
                      : "Can't find the file specified...");
      // End was taken and Down was not, so the program ended at the first repaint after the
      // change.
      EXPECT_EQ(h.keys_left(), 1u);
    }
  }
}

// The too-big exit clears in whatever colours are in force; the open-failure
// exit always in its own, with a black border.
TEST_F(ViewerTest, ErrorExitsClearInTheirColours) {
  struct Case {
    const char* what;
    void (*exit)();
    std::string text;
    Colour colour;
    int border;
  };
  // Colours and a border that neither viewer sets in these tests, so what is kept can be told from
  // what an exit sets itself.
  const Colour odd = Colour::of(14, 4);
  const std::vector<Case> cases = {
      {"too big", viewer::too_big_exit, too_big_text, odd, 2},
      {"open failure", viewer::open_failure_exit, "\nCan't find the file specified...", exit_colour, 0},
  };
  const std::string missing = (dir_ / "none.txt").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Headless h;
    EXPECT_EQ(h.run([&] {
                devio::set_colours(14, 4, 2);
                devio::clear_screen();
                devio::print_text("before");
                // The exit must be in force before the open that fails, as the failing call is
                // what runs it. The word printed before is there to be cleared: the final text
                // must not contain it.
                devio::on_error(c.exit);
                devio::open_input(missing, 1);
              }),
              1);
    const Snapshot& last = h.last();
    EXPECT_EQ(last.text(), c.text);
    for (int row = 1; row <= 25; ++row) expect_row_colour(last, row, 1, 80, c.colour);
    EXPECT_EQ(last.screen.border(), c.border);
  }
}

// QXB reads the lines before the window with the old page still on screen:
// a read that fails there ends the program before anything of the new page
// is drawn.
TEST_F(ViewerTest, QxbReadsUpToTheWindowUnderTheOldPage) {
  std::string path = lines_file(100);
  // Lines 1 to 50 stay: nine of 8 bytes, forty-one of 9.
  Headless h;
  h.keep_frames().at_first_key([&] { fs::resize_file(path, 9 * 8 + 41 * 9); });
  h.key(devio::key::end);
  EXPECT_EQ(h.run(viewer::qxb, {path}), 1);
  EXPECT_EQ(h.last().text(), "\nCan't find the file specified...");
  const auto& frames = h.frames();
  // The open-failure exit turns the border black, while the page has border 1. The first frame
  // with border 0 is thus the exit's, and the one before it is the last thing the viewer drew.
  std::size_t exit_at = 0;
  while (exit_at < frames.size() && frames[exit_at].screen.border() != 0) ++exit_at;
  ASSERT_LT(exit_at, frames.size());
  // Keeps the index below from going under zero.
  ASSERT_GT(exit_at, 0u);
  const devio::Screen& before = frames[exit_at - 1].screen;
  EXPECT_EQ(before.text(1), working_bar + std::string(68, ' '));
  for (int row = 2; row <= 24; ++row) {
    std::string want = numbered(row - 1);
    EXPECT_EQ(before.text(row), want + std::string(80 - want.size(), ' ')) << row;
  }
}

// ---- highlighting, through the repaint itself ----

// Runs the start-up's open and counting pass, then one page with `search`
// in force.
void show_with_search(Headless& h, const viewer::ViewerProgram& program, const std::string& path,
                      const std::string& search, long long bottom, int offset) {
  // Sets the search directly in the state, without going through the Find key. The order matters:
  // the colours come before the clearing that uses them, the open before the count that reads the
  // file, and the search, bottom line and offset before the repaint. key_loop() is needed at the
  // end because a page is recorded when the program waits for a key.
  h.run([&] {
    viewer::ViewerState s(program);
    s.file_name = path;
    viewer::text_colours();
    devio::open_input(path, 1);
    devio::clear_screen();
    viewer::count_lines(s);
    s.search_string = search;
    s.bottom_line = bottom;
    s.column_offset = offset;
    viewer::repaint(s);
    viewer::key_loop(s);
  });
}

TEST_F(ViewerTest, HighlightedLinesInTheBarColours) {
  std::string bytes;
  for (int i = 1; i <= 30; ++i) {
    // Asked before the test for multiples of 5, which 10 would also pass.
    if (i == 10) {
      bytes += "xx";  // too short for the offset
    } else if (i % 5 == 0) {
      bytes += "Line " + std::to_string(i) + " has abc in it";
    } else {
      bytes += numbered(i);
    }
    bytes += "\r\n";
  }
  std::string path = write("hl.txt", bytes);
  for (const Viewer& v : both) {
    SCOPED_TRACE(v.name);
    Headless h;
    // The search text is in capitals and the file has "abc", so these matches depend on case being
    // ignored. Offset 3 cuts the first two characters from every row.
    show_with_search(h, *v.description, path, "ABC", 30, 3);
    const Snapshot page = pages(h).back();
    expect_row_colour(page, 1, 1, 80, bar_colour);
    for (int row = 2; row <= 24; ++row) {
      const long long n = row + 6;  // lines 8 to 30
      std::string t = page.line(row);
      if (n == 10) {
        // Not highlighted ("xx" has no match): six blanks in the text colours.
        EXPECT_EQ(t, "");
        expect_row_colour(page, row, 1, 80, text_colour);
      } else if (n % 5 == 0) {
        std::string shown = ("Line " + std::to_string(n) + " has abc in it").substr(2);
        EXPECT_EQ(t, shown);
        expect_row_colour(page, row, 1, static_cast<int>(shown.size()), bar_colour);
        expect_row_colour(page, row, static_cast<int>(shown.size()) + 1, 80, text_colour);
      } else {
        EXPECT_EQ(t, numbered(n).substr(2));
        expect_row_colour(page, row, 1, 80, text_colour);
      }
    }
  }
}

TEST_F(ViewerTest, HighlightedShortLineShowsSixBlackBlanks) {
  std::string path = write("hl.txt", "abc\r\nzzz\r\n");
  Headless h;
  show_with_search(h, viewer::qxb_program, path, "ABC", 23, 10);
  const Snapshot page = pages(h).back();
  // The match is decided on the whole line, not on the part in view: "abc" lies entirely left of
  // offset 10, yet the six blanks standing in for it are highlighted.
  expect_row_colour(page, 2, 1, 6, bar_colour);
  expect_row_colour(page, 2, 7, 80, text_colour);
  expect_row_colour(page, 3, 1, 80, text_colour);
}

TEST_F(ViewerTest, EmptySearchStringHighlightsNothing) {
  std::string path = lines_file(5);
  Headless h;
  show_with_search(h, viewer::qxs_program, path, "", 23, 1);
  for (int row = 2; row <= 25; ++row) expect_row_colour(pages(h).back(), row, 1, 80, text_colour);
}

// A FIFO as the file: with nobody writing it opens at once and shows as an
// empty file; fed by a writer, QXS shows what came.
TEST_F(ViewerTest, FifoAsTheFile) {
  std::string path = (dir_ / "p").string();
  // A plain read-only open of a FIFO waits until somebody opens it for writing. The first run has
  // no writer, so it would hang if the viewer opened the file that way; the limit of one second is
  // measured in real time.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  {
    Headless h;
    h.keys("q");
    auto start = std::chrono::steady_clock::now();
    h.run(qxb.program, {path});
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1);
    ASSERT_FALSE(pages(h).empty());
    EXPECT_EQ(pages(h).front().text(), working_bar);
    EXPECT_NE(h.find("Quitting"), nullptr);
  }
  // The writer is there before the reader, as a shell's `yes > p &` is.
  int fd = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  std::thread writer([fd] {
    for (int n = 1; n <= 30; ++n) {
      std::string line = numbered(n) + "\r\n";
      [[maybe_unused]] ssize_t w = ::write(fd, line.data(), line.size());
      if (n % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::close(fd);
  });
  Headless h;
  h.keys("q");
  h.run(qxs.program, {path});
  // Must come before the ASSERT below. A failed ASSERT returns from the test, and destroying a
  // thread that has not been joined ends the whole process.
  writer.join();
  ASSERT_FALSE(pages(h).empty());
  EXPECT_EQ(pages(h).back().line(1), status_start + " 1");
  EXPECT_EQ(window_lines(pages(h).back()), expected_window(23, 30));
}

// A name with a letter beyond ASCII: typed at the prompt (code page 437,
// as the keyboard gives it) or on the command line (UTF-8, as the shell
// gives it), it opens the same file.
TEST_F(ViewerTest, NameTypedOrOnTheCommandLineOpensTheSameFile) {
  lines_file(3, "b\xC3\xA4r.txt");
  // The same letter is one byte, 84 hex, in code page 437 and the two bytes C3 A4 in UTF-8. The
  // file on disk has the UTF-8 name, so the typed name has to be converted before the open.
  std::string typed = (dir_ / "b\x84r.txt").string();
  std::string argument = (dir_ / "b\xC3\xA4r.txt").string();
  for (const Viewer& v : {qxs, qxb}) {
    SCOPED_TRACE(v.name);
    Headless prompt;
    prompt.line(typed);
    prompt.run(v.program);
    EXPECT_EQ(pages(prompt).back().line(4), "Line 3");
    Headless line;
    line.run(v.program, {argument});
    EXPECT_EQ(pages(line).back().line(4), "Line 3");
  }
}

}  // namespace
