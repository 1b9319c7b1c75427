// QXB starts every pass at the nearest place it noted while counting, not
// at the first line: what a page, Next or Print shows must be what a reading
// from the first line shows, on both sides of a place and exactly on one,
// and once the file has changed since it was counted.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "devio/headless/headless.h"
#include "devio/screen.h"
#include "tests/viewer_support.h"
#include "viewer/qxb/rereading.h"
#include "viewer/viewer.h"

namespace {

using namespace viewer_testing;

namespace fs = std::filesystem;
using devio::Headless;
using devio::Show;
using Snapshot = Headless::Snapshot;
using viewer::place_spacing;

constexpr long long S = place_spacing;
const std::string cant_find = "\nCan't find the file specified...";

// What rows 2 to 24 hold when the window ends at `bottom` of `count` lines.
std::vector<long long> window_at(long long bottom, long long count) {
  std::vector<long long> out;
  const long long first = bottom < 23 ? 1 : bottom - 22;
  for (long long n = first; n < first + 23; ++n) out.push_back(n <= count ? n : 0);
  return out;
}

std::vector<Snapshot> pages(const Headless& h) {
  std::vector<Snapshot> out;
  for (const auto& s : h.snapshots(Show::waiting))
    if (s.line(1).rfind(status_start, 0) == 0) out.push_back(s);
  return out;
}

// The line ends a file mixes: each rule's own, so that a place may follow
// any of them.
struct Rule {
  const char* name;
  bool lf;                             // DEVIO_LINE_END=lf
  std::vector<std::string> ends;       // line n ends with ends[n % size]
  std::string inside;                  // a byte that ends no line, in some lines
};
const Rule dos{"CR LF, CR", false, {"\r\n", "\r", "\r\n"}, "\n"};
const Rule linux_lf{"LF, CR LF, CR", true, {"\n", "\r\n", "\n", "\r"}, "\t"};

// Line n of the test files: "Line n", every seventh with a byte after it
// that ends no line, and `marked` lines with " MARK" after that.
std::string line_text(long long n, const Rule& rule, const std::vector<long long>& marked = {}) {
  std::string s = numbered(n);
  if (n % 7 == 0) s += rule.inside + "x";
  for (long long m : marked)
    if (m == n) s += " MARK";
  return s;
}

std::string file_bytes(long long count, const Rule& rule, const std::vector<long long>& marked = {}) {
  std::string bytes;
  for (long long n = 1; n <= count; ++n)
    bytes += line_text(n, rule, marked) + rule.ends[static_cast<std::size_t>(n) % rule.ends.size()];
  return bytes;
}

class PlacesTest : public ViewerFiles {
 protected:
  void TearDown() override {
    unsetenv("DEVIO_LINE_END");
    unsetenv("DEVIO_PRINTER");
  }
  static void use(const Rule& rule) {
    if (rule.lf) setenv("DEVIO_LINE_END", "lf", 1);
    else unsetenv("DEVIO_LINE_END");
  }
};

// Find the line `bottom`, then PgDn from its page: a page 23 lines on,
// then Up, then End.
void find_then_move(Headless& h, long long bottom) {
  h.keys("f").line("line " + std::to_string(bottom));
  h.key(devio::key::page_down).key(devio::key::up).key(devio::key::end);
}

void expect_moved_pages(const Headless& h, long long bottom, long long count) {
  const auto shown = pages(h);
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(window_lines(shown[1]), window_at(bottom, count));
  EXPECT_EQ(window_lines(shown[2]), window_at(std::min(bottom + 23, count), count));
  EXPECT_EQ(window_lines(shown[3]), window_at(std::min(bottom + 23, count) - 1, count));
  EXPECT_EQ(window_lines(shown[4]), window_at(count, count));
}

// Find goes to the line from the first line on; the repaint of its page
// then starts at the nearest place.
TEST_F(PlacesTest, PagesOnBothSidesOfAPlaceAndOnOne) {
  const long long count = 3 * S + 40;
  const std::vector<long long> bottoms = {S - 1, S, S + 1, S + 22, S + 23, S + 24, 2 * S, 2 * S + 1, 3 * S + 39};
  for (const Rule& rule : {dos, linux_lf}) {
    use(rule);
    const std::string path = write("places.txt", file_bytes(count, rule));
    for (long long bottom : bottoms) {
      SCOPED_TRACE(std::string(rule.name) + ", bottom line " + std::to_string(bottom));
      Headless h;
      find_then_move(h, bottom);
      h.run(viewer::qxb, {path});
      expect_moved_pages(h, bottom, count);
    }
  }
}

// Next reads past the lines up to the last hit from the nearest place.
TEST_F(PlacesTest, NextFromHitsAroundAPlace) {
  const long long count = 2 * S + 30;
  const std::vector<long long> marked = {S - 1, S, S + 1, 2 * S + 1};
  for (const Rule& rule : {dos, linux_lf}) {
    SCOPED_TRACE(rule.name);
    use(rule);
    const std::string path = write("marks.txt", file_bytes(count, rule, marked));
    Headless h;
    h.keys("f").line("mark").keys("nnnnn");
    h.run(viewer::qxb, {path});
    const auto shown = pages(h);
    // The first page, then one for each hit, the first page after
    // "Not found!", and the hit after line 1 once more.
    ASSERT_EQ(shown.size(), 7u);
    for (std::size_t i = 0; i < marked.size(); ++i) {
      EXPECT_EQ(window_lines(shown[1 + i]), window_at(marked[i], count)) << i;
      EXPECT_EQ(shown[1 + i].line(24), line_text(marked[i], rule, marked).substr(0, 79));
    }
    ASSERT_NE(h.find("  Not found!"), nullptr);
    EXPECT_EQ(window_lines(shown[5]), window_at(23, count));
    EXPECT_EQ(window_lines(shown[6]), window_at(S - 1, count));
  }
}

// Print's pass to its first line starts at the nearest place too.
TEST_F(PlacesTest, PrintScreenOnlyPastAPlace) {
  const long long count = 2 * S + 30;
  const Rule crlf{"CR LF", false, {"\r\n"}, ""};
  const std::string path = write("print.txt", file_bytes(count, crlf));
  const fs::path out = dir_ / "printer.out";
  setenv("DEVIO_PRINTER", out.c_str(), 1);
  Headless h;
  const long long bottom = S + 40;  // prints lines S + 16 to S + 40
  h.keys("f").line("line " + std::to_string(bottom)).keys("p").line("s").line("80");
  h.run(viewer::qxb, {path});
  std::string want;
  for (long long n = bottom - 24; n <= bottom; ++n) want += line_text(n, crlf) + "\r\n";
  want += "\f\r\n";
  EXPECT_EQ(testing_support::read_bytes(out.string()), want);
}

// The file of `count` lines (`bytes`, the DOS rule) with its lines moved,
// at the same size: lines 1 to 3 joined into one, blanks for their line
// ends, and the last line cut into three, so that the line count stays.
// Line n is then line n + 2 of the old file up to the last three, and a
// line that starts at a place of the old file has another number in the
// new one.
std::string moved_lines(const std::string& bytes, long long count) {
  std::string moved = bytes;
  EXPECT_EQ(moved.substr(0, 15), "Line 1\rLine 2\r\n");
  moved.replace(6, 1, " ");
  moved.replace(13, 2, "  ");
  const std::string last = numbered(count) + "\r\n";
  EXPECT_EQ(moved.substr(moved.size() - last.size()), last);
  EXPECT_EQ(last, "Line 131112\r\n");
  moved.replace(moved.size() - last.size(), last.size(), "Line\r13\r112\r\n");
  return moved;
}

// What rows 2 to 24 show of the moved file when the window ends at its line
// `bottom`.
std::vector<long long> moved_window_at(long long bottom, long long count) {
  std::vector<long long> out;
  for (long long n : window_at(bottom, count)) out.push_back(n <= count - 3 ? n + 2 : 0);
  return out;
}

// The file changes after the counting pass, before the first key: each
// page then shows what reading the file from its first line shows.
TEST_F(PlacesTest, FileChangedBetweenKeys) {
  const long long count = 2 * S + 40;
  const std::string bytes = file_bytes(count, dos);
  const std::string moved = moved_lines(bytes, count);
  ASSERT_EQ(moved.size(), bytes.size());
  const auto moved_window = [](long long bottom) { return moved_window_at(bottom, count); };

  struct Case {
    const char* what;
    std::function<void(const std::string&)> change;
    std::vector<long long> end, up;  // empty: the open-failure exit
  };
  const std::vector<Case> cases = {
      {"appended to",
       [](const std::string& path) {
         std::string more;
         for (long long n = count + 1; n <= count + 100; ++n) more += numbered(n) + "\r\n";
         testing_support::write_bytes(path, testing_support::read_bytes(path) + more);
       },
       window_at(count, count), window_at(count - 1, count)},
      {"cut within the last page", [&](const std::string& path) { fs::resize_file(path, bytes.size() - 100); }, {}, {}},
      {"cut before the first place", [&](const std::string& path) { fs::resize_file(path, 1000); }, {}, {}},
      {"replaced by a file of the same size",
       [&](const std::string& path) {
         const std::string other = path + ".new";
         testing_support::write_bytes(other, moved);
         fs::rename(other, path);
       },
       moved_window(count), moved_window(count - 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = write("changing.txt", bytes);
    Headless h;
    h.at_first_key([&] { c.change(path); });
    h.key(devio::key::end).key(devio::key::up);
    const int status = h.run(viewer::qxb, {path});
    if (c.end.empty()) {
      EXPECT_EQ(status, 1);
      EXPECT_EQ(h.last().text(), cant_find);
      continue;
    }
    const auto shown = pages(h);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(window_lines(shown[1]), c.end);
    EXPECT_EQ(window_lines(shown[2]), c.up);
  }
}

// Waits until a file changed now has another inode change time than
// `path` has: the clock the kernel stamps by moves in steps.
void wait_past_change_time(const std::string& path) {
  struct stat was {};
  ASSERT_EQ(::stat(path.c_str(), &was), 0);
  const std::string probe = path + ".probe";
  testing_support::write_bytes(probe, "");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    ASSERT_EQ(::chmod(probe.c_str(), 0600), 0);
    struct stat now {};
    ASSERT_EQ(::stat(probe.c_str(), &now), 0);
    if (now.st_ctim.tv_sec != was.st_ctim.tv_sec || now.st_ctim.tv_nsec != was.st_ctim.tv_nsec) break;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::unlink(probe.c_str());
}

// The file is rewritten while QXB shows a page far in, at the same size
// and with its modification time put back, as `touch -r` does: what was
// read from a place no longer reads from there. End and Find then show
// what a reading from the first line shows.
TEST_F(PlacesTest, FileRewrittenWithItsTimesPutBack) {
  const long long count = 2 * S + 40;
  const std::string bytes = file_bytes(count, dos);
  const std::string moved = moved_lines(bytes, count);
  ASSERT_EQ(moved.size(), bytes.size());
  struct Case {
    const char* what;
    std::function<void(const std::string&)> rewrite;
  };
  const std::vector<Case> cases = {
      {"written over in place",
       [&](const std::string& path) {
         const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
         ASSERT_GE(fd, 0);
         EXPECT_EQ(::pwrite(fd, moved.data(), moved.size(), 0), static_cast<ssize_t>(moved.size()));
         ::close(fd);
       }},
      // Where the file system gives the new file the old one's inode, only
      // the change time tells them apart.
      {"removed and made again",
       [&](const std::string& path) {
         ASSERT_EQ(::unlink(path.c_str()), 0);
         testing_support::write_bytes(path, moved);
       }},
  };
  const long long found = S + 40;  // "Line S + 40" is line S + 38 once moved
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = write("rewritten.txt", bytes);
    struct stat was {};
    ASSERT_EQ(::stat(path.c_str(), &was), 0);
    Headless h;
    bool changed = false;
    h.keep_frames([&] {
      if (changed || window_lines(h.frames().back()) != window_at(count, count)) return;
      changed = true;
      wait_past_change_time(path);
      c.rewrite(path);
      const timespec times[2] = {was.st_atim, was.st_mtim};
      ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
      struct stat now {};
      ASSERT_EQ(::stat(path.c_str(), &now), 0);
      EXPECT_EQ(now.st_size, was.st_size);
      EXPECT_EQ(now.st_mtim.tv_sec, was.st_mtim.tv_sec);
      EXPECT_EQ(now.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
    });
    h.key(devio::key::end).key(devio::key::up).keys("f").line("line " + std::to_string(found));
    ASSERT_EQ(h.run(viewer::qxb, {path}), 0) << h.last().text();
    ASSERT_TRUE(changed);
    const auto shown = pages(h);
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(window_lines(shown[1]), window_at(count, count)) << "End, before the change";
    EXPECT_EQ(window_lines(shown[2]), moved_window_at(count - 1, count)) << "Up";
    EXPECT_EQ(window_lines(shown[3]), moved_window_at(found - 2, count)) << "Find";
    EXPECT_EQ(shown[3].line(24), line_text(found, dos));
  }
}

// The file changes while it is being counted, once the first lines counted
// are shown: the places noted on it are dropped, and a page past a place,
// and End, show what reading the file as it now is from its first line
// shows of the lines counted. Appended to or cut past a place, the file
// still has its lines where the places say; rewritten, it has not.
TEST_F(PlacesTest, FileChangedWhileCounted) {
  const long long count = 2 * S + 40;
  const std::string bytes = file_bytes(count, dos);
  // Line 1 split in two at its blank: the same size, one line more, and
  // line n + 1 then reads "Line n" from line 3 on; a place noted before
  // the change starts another line than its number says.
  std::string split = bytes;
  ASSERT_EQ(split.substr(0, 7), "Line 1\r");
  split[4] = '\r';
  const std::string counting = "  Determining number of lines in file :";

  struct Case {
    const char* what;
    std::function<void(const std::string&)> change;
    long long counted;  // the lines the viewer counted, and shows
    long long shift;    // line n reads "Line n - shift" (past the first lines)
  };
  const std::vector<Case> cases = {
      {"appended to",
       [](const std::string& path) {
         std::ofstream out(path, std::ios::binary | std::ios::app);
         for (long long n = count + 1; n <= count + 100; ++n) out << numbered(n) << "\r\n";
       },
       count + 100, 0},
      {"cut past the first place",
       [](const std::string& path) { fs::resize_file(path, file_bytes(S + 500, dos).size()); }, S + 500, 0},
      // Line 1 was counted before it was split: the count is the old one.
      {"rewritten in place, its size kept",
       [&](const std::string& path) {
         const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
         ASSERT_GE(fd, 0);
         EXPECT_EQ(::pwrite(fd, "\r", 1, 4), 1);
         ::close(fd);
       },
       count, 1},
      {"replaced by another file of its name",
       [&](const std::string& path) {
         testing_support::write_bytes(path + ".new", split);
         fs::rename(path + ".new", path);
       },
       count, 1},
  };
  const auto lines_of = [](std::vector<long long> window, long long shift) {
    for (long long& n : window)
      if (n > 2) n -= shift;
    return window;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = write("counting.txt", bytes);
    // Long unchanged: a change of the same size tells by its time.
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
    Headless h;
    long long changed_at = 0;  // the lines shown counted when the file changed
    h.keep_frames([&] {
      const std::string top = h.frames().back().line(1);
      if (changed_at > 0 || top.rfind(counting, 0) != 0) return;
      changed_at = std::stoll(top.substr(counting.size()));
      if (changed_at > 0) c.change(path);
    });
    const long long bottom = S + 23 + c.shift;  // the line that reads "Line S + 23"
    find_then_move(h, bottom - c.shift);
    ASSERT_EQ(h.run(viewer::qxb, {path}), 0) << h.last().text();
    ASSERT_GT(changed_at, 0);
    EXPECT_LT(changed_at, c.counted);
    const auto shown = pages(h);
    ASSERT_EQ(shown.size(), 5u);
    const long long down = std::min(bottom + 23, c.counted);
    EXPECT_EQ(window_lines(shown[1]), lines_of(window_at(bottom, c.counted), c.shift));
    EXPECT_EQ(window_lines(shown[2]), lines_of(window_at(down, c.counted), c.shift));
    EXPECT_EQ(window_lines(shown[3]), lines_of(window_at(down - 1, c.counted), c.shift));
    EXPECT_EQ(window_lines(shown[4]), lines_of(window_at(c.counted, c.counted), c.shift));
  }
}

// A Ctrl-Z ends the data: nothing after it is counted or shown, also when
// it stands where a place is noted.
TEST_F(PlacesTest, CtrlZInTheMiddleOfTheFile) {
  struct Case {
    const char* what;
    std::string bytes;
    long long count;
    std::string last;  // the last line
  };
  const std::string after = "\x1a" + file_bytes(S, dos);
  const std::vector<Case> cases = {
      {"at the start of the line after a place's", file_bytes(S, dos) + after, S, line_text(S, dos)},
      {"in a line past a place", file_bytes(2 * S + 2, dos) + numbered(2 * S + 3) + " and" + after, 2 * S + 3,
       numbered(2 * S + 3) + " and"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = write("ctrlz.txt", c.bytes);
    Headless h;
    // End, Up, then Find the last line and Next past it.
    h.key(devio::key::end).key(devio::key::up).keys("f").line("line " + std::to_string(c.count)).keys("n");
    h.run(viewer::qxb, {path});
    const auto shown = pages(h);
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(window_lines(shown[1]), window_at(c.count, c.count));
    EXPECT_EQ(window_lines(shown[2]), window_at(c.count - 1, c.count));
    EXPECT_EQ(window_lines(shown[3]), window_at(c.count, c.count));
    EXPECT_EQ(shown[3].line(24), c.last);
    ASSERT_NE(h.find("  Not found!"), nullptr);
    EXPECT_EQ(window_lines(shown[4]), window_at(23, c.count));
  }
}

// Exactly one place's worth of lines: the place noted is the end of the
// file, with or without a last line end.
TEST_F(PlacesTest, FileOfExactlyOnePlacesLines) {
  const std::string unended = file_bytes(S - 1, dos) + line_text(S, dos);
  for (const std::string& b : {file_bytes(S, dos), unended}) {
    SCOPED_TRACE(b.size());
    const std::string path = write("exact.txt", b);
    Headless h;
    h.key(devio::key::end).key(devio::key::down).keys("f").line("line " + std::to_string(S)).keys("n");
    h.run(viewer::qxb, {path});
    const auto shown = pages(h);
    ASSERT_EQ(shown.size(), 5u);
    for (std::size_t i : {1u, 2u, 3u}) EXPECT_EQ(window_lines(shown[i]), window_at(S, S)) << i;
    ASSERT_NE(h.find("  Not found!"), nullptr);
    EXPECT_EQ(window_lines(shown[4]), window_at(23, S));
  }
}

// Input that cannot be read twice, here a FIFO, is read again from the
// copy kept of it, and a pass starts at the nearest place there too.
class CopiedPlacesTest : public PlacesTest {
 protected:
  void SetUp() override {
    setenv("TMPDIR", copies_.path.c_str(), 1);
    ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
  }
  void TearDown() override {
    if (writer_.joinable()) writer_.join();
    unsetenv("TMPDIR");
    PlacesTest::TearDown();
  }
  // Runs QXB on the FIFO with `bytes` coming, written while it reads.
  void run(Headless& h, std::string bytes) {
    const int w = ::open(fifo_.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(w, 0);
    writer_ = testing_support::feed(w, std::move(bytes));
    h.run(viewer::qxb, {fifo_});
    writer_.join();
  }
  // Overwrites bytes of the copy, which has no name: found among the
  // descriptors open on a file under TMPDIR.
  void change_copy(std::size_t at, const std::string& bytes) {
    DIR* d = ::opendir("/proc/self/fd");
    ASSERT_NE(d, nullptr);
    std::string found;
    while (dirent* e = ::readdir(d)) {
      const std::string fd = std::string("/proc/self/fd/") + e->d_name;
      char to[4096];
      const ssize_t n = ::readlink(fd.c_str(), to, sizeof to);
      if (n > 0 && std::string(to, static_cast<std::size_t>(n)).rfind(copies_.path.string() + "/", 0) == 0) found = fd;
    }
    ::closedir(d);
    ASSERT_FALSE(found.empty());
    const int c = ::open(found.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(c, 0);
    EXPECT_EQ(::pwrite(c, bytes.data(), bytes.size(), static_cast<off_t>(at)), static_cast<ssize_t>(bytes.size()));
    ::close(c);
  }

  testing_support::TempDir copies_{"places-copies"};
  std::string fifo_ = (dir_ / "fifo").string();
  std::thread writer_;
};

TEST_F(CopiedPlacesTest, PagesAndNextOnBothSidesOfAPlaceAndOnOne) {
  const long long count = 2 * S + 40;
  const std::vector<long long> marked = {S - 1, S, S + 1, 2 * S + 1};
  for (const Rule& rule : {dos, linux_lf}) {
    use(rule);
    const std::string bytes = file_bytes(count, rule, marked);
    for (long long bottom : {S - 1, S, S + 1, S + 23, 2 * S + 1}) {
      SCOPED_TRACE(std::string(rule.name) + ", bottom line " + std::to_string(bottom));
      Headless h;
      find_then_move(h, bottom);
      run(h, bytes);
      expect_moved_pages(h, bottom, count);
    }
    SCOPED_TRACE(std::string(rule.name) + ", Next");
    Headless h;
    h.keys("f").line("mark").keys("nnn");
    run(h, bytes);
    const auto shown = pages(h);
    ASSERT_EQ(shown.size(), 5u);
    for (std::size_t i = 0; i < marked.size(); ++i) {
      EXPECT_EQ(window_lines(shown[1 + i]), window_at(marked[i], count)) << i;
      EXPECT_EQ(shown[1 + i].line(24), line_text(marked[i], rule, marked).substr(0, 79));
    }
  }
}

// The copy's first lines are joined once counted: a page from the first
// line shows that, a page past a place is read from the place on.
TEST_F(CopiedPlacesTest, APagePastAPlaceIsNotReadFromTheStart) {
  const long long count = 2 * S + 40;
  const std::string bytes = file_bytes(count, dos);
  ASSERT_EQ(bytes.substr(0, 15), "Line 1\rLine 2\r\n");
  Headless h;
  h.at_first_key([&] { change_copy(6, " Line 2  "); });
  h.key(devio::key::end).key(devio::key::home);
  run(h, bytes);
  const auto shown = pages(h);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(window_lines(shown[1]), window_at(count, count));
  EXPECT_EQ(shown[2].line(2), "Line 1 Line 2  Line 3");
}

}  // namespace
