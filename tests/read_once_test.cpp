// Input that cannot be read twice: which inputs those are, the copy that
// serves every later open of one, and the name a viewer views when its
// text comes on standard input.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "devio/files.h"
#include "devio/headless/headless.h"
#include "devio/files/input_copy.h"
#include "devio/program.h"
#include "devio/files/redirected.h"
#include "tests/support.h"

using namespace devio;
namespace fs = std::filesystem;

namespace {

using testing_support::error_of;
using Lines = std::vector<std::string>;

TEST(ReadOnce, TellsTheInputsThatCannotBeReadTwice) {
  testing_support::TempDir dir("read-once");
  testing_support::write_bytes(dir.file("plain.txt"), "text\r\n");
  testing_support::write_bytes(dir.file("empty.txt"), "");
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  const struct {
    std::string path;
    bool once;
  } cases[] = {
      {dir.file("plain.txt"), false},  {dir.file("empty.txt"), false}, {dir.path.string(), false},
      {dir.file("fifo"), true},        {"/dev/null", true},           {"/proc/self/status", true},
      {"/proc/self/fd/" + std::to_string(p[0]), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    int fd = ::open(c.path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(detail::read_once(fd, st), c.once);
    ::close(fd);
  }
  ::close(p[0]);
  ::close(p[1]);
}

// A FIFO and its writer, the test being the writer: the bytes are written
// before anything reads, and the writer's end closed once it has opened.
class FifoCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TMPDIR", tmp_.path.c_str(), 1);
    detail::files_start({});
    ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
  }
  void TearDown() override {
    detail::files_end();
    ::unsetenv("TMPDIR");
  }

  // Opens the FIFO as file 1 with `bytes` coming and then its end. What
  // the FIFO holds at once (64 KiB) is written before the open, more by a
  // thread while the program reads.
  void open_with(std::string bytes) {
    int w = ::open(fifo_.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(w, 0);
    auto write_all = [](int fd, std::string_view left) {
      while (!left.empty()) {
        ssize_t n = ::write(fd, left.data(), left.size());
        if (n <= 0) break;
        left.remove_prefix(static_cast<std::size_t>(n));
      }
    };
    if (bytes.size() <= 60000) {
      write_all(w, bytes);
      open_input(fifo_, 1);
      ::close(w);
      return;
    }
    writer_ = std::thread([w, b = std::move(bytes), write_all] {
      write_all(w, b);
      ::close(w);
    });
    open_input(fifo_, 1);
  }
  void writer_gone() {
    if (writer_.joinable()) writer_.join();
  }

  Lines lines_until_end() {
    Lines got;
    while (!at_end(1)) got.push_back(read_line(1));
    got.push_back("error " + std::to_string(error_of([] { read_line(1); })));
    return got;
  }

  testing_support::TempDir dir_{"fifo-copy"};
  testing_support::TempDir tmp_{"fifo-copy-tmp"};
  std::string fifo_ = dir_.file("p");
  std::thread writer_;
};

TEST_F(FifoCopy, EveryLaterOpenReadsTheSameLines) {
  open_with("one\r\ntwo\r\nthree");
  Lines first = lines_until_end();
  writer_gone();
  close_all();
  EXPECT_EQ(first, (Lines{"one", "two", "three", "error 62"}));
  for (int pass = 2; pass <= 3; ++pass) {
    SCOPED_TRACE(pass);
    open_input(fifo_, 1);
    EXPECT_EQ(lines_until_end(), first);
    close_all();
  }
  EXPECT_TRUE(fs::is_empty(tmp_.path)) << "the copy has no name";
}

// A first pass that stops early: the next one reads the copy and then goes
// on with the FIFO itself, so no line is lost or doubled.
TEST_F(FifoCopy, APassThatStoppedEarlyIsFollowedByTheRest) {
  std::string bytes;
  Lines all;
  for (int n = 0; n < 50000; ++n) {
    all.push_back("line " + std::to_string(n));
    bytes += all.back() + "\r\n";
  }
  all.push_back("error 62");
  open_with(bytes);
  EXPECT_EQ(read_line(1), "line 0");
  close_all();
  open_input(fifo_, 1);
  Lines got = lines_until_end();
  writer_gone();
  close_all();
  EXPECT_EQ(got.size(), all.size());
  EXPECT_TRUE(got == all);
}

// A viewer peeks at its text before it chooses Linux text; the peek has
// read the input and cut it at a Ctrl-Z by the DOS rule. Chosen, Linux
// text reads every line past it all the same, in the first pass and from
// the copy. (All of it fits in the FIFO at once: a pass that stops early
// leaves no writer waiting.)
TEST_F(FifoCopy, LinuxTextChosenAfterAPeekReadsPastACtrlZ) {
  std::string bytes = "one\nt\x1awo\nthree\n";
  Lines all = {"one", "t\x1awo", "three"};
  for (int n = 0; n < 4000; ++n) {
    all.push_back("line " + std::to_string(n));
    bytes += all.back() + "\n";
  }
  all.push_back("error 62");
  open_with(bytes);
  EXPECT_EQ(peek_input(1, 100), "one\nt");
  read_as_linux_text(true);
  EXPECT_EQ(peek_input(1, 14), "one\nt\x1awo\nthree");
  Lines got = lines_until_end();
  writer_gone();
  close_all();
  EXPECT_EQ(got.size(), all.size());
  EXPECT_TRUE(got == all);
  open_input(fifo_, 1);
  EXPECT_TRUE(lines_until_end() == all) << "from the copy";
  close_all();
  read_as_linux_text(false);
}

// A later pass may start at a line's start noted in an earlier one: the
// copy holds those bytes at the same offsets. Past what the copy holds there
// is nothing to start at.
TEST_F(FifoCopy, ALaterOpenStartsWhereAnEarlierPassNotedALine) {
  open_with("one\r\ntwo\rthree\nfour");
  EXPECT_EQ(read_line(1), "one");
  EXPECT_EQ(read_line(1), "two");
  const long long at = input_offset(1);
  EXPECT_EQ(at, 9);
  close_all();
  for (int pass = 2; pass <= 3; ++pass) {
    SCOPED_TRACE(pass);
    open_input(fifo_, 1);
    read_input_from(1, at);
    EXPECT_EQ(lines_until_end(), (Lines{"three\nfour", "error 62"}));
    close_all();
  }
  writer_gone();
  open_input(fifo_, 1);
  EXPECT_EQ(error_of([] { read_input_from(1, 1000); }), err::device_io);
  close_all();
}

// The copy is the input's, whatever name opens it: another name for the
// FIFO reads the same copy (its writer is gone, so the FIFO itself would
// give nothing).
TEST_F(FifoCopy, AnotherNameForTheFifoReadsTheSameCopy) {
  open_with("one\r\ntwo\r\nthree");
  EXPECT_EQ(read_line(1), "one");
  close_all();
  const struct {
    const char* what;
    std::function<int(const std::string&)> make;
  } names[] = {
      {"a symbolic link", [&](const std::string& to) { return ::symlink(fifo_.c_str(), to.c_str()); }},
      {"a hard link", [&](const std::string& to) { return ::link(fifo_.c_str(), to.c_str()); }},
  };
  int n = 0;
  for (const auto& name : names) {
    SCOPED_TRACE(name.what);
    const std::string other = dir_.file("other" + std::to_string(++n));
    ASSERT_EQ(name.make(other), 0);
    open_input(other, 1);
    EXPECT_EQ(lines_until_end(), (Lines{"one", "two", "three", "error 62"}));
    close_all();
  }
  open_input(fifo_, 1);
  EXPECT_EQ(lines_until_end(), (Lines{"one", "two", "three", "error 62"})) << "and the name it was copied by";
  close_all();
}

// A name whose FIFO has been replaced since it was copied reads what it
// names now.
TEST_F(FifoCopy, AReplacedNameReadsWhatItNamesNow) {
  const struct {
    const char* what;
    std::function<void()> replace;
    Lines want;
  } cases[] = {
      {"by a regular file", [&] { testing_support::write_bytes(fifo_, "a file\r\nnow\r\n"); },
       {"a file", "now", "error 62"}},
      {"by another FIFO", [&] { ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0); }, {"another text", "error 62"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    detail::files_end();
    detail::files_start({});
    ::unlink(fifo_.c_str());
    ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
    open_with("the first text\r\n");
    EXPECT_EQ(lines_until_end(), (Lines{"the first text", "error 62"}));
    close_all();
    ASSERT_EQ(::unlink(fifo_.c_str()), 0);
    c.replace();
    if (fs::is_fifo(fifo_)) open_with("another text\r\n");
    else open_input(fifo_, 1);
    EXPECT_EQ(lines_until_end(), c.want);
    close_all();
  }
}

// A restart drops the copies with the files: the FIFO is read anew, and a
// text its writer gives after the restart is what the program reads.
TEST_F(FifoCopy, ARestartReadsWhatTheFifoGivesThen) {
  Headless h;
  std::vector<Lines> runs;
  int status = h.run([&] {
    runs.emplace_back();
    open_with(runs.size() == 1 ? "the first text\r\n" : "a second text\r\nin two lines\r\n");
    while (!at_end(1)) runs.back().push_back(read_line(1));
    if (runs.size() == 1) restart_program();
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(runs, (std::vector<Lines>{{"the first text"}, {"a second text", "in two lines"}}));
}

// The names in `dir`.
Lines names_in(const fs::path& dir) {
  Lines names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

// What each of this process's descriptors into `dir` leads to, as /proc
// tells it: the name within `dir`, " (deleted)" after one unlinked.
Lines open_under(const fs::path& dir) {
  const std::string prefix = dir.string() + "/";
  Lines found;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = fs::read_symlink(e.path(), ec).string();
    if (!ec && target.starts_with(prefix)) found.push_back(target.substr(prefix.size()));
  }
  return found;
}

// Where TMPDIR's file system refuses O_TMPFILE the copy is a file made by
// name and unlinked at once: no name is left in TMPDIR however the program
// goes on or ends.
enum class WayOut { end, restart, error };

struct WayOutCase {
  const char* name;
  WayOut way;
  int status;
};

void PrintTo(const WayOutCase& c, std::ostream* os) { *os << c.name; }

class CopyMadeByName : public FifoCopy, public testing::WithParamInterface<WayOutCase> {
 protected:
  void SetUp() override {
    FifoCopy::SetUp();
    detail::refuse_tmpfile(true);
  }
  void TearDown() override {
    detail::refuse_tmpfile(false);
    FifoCopy::TearDown();
  }
  // The copy is open, made by name under TMPDIR, and that name is gone.
  void expect_open_without_name() {
    EXPECT_EQ(names_in(tmp_.path), Lines{});
    const Lines open = open_under(tmp_.path);
    ASSERT_EQ(open.size(), 1u) << "one copy open under TMPDIR";
    EXPECT_TRUE(open[0].starts_with("quillox-copy-") && open[0].ends_with(" (deleted)")) << open[0];
  }
};

TEST_P(CopyMadeByName, LeavesNoNameInTmpdir) {
  const WayOutCase& c = GetParam();
  Headless h;
  int runs = 0;
  Lines again;
  int status = h.run([&] {
    if (++runs == 2) {
      SCOPED_TRACE("after the restart");
      EXPECT_EQ(names_in(tmp_.path), Lines{});
      EXPECT_EQ(open_under(tmp_.path), Lines{}) << "the first run's copy is dropped";
      end_program();
    }
    open_with("one\r\ntwo\r\nthree");
    EXPECT_EQ(read_line(1), "one");
    {
      SCOPED_TRACE("while the FIFO is read");
      expect_open_without_name();
    }
    close_all();
    {
      SCOPED_TRACE("after it is closed");
      expect_open_without_name();
    }
    open_input(fifo_, 1);  // its writer gone: the copy gives it all
    while (!at_end(1)) again.push_back(read_line(1));
    {
      SCOPED_TRACE("while the copy is read");
      expect_open_without_name();
    }
    if (c.way == WayOut::restart) restart_program();
    if (c.way == WayOut::error) read_line(1);  // past the end: error 62, untrapped
    end_program();
  });
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(runs, c.way == WayOut::restart ? 2 : 1);
  EXPECT_EQ(again, (Lines{"one", "two", "three"}));
  EXPECT_EQ(names_in(tmp_.path), Lines{}) << "after the program ended";
  EXPECT_EQ(open_under(tmp_.path), Lines{}) << "the copy is closed with the program";
}

INSTANTIATE_TEST_SUITE_P(WaysOut, CopyMadeByName,
                         testing::Values(WayOutCase{"NormalEnd", WayOut::end, 0},
                                         WayOutCase{"Restart", WayOut::restart, 0},
                                         WayOutCase{"Error", WayOut::error, 1}),
                         [](const testing::TestParamInfo<WayOutCase>& i) { return std::string(i.param.name); });

// The disk (here the file size limit) fills while the copy is written: the
// read that needed the write fails with the disk-full error.
TEST_F(FifoCopy, AFullDiskWhileCopyingIsErrorSixtyOne) {
  std::string bytes;
  for (int n = 0; n < 2000; ++n) bytes += "a line of the FIFO\r\n";
  int error = 0;
  {
    testing_support::FileSizeLimit limit(4096);
    open_with(bytes);
    error = error_of([&] { lines_until_end(); });
  }
  EXPECT_EQ(error, err::disk_full);
}

// Standard input holds the text when the console takes its keys elsewhere.
class KeysElsewhere : public Headless {
 public:
  bool text_on_standard_input() const override { return true; }
};

TEST(ViewedName, IsStandardInputForAnEmptyTailOrADashThatNamesNoFile) {
  testing_support::WorkingDir work("viewed-name");
  const struct {
    const char* tail;
    bool piped;
    bool dash_file;
    std::string viewed;
  } cases[] = {
      {"", true, false, "/dev/stdin"},     {"-", true, false, "/dev/stdin"},
      {"-", true, true, "-"},              {"notes.txt", true, false, "notes.txt"},
      {"--", true, false, "--"},           {"", false, false, ""},
      {"-", false, false, "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("tail '") + c.tail + "'" + (c.piped ? ", piped" : "") + (c.dash_file ? ", file -" : ""));
    if (c.dash_file) testing_support::write_bytes("-", "");
    std::string got;
    auto program = [&] { got = viewed_name(c.tail); };
    KeysElsewhere piped;
    Headless plain;
    if (c.piped) {
      piped.run(program);
    } else {
      plain.run(program);
    }
    EXPECT_EQ(got, c.viewed);
    fs::remove("-");
  }
}

}  // namespace
