// Find and Next of QXS and QXB on the headless console.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "devio/files.h"
#include "devio/headless/headless.h"
#include "devio/screen.h"
#include "viewer/lines.h"
#include "viewer/key_loop.h"
#include "viewer/search.h"
#include "viewer/state.h"
#include "tests/viewer_support.h"
#include "viewer/viewer.h"

namespace {

using namespace viewer_testing;

namespace fs = std::filesystem;
using devio::Colour;
using devio::Headless;
using devio::Show;
using Snapshot = Headless::Snapshot;


const std::string not_found_screen = "\n  Not found!";
const std::string next_first_screen =
    "\n  You must first do a (F)ind before you can find the (N)ext occurrence!";


// Row 2 of every update frame that shows a whole progress line (the cursor
// at the start of row 3, after its line end), from a console with
// keep_frames(), trailing blanks removed.
std::vector<std::string> progress(const Headless& h) {
  std::vector<std::string> out;
  for (const auto& f : h.frames(Show::update)) {
    std::string r = f.line(2);
    if (r.rfind("  Searching line", 0) != 0 || f.screen.row() != 3 || f.screen.col() != 1) continue;
    if (out.empty() || out.back() != r) out.push_back(r);
  }
  return out;
}

class FindTest : public viewer_testing::ViewerFiles {};

std::vector<Snapshot> pages(const Headless& h) { return h.snapshots(Show::waiting); }

// The pages the key loop waited on (status line on row 1), in order.
std::vector<Snapshot> key_pages(const Headless& h) {
  std::vector<Snapshot> out;
  for (const auto& s : pages(h))
    if (s.line(1).rfind(status_start, 0) == 0) out.push_back(s);
  return out;
}

// The first pause snapshot after `from` whose screen shows `text`.
const Snapshot* pause_showing(const Headless& h, const std::string& text, std::size_t from = 0) {
  const auto& all = h.snapshots();
  for (std::size_t i = from; i < all.size(); ++i)
    if (all[i].why == Show::pausing && all[i].text() == text) return &all[i];
  return nullptr;
}

std::vector<const Snapshot*> pauses_showing(const Headless& h, const std::string& text) {
  std::vector<const Snapshot*> out;
  for (const auto& s : h.snapshots())
    if (s.why == Show::pausing && s.text() == text) out.push_back(&s);
  return out;
}

std::vector<long long> window_from(long long first, long long last) {
  std::vector<long long> out;
  for (long long n = first; n <= last; ++n) out.push_back(n);
  while (out.size() < 23) out.push_back(0);
  return out;
}

// Rows 2 to 24 of a page: the rows in `marked` show their first `len`
// characters in the bar colours and the rest of the row in the text colours;
// every other row is in the text colours throughout.
void expect_highlight(const Snapshot& page, const std::vector<int>& marked) {
  for (int row = 2; row <= 24; ++row) {
    bool is_marked = std::find(marked.begin(), marked.end(), row) != marked.end();
    int len = static_cast<int>(page.line(row).size());
    for (int col = 1; col <= 80; ++col) {
      Colour want = is_marked && col <= len ? bar_colour : text_colour;
      ASSERT_EQ(page.colour(row, col), want) << "row " << row << " col " << col;
    }
  }
  for (int col = 1; col <= 80; ++col) ASSERT_EQ(page.colour(1, col), bar_colour) << col;
}

bool near(double a, double b) { return std::abs(a - b) < 1e-9; }

// ---- Find ----

TEST_F(FindTest, PromptOnTheWipedStatusRow) {
  std::string path = lines_file(30);
  for (const Viewer& v : both) {
    SCOPED_TRACE(v.name);
    Headless h;
    h.keys("f").line("Line 7");
    h.run(v.program, {path});
    const Snapshot* ask = h.find("Enter Search String :");
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->why, Show::waiting);
    // The status line is gone; the prompt in the bar colours, no "? ".
    EXPECT_EQ(ask->screen.text(1), "Enter Search String : " + std::string(58, ' '));
    for (int col = 1; col <= 80; ++col) ASSERT_EQ(ask->colour(1, col), bar_colour) << col;
    EXPECT_EQ(ask->screen.row(), 1);
    EXPECT_EQ(ask->screen.col(), 23);
    // The page under it stays until the scan clears the screen.
    EXPECT_EQ(ask->line(2), "Line 1");
    // What was typed is echoed after the prompt.
    const Snapshot typed = pages(h).at(pages(h).size() - 2);
    EXPECT_EQ(typed.line(1), "Enter Search String : Line 7");
  }
}

TEST_F(FindTest, MatchMovesTheWindow) {
  struct Case {
    const char* what;
    std::string typed;
    long long first, last;  // window
    int row;                // screen row of the found line
  };
  const std::vector<Case> cases = {
      {"line 5: first page", "line 5", 1, 23, 6},
      {"line 100: last row of the window", "LINE 100", 78, 100, 24},
      {"line 23: still the first page", "Line 23", 1, 23, 24},
      {"line 24: window ends there", "liNE 24", 2, 24, 24},
  };
  std::string path = lines_file(100);
  for (const Viewer& v : both) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(v.name) + " " + c.what);
      Headless h;
      h.keys("f").line(c.typed);
      h.run(v.program, {path});
      const auto keyed = key_pages(h);
      ASSERT_EQ(keyed.size(), 2u);
      const Snapshot& page = keyed.back();
      EXPECT_EQ(window_lines(page), window_from(c.first, c.last));
      expect_highlight(page, {c.row});
      // A match repaints at once: the working bar is the only pause, and no tone.
      EXPECT_TRUE(h.tones().empty());
      const auto all = h.snapshots();
      std::size_t ask = 0;
      while (all[ask].text().find("Enter Search String") == std::string::npos) ++ask;
      int paused = 0;
      for (std::size_t i = ask; i < all.size(); ++i) {
        if (all[i].why != Show::pausing) continue;
        ++paused;
        EXPECT_EQ(all[i].ticks(), 9);
        EXPECT_EQ(all[i].line(1), "  Working...");
      }
      EXPECT_EQ(paused, 1);
    }
  }
}

TEST_F(FindTest, EveryShownLineThatHoldsTheStringIsHighlighted) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 40; ++i) lines.push_back(i % 10 == 3 ? "a Needle at " + std::to_string(i) : numbered(i));
  lines[4] = "";                           // empty line: never highlighted
  lines[5] = std::string(120, '.') + "NEEDLE";  // match far right of the shown columns
  std::string path = file_of(lines);
  for (const Viewer& v : both) {
    SCOPED_TRACE(v.name);
    Headless h;
    h.keys("f").line("needle");
    h.run(v.program, {path});
    const Snapshot page = key_pages(h).back();
    EXPECT_EQ(page.line(4), "a Needle at 3");
    EXPECT_EQ(page.line(7), std::string(79, '.'));
    // Found in line 3 first; rows 4, 7, 14 and 24 hold the string.
    expect_highlight(page, {4, 7, 14, 24});
  }
}

TEST_F(FindTest, NotFoundThenNextShowsTheNotice) {
  std::string path = lines_file(100);
  for (const Viewer& v : both) {
    SCOPED_TRACE(v.name);
    Headless h;
    h.keep_frames();
    h.key(devio::key::page_down).key(devio::key::page_down);  // bottom line 69
    h.keys("f").line("zebra").keys("n").keys("N");
    h.run(v.program, {path});

    // Every line was examined; the last one is what the progress line showed.
    const auto shown = progress(h);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), "  Searching line 100 for ZEBRA.");

    const Snapshot* gone = pause_showing(h, not_found_screen);
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->ticks(), 36);
    for (int col = 1; col <= 80; ++col) ASSERT_EQ(gone->colour(2, col), text_colour);

    // The first page, nothing highlighted (no line holds the string).
    const auto keyed = key_pages(h);
    ASSERT_EQ(keyed.size(), 6u);
    EXPECT_EQ(window_lines(keyed[3]), window_from(1, 23));
    expect_highlight(keyed[3], {});

    // "n": Find found nothing, so the search is over and Next refuses.
    const auto notices = pauses_showing(h, next_first_screen);
    ASSERT_EQ(notices.size(), 2u);
    for (const Snapshot* n : notices) EXPECT_EQ(n->ticks(), 55);
    EXPECT_EQ(window_lines(keyed[4]), window_from(1, 23));
    EXPECT_EQ(window_lines(keyed[5]), window_from(1, 23));

    // The tones: 2 ticks after the 2-second pause, 4 ticks at the start of
    // each 3-second pause.
    ASSERT_EQ(h.tones().size(), 3u);
    for (const auto& t : h.tones()) EXPECT_EQ(t.hz, 200);
    EXPECT_TRUE(near(h.tones()[0].duration, 2 * tick));
    EXPECT_TRUE(near(h.tones()[0].start, gone->time + 36 * tick));
    for (int i = 0; i < 2; ++i) {
      EXPECT_TRUE(near(h.tones()[1 + i].duration, 4 * tick));
      EXPECT_TRUE(near(h.tones()[1 + i].start, notices[i]->time));
    }
  }
}

TEST_F(FindTest, NextAfterTheLastMatchWrapsPastLineOne) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 60; ++i) lines.push_back(numbered(i));
  lines[0] = "needle one";
  lines[49] = "the NeedLe again";
  std::string path = file_of(lines);
  for (const Viewer& v : both) {
    SCOPED_TRACE(v.name);
    Headless h;
    h.keys("f").line("NEEDLE").keys("nnn");
    h.run(v.program, {path});
    const auto keyed = key_pages(h);
    ASSERT_EQ(keyed.size(), 5u);

    // Find: line 1, first page.
    EXPECT_EQ(keyed[1].line(2), "needle one");
    EXPECT_EQ(keyed[1].line(24), "Line 23");
    expect_highlight(keyed[1], {2});

    // Next: line 50 on the last row; the progress line stays up for a second.
    const auto found = pauses_showing(h, "\n  Searching line 50 for NEEDLE.");
    ASSERT_EQ(found.size(), 2u);
    for (const Snapshot* f : found) EXPECT_EQ(f->ticks(), 18);
    EXPECT_EQ(keyed[2].line(2), "Line 28");
    EXPECT_EQ(keyed[2].line(24), "the NeedLe again");
    expect_highlight(keyed[2], {24});

    // Next again: nothing after line 50.
    const auto gone = pauses_showing(h, not_found_screen);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0]->ticks(), 36);
    EXPECT_EQ(keyed[3].line(2), "needle one");
    expect_highlight(keyed[3], {2});

    // Once more: the scan starts at line 2 and finds line 50, never line 1.
    EXPECT_EQ(keyed[4].line(24), "the NeedLe again");
    EXPECT_GT(found[1]->time, gone[0]->time);

    ASSERT_EQ(h.tones().size(), 1u);
    EXPECT_TRUE(near(h.tones()[0].start, gone[0]->time + 36 * tick));
    EXPECT_TRUE(near(h.tones()[0].duration, 2 * tick));
  }
}

TEST_F(FindTest, NextBeforeAnyFind) {
  std::string path = lines_file(60);
  for (const Viewer& v : both) {
    for (const char* key : {"n", "N"}) {
      SCOPED_TRACE(std::string(v.name) + " " + key);
      Headless h;
      h.key(devio::key::page_down).keys(key);
      h.run(v.program, {path});
      const Snapshot* notice = pause_showing(h, next_first_screen);
      ASSERT_NE(notice, nullptr);
      EXPECT_EQ(notice->ticks(), 55);
      ASSERT_EQ(h.tones().size(), 1u);
      EXPECT_EQ(h.tones()[0].hz, 200);
      EXPECT_TRUE(near(h.tones()[0].duration, 4 * tick));
      EXPECT_TRUE(near(h.tones()[0].start, notice->time));
      // The same view again.
      const auto keyed = key_pages(h);
      ASSERT_EQ(keyed.size(), 3u);
      EXPECT_EQ(keyed[2].screen.text(), keyed[1].screen.text());
      EXPECT_EQ(window_lines(keyed[2]), window_from(24, 46));
    }
  }
}

TEST_F(FindTest, EmptyAnswerStopsAtTheFirstLineWithText) {
  std::vector<std::string> lines = {"", "", "third", "fourth"};
  for (int i = 5; i <= 30; ++i) lines.push_back(numbered(i));
  std::string path = file_of(lines);
  for (const Viewer& v : both) {
    SCOPED_TRACE(v.name);
    Headless h;
    h.keep_frames();
    h.keys("f").line("").keys("n");
    h.run(v.program, {path});
    EXPECT_EQ(progress(h).back(), "  Searching line 3 for .");
    EXPECT_EQ(pause_showing(h, not_found_screen), nullptr);
    const auto keyed = key_pages(h);
    ASSERT_EQ(keyed.size(), 3u);
    EXPECT_EQ(keyed[1].line(4), "third");
    expect_highlight(keyed[1], {});
    // The empty search string is no search: "n" shows the notice.
    EXPECT_NE(pause_showing(h, next_first_screen), nullptr);
  }
}

TEST_F(FindTest, EscAtThePromptErasesTheTyping) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 30; ++i) lines.push_back(numbered(i));
  lines[11] = "a needle";
  std::string path = file_of(lines);
  struct Case {
    const char* what;
    std::string after_esc;
    int found_row;  // 0: the empty search, nothing highlighted
  };
  const std::vector<Case> cases = {{"then typing", "needle", 13}, {"then Enter", "", 0}};
  for (const Viewer& v : both) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(v.name) + " " + c.what);
      Headless h;
      h.keys("f").keys("xyz").key(devio::key::esc).line(c.after_esc).keys("n");
      h.run(v.program, {path});
      // After Esc the row holds the prompt alone again.
      const auto waits = pages(h);
      bool typed = false, erased = false;
      for (const auto& s : waits) {
        if (s.line(1) == "Enter Search String : xyz") typed = true;
        if (typed && s.line(1) == "Enter Search String :") erased = true;
      }
      EXPECT_TRUE(erased);
      const auto keyed = key_pages(h);
      ASSERT_GE(keyed.size(), 2u);
      EXPECT_EQ(window_lines(keyed[1])[0], 1);
      if (c.found_row > 0) {
        // Found; the "n" then runs Next, which finds no second one.
        expect_highlight(keyed[1], {c.found_row});
        EXPECT_EQ(pause_showing(h, next_first_screen), nullptr);
        EXPECT_NE(pause_showing(h, not_found_screen), nullptr);
      } else {
        expect_highlight(keyed[1], {});
        EXPECT_NE(pause_showing(h, next_first_screen), nullptr);
        EXPECT_EQ(pause_showing(h, not_found_screen), nullptr);
      }
    }
  }
}

TEST_F(FindTest, AccentedLettersMatchThroughTheUpperCaseTable) {
  struct Case {
    const char* what;
    std::string in_file, typed;
    bool found;
  };
  const std::vector<Case> cases = {
      {"a umlaut found by A umlaut", "B\x84r", "B\x8eR", true},
      {"A umlaut found by a umlaut", "B\x8er", "b\x84r", true},
      {"o umlaut", "sch\x94n", "SCH\x99N", true},
      {"e acute", "caf\x82", "CAF\x90", true},
      {"c cedilla", "gar\x87on", "GAR\x80ON", true},
      {"a grave is not in the table", "voil\x85", "VOIL\xb7", false},
  };
  for (const Viewer& v : both) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(v.name) + " " + c.what);
      std::string path = file_of({"first", "second", "x " + c.in_file + " y", "last"});
      Headless h;
      h.keys("f").line(c.typed);
      h.run(v.program, {path});
      const Snapshot page = key_pages(h).back();
      EXPECT_EQ(page.line(4), "x " + c.in_file + " y");
      if (c.found) {
        expect_highlight(page, {4});
        EXPECT_EQ(pause_showing(h, not_found_screen), nullptr);
      } else {
        expect_highlight(page, {});
        EXPECT_NE(pause_showing(h, not_found_screen), nullptr);
      }
    }
  }
}

TEST_F(FindTest, EmptyFileIsNotFound) {
  std::string path = write("empty.txt", "");
  for (const Viewer& v : both) {
    SCOPED_TRACE(v.name);
    Headless h;
    h.keep_frames();
    h.keys("f").line("a");
    h.run(v.program, {path});
    EXPECT_TRUE(progress(h).empty());
    const Snapshot* gone = pause_showing(h, not_found_screen);
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->ticks(), 36);
    ASSERT_EQ(h.tones().size(), 1u);
  }
}

// ---- the progress line ----

TEST_F(FindTest, FirstProgressLineShowsTheStringAsTyped) {
  for (const Viewer& v : both) {
    SCOPED_TRACE(v.name);
    {
      // Found in line 1: the only progress line written.
      Headless h;
    h.keep_frames();
      h.keys("f").line("aBc");
      h.run(v.program, {file_of({"xabcx", "abc"})});
      EXPECT_EQ(progress(h), std::vector<std::string>{"  Searching line 1 for aBc."});
    }
    {
      // One line, not found.
      Headless h;
    h.keep_frames();
      h.keys("f").line("aBc");
      h.run(v.program, {file_of({"nothing"})});
      EXPECT_EQ(progress(h), std::vector<std::string>{"  Searching line 1 for aBc."});
    }
    {
      // Found in line 2: the second progress line is upper case.
      Headless h;
    h.keep_frames();
      h.keys("f").line("aBc");
      h.run(v.program, {file_of({"nothing", "ABC"})});
      EXPECT_EQ(progress(h).back(), "  Searching line 2 for ABC.");
    }
  }
}

TEST_F(FindTest, ProgressLineIsExactWheneverAFrameShowsIt) {
  const long long count = 10000;
  std::vector<std::string> lines;
  for (long long i = 1; i <= count; ++i) lines.push_back(numbered(i));
  lines[count - 1] = "the end";
  std::string path = file_of(lines);
  for (const Viewer& v : both) {
    SCOPED_TRACE(v.name);
    Headless h;
    h.keep_frames();
    h.keys("f").line("The End");
    h.run(v.program, {path});
    const auto shown = progress(h);
    // Shown more than once on the way, each time a whole and true line.
    ASSERT_GE(shown.size(), 2u);
    long long before = 0;
    for (const auto& row : shown) {
      const std::string head = "  Searching line ";
      ASSERT_EQ(row.rfind(head, 0), 0u) << row;
      std::size_t used = 0;
      long long n = std::stoll(row.substr(head.size()), &used);
      EXPECT_GT(n, before);
      before = n;
      EXPECT_EQ(row, head + std::to_string(n) + (n == 1 ? " for The End." : " for THE END."));
    }
    EXPECT_EQ(shown.back(), "  Searching line 10000 for THE END.");
    // Row 1 stays empty while the progress line is up.
    for (const auto& f : h.frames(Show::update)) {
      if (f.line(2).rfind("  Searching line", 0) == 0) {
        EXPECT_EQ(f.screen.text(1), std::string(80, ' '));
      }
    }
    EXPECT_EQ(key_pages(h).back().line(24), "the end");
  }
}

TEST_F(FindTest, LongSearchStringOnRowTwo) {
  struct Case {
    const char* what;
    std::size_t length;
  };
  // "  Searching line 2 " leaves 61 columns for "for ", the string and ".".
  const std::vector<Case> cases = {{"fits exactly", 56}, {"one too many", 57}, {"longer than a row", 85}};
  for (const Viewer& v : both) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(v.name) + " " + c.what);
      std::string needle;
      for (std::size_t i = 0; i < c.length; ++i) needle += static_cast<char>('A' + i % 26);
      std::string path = file_of({needle, "--" + needle + "--", "last"});
      Headless h;
      h.keys("f").line(needle).keys("n");
      h.run(v.program, {path});
      const std::string item = "for " + needle + ".";
      std::string want;
      if (c.length == 56) {
        want = "\n  Searching line 2 " + item;
      } else if (c.length == 57) {
        want = "\n  Searching line 2\n" + item;
      } else {
        want = "\n  Searching line 2 " + item.substr(0, 61) + "\n" + item.substr(61);
      }
      const Snapshot* shown = pause_showing(h, want);
      ASSERT_NE(shown, nullptr);
      EXPECT_EQ(shown->ticks(), 18);
    }
  }
}

// ---- the file is read again ----

TEST_F(FindTest, TheScanReadsTheFileNotTheTable) {
  std::string path = file_of({"one", "two", "three", "four"});
  for (const Viewer& v : both) {
    SCOPED_TRACE(v.name);
    // Same length, other text: QXS's table still holds the old lines.
    struct Rewrite : Headless {
      std::string file;
      bool done = false;
      bool next_key(std::string& key, double timeout) override {
        if (!done) {
          done = true;
          std::ofstream(file, std::ios::binary) << "one\r\ntwo\r\nfive\r\nfour\r\n";
        }
        return Headless::next_key(key, timeout);
      }
    } h;
    h.file = path;
    h.keys("f").line("five");
    h.run(v.program, {path});
    EXPECT_EQ(pause_showing(h, not_found_screen), nullptr);
    std::ofstream(path, std::ios::binary) << "one\r\ntwo\r\nthree\r\nfour\r\n";
  }
}

TEST_F(FindTest, ShortenedFileEndsThroughTheErrorExit) {
  std::string path = lines_file(10);
  for (const Viewer& v : both) {
    SCOPED_TRACE(v.name);
    lines_file(10);
    Headless h;
    h.keep_frames().at_first_key([&] { fs::resize_file(path, 4); });  // "Line": one line left
    h.keys("f").line("zebra");
    h.run(v.program, {path});
    // The progress line of the line that could not be read is painted
    // before the exit takes over.
    EXPECT_EQ(progress(h).back(), "  Searching line 2 for ZEBRA.");
    if (v.is_qxs) {
      EXPECT_EQ(h.last().line(1), "This file was too big to read into memory.  Please use QXB.EXE to view");
    } else {
      EXPECT_EQ(h.last().text(), "\nCan't find the file specified...");
    }
    EXPECT_EQ(pause_showing(h, not_found_screen), nullptr);
  }
}

// ---- the state record after each event ----

struct Start {
  const char* search;
  bool found;
  long long search_line;
  long long bottom;
};

enum class Event { find, next, next_key_without_search };

// Runs one handler on a fresh state over `path` (100 lines), after the
// counting pass, and returns the state it leaves.
viewer::ViewerState run_handler(const viewer::ViewerProgram* which, const std::string& path, const Start& start,
                                Event event, const std::string& typed) {
  viewer::ViewerState s(*which);
  Headless h;
  if (event == Event::find) h.line(typed);
  h.run([&] {
    s.file_name = path;
    devio::open_input(path, 1);
    viewer::count_lines(s);
    devio::close_all();
    s.line_count = s.lines_read;
    s.search_string = start.search;
    s.found = start.found;
    s.search_line = start.search_line;
    s.bottom_line = start.bottom;
    switch (event) {
      case Event::find: viewer::find_string(s); break;
      case Event::next: viewer::find_next(s); break;
      case Event::next_key_without_search: viewer::handle_key(s, "n"); break;
    }
  });
  return s;
}

TEST_F(FindTest, StateAfterEachEvent) {
  struct Case {
    const char* what;
    Start start;
    Event event;
    std::string typed;
    Start want;
  };
  const std::vector<Case> cases = {
      {"Find finds line 5", {"", false, 0, 60}, Event::find, "line 5", {"LINE 5", true, 5, 23}},
      {"Find finds line 60", {"", false, 0, 23}, Event::find, "lInE 60", {"LINE 60", true, 60, 60}},
      {"Find finds nothing", {"LINE 5", true, 5, 80}, Event::find, "zebra", {"ZEBRA", false, 101, 23}},
      {"Find of nothing typed", {"OLD", true, 9, 50}, Event::find, "", {"", true, 1, 23}},
      {"Next finds a later line", {"LINE 7", true, 7, 23}, Event::next, "", {"LINE 7", true, 70, 70}},
      {"Next finds nothing", {"LINE 99", true, 99, 99}, Event::next, "", {"LINE 99", true, 1, 23}},
      {"Next after wrapping skips line 1", {"LINE", true, 1, 23}, Event::next, "", {"LINE", true, 2, 23}},
      {"Next while nothing was found", {"ZEBRA", false, 101, 40}, Event::next, "", {"", false, 101, 40}},
      {"n without a search string", {"", true, 12, 40}, Event::next_key_without_search, "", {"", true, 12, 40}},
  };
  std::string path = lines_file(100);
  for (const Viewer& v : both) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(v.name) + " " + c.what);
      viewer::ViewerState s = run_handler(v.description, path, c.start, c.event, c.typed);
      EXPECT_EQ(s.search_string, c.want.search);
      EXPECT_EQ(s.found, c.want.found);
      EXPECT_EQ(s.search_line, c.want.search_line);
      EXPECT_EQ(s.bottom_line, c.want.bottom);
    }
  }
}

// The first line that holds the string once both are upper-cased, by the
// plainest means; 0 when none does.
long long first_holding(const std::vector<std::string>& lines, const std::string& search) {
  auto up = [](std::string t) {
    const std::vector<std::pair<int, int>> accented = {{132, 142}, {148, 153}, {129, 154}, {130, 144},
                                                       {164, 165}, {134, 143}, {135, 128}};
    for (char& ch : t) {
      int c = static_cast<unsigned char>(ch);
      if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
      for (auto [low, high] : accented)
        if (c == low) c = high;
      ch = static_cast<char>(c);
    }
    return t;
  };
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (!lines[i].empty() && up(lines[i]).find(up(search)) != std::string::npos) return static_cast<long long>(i) + 1;
  return 0;
}

TEST_F(FindTest, FindsTheFirstLineThatHoldsTheString) {
  const std::vector<std::string> lines = {
      "The quick brown fox",  "jumps over the lazy dog", "",
      "tab\there, comma, 3.14", "Z\x84hne und \x8e",       "\xff\xfe odd bytes \x01",
      "zzz ZZZ zZz",          "QUICK BROWN FOX",         "x.y.z", "LAST line",
  };
  const std::vector<std::string> searches = {
      "fox", "FOX", "Lazy", "e", " ", "3.14", "\t", "z\x8eh", "\xff\xfe", "\x01", "zZZ Z", "quick brown fox",
      "x.y", "line", "t line", "dog!", "q", "0", "\xff", "\x84",
  };
  std::string path = file_of(lines);
  for (const Viewer& v : both) {
    for (const std::string& search : searches) {
      SCOPED_TRACE(std::string(v.name) + " [" + search + "]");
      long long want = first_holding(lines, search);
      viewer::ViewerState s = run_handler(v.description, path, {"", false, 0, 23}, Event::find, search);
      EXPECT_EQ(s.found, want != 0);
      EXPECT_EQ(s.search_line, want != 0 ? want : static_cast<long long>(lines.size()) + 1);
    }
  }
}

TEST_F(FindTest, FindsTheStringAnywhereInLinesOfEveryLength) {
  const std::string search = "zEbRa";
  for (const Viewer& v : both) {
    for (std::size_t length : {5u, 6u, 15u, 16u, 17u, 20u, 21u, 31u, 32u, 33u, 47u, 48u, 49u, 64u, 100u}) {
      for (std::size_t at : {std::size_t{0}, (length - 5) / 2, length - 5}) {
        SCOPED_TRACE(std::string(v.name) + " length " + std::to_string(length) + " at " + std::to_string(at));
        std::string hit(length, '.');
        hit.replace(at, 5, "ZeBrA");
        // Near misses first: the rare bytes at other distances, the string cut
        // short by the end of the line.
        std::string cut = std::string(length - 4, '.') + "zebr";
        std::string apart = std::string("z").append(length, '.').append("ebra");
        std::string reversed = "arbez" + std::string(length, '.');
        std::string path = file_of({cut, apart, reversed, hit});
        viewer::ViewerState s = run_handler(v.description, path, {"", false, 0, 23}, Event::find, search);
        EXPECT_TRUE(s.found);
        EXPECT_EQ(s.search_line, 4);
      }
    }
  }
}

// Random lines and strings, accented letters and their upper-case forms
// among them: Find finds the first line the plain rule finds and Next the
// one after it, in files of a few lines and in files that fill several
// reads of the file.
TEST_F(FindTest, FindAndNextAgreeWithThePlainRuleOnRandomLines) {
  const std::string alphabet = std::string("abeqxzABEQXZ  .,1") + "\x84\x8e\x94\x99\x81\x9a\x82\x90\xa4\xa5\x86\x8f\x87\x80\x85\xb7";
  std::mt19937 rng(5);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  for (int round = 0; round < 60; ++round) {
    const bool big = round % 10 == 9;
    std::vector<std::string> lines(big ? 6000 : 20 + pick(150));
    for (auto& line : lines) {
      std::size_t length = pick(8) == 0 ? pick(400) : pick(40);
      for (std::size_t i = 0; i < length; ++i) line += alphabet[pick(alphabet.size())];
    }
    std::string search;
    if (pick(2) == 0) {
      // A piece of some line, its letters' case changed at random.
      const std::string& from = lines[pick(lines.size())];
      std::size_t at = from.empty() ? 0 : pick(from.size());
      search = from.substr(at, 1 + pick(5));
      const std::string lower = "abeqxz\x84\x94\x81\x82\xa4\x86\x87", upper = "ABEQXZ\x8e\x99\x9a\x90\xa5\x8f\x80";
      for (char& c : search) {
        std::size_t l = lower.find(c), u = upper.find(c);
        if (pick(2) == 0 && l != std::string::npos) c = upper[l];
        else if (pick(2) == 0 && u != std::string::npos) c = lower[u];
      }
    }
    if (search.empty())
      for (std::size_t i = 1 + pick(3); i > 0; --i) search += alphabet[pick(alphabet.size())];
    const std::string path = file_of(lines);
    const long long first = first_holding(lines, search);
    long long second = 0;
    if (first != 0) {
      std::vector<std::string> rest(lines.begin() + first, lines.end());
      long long after = first_holding(rest, search);
      second = after != 0 ? first + after : 0;
    }
    for (const Viewer& v : both) {
      SCOPED_TRACE(std::string(v.name) + " round " + std::to_string(round) + " [" + search + "]");
      viewer::ViewerState s = run_handler(v.description, path, {"", false, 0, 23}, Event::find, search);
      EXPECT_EQ(s.found, first != 0);
      EXPECT_EQ(s.search_line, first != 0 ? first : static_cast<long long>(lines.size()) + 1);
      if (first == 0) continue;
      const std::string upper = s.search_string;
      s = run_handler(v.description, path, {upper.c_str(), true, first, 23}, Event::next, "");
      EXPECT_EQ(s.search_line, second != 0 ? second : 1);
    }
  }
}

}  // namespace
