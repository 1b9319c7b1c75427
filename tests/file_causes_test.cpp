// The line that tells why QXB ended, for failures of opening and of the
// copy kept of an input read once: each names what failed, as the user
// would look for it.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>

#include "devio/files/input_copy.h"
#include "devio/headless/headless.h"
#include "tests/support.h"
#include "viewer/viewer.h"

using namespace devio;

namespace {

const std::string cant_find = "\nCan't find the file specified...";

// Names too long for the system: a name longer than 255 bytes is a bad
// name, a path longer than 4096 a path not found.
TEST(OpenCauses, NamesAndPathsTooLong) {
  testing_support::WorkingDir work("long-names");
  const std::string name(300, 'n');
  std::string path;
  while (path.size() < 5000) path += "dir/";
  path += "notes.txt";
  const struct {
    const char* what;
    std::string name;
    std::string told;
  } cases[] = {
      {"a name of 300 characters", name, "error 64 (bad file name) opening " + name + ": File name too long"},
      {"a path of 5000", path, "error 76 (path not found) opening " + path + ": File name too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Headless h;
    EXPECT_EQ(h.run(viewer::qxb, {c.name}), 1);
    EXPECT_EQ(h.last().text(), cant_find);
    EXPECT_EQ(h.told(), c.told);
  }
}

// A line longer than a string can be names the file and the line's number
// by the file's own rule: a CR LF and a lone CR end a line under the DOS
// rule, a lone LF too under DEVIO_LINE_END=lf; far into the file, past a
// read of the buffer's size, as at its start.
TEST(LineCauses, ALineTooLongIsNamedByItsNumber) {
  testing_support::WorkingDir work("long-line");
  const std::string too_long(32751, 'x');
  std::string far;
  for (int i = 0; i < 20000; ++i) far += "a line of text\r\n";
  const struct {
    const char* what;
    const char* line_end;
    std::string text;
    int line;
  } cases[] = {
      {"the first line", nullptr, too_long + "\r\n", 1},
      {"after CR LF, a lone CR and a lone LF", nullptr, "one\r\ntwo\rthree\nfour\r\n" + too_long, 4},
      {"the same under the LF rule", "lf", "one\r\ntwo\rthree\nfour\r\n" + too_long, 5},
      {"past the buffer's first fill", nullptr, far + too_long, 20001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.line_end != nullptr) ::setenv("DEVIO_LINE_END", c.line_end, 1);
    testing_support::write_bytes("long.txt", c.text);
    Headless h;
    EXPECT_EQ(h.run(viewer::qxb, {"long.txt"}), 1);
    EXPECT_EQ(h.told(), "error 15 (string longer than 32750 characters) reading long.txt, line " + std::to_string(c.line));
    ::unsetenv("DEVIO_LINE_END");
  }
}

// QXB on a FIFO whose text its writer gives, TMPDIR as each case has it.
class CopyCauses : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0); }
  void TearDown() override {
    if (writer_.joinable()) writer_.join();
    ::unsetenv("TMPDIR");
    detail::probe_space_with(nullptr);
  }
  // A reader of the test's own keeps what the writer gave until QXB opens
  // the FIFO, however soon the writer is done.
  int run(Headless& h, std::string bytes) {
    const int r = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(r, 0);
    const int w = ::open(fifo_.c_str(), O_WRONLY | O_CLOEXEC);
    EXPECT_GE(w, 0);
    writer_ = testing_support::feed(w, std::move(bytes));
    const int status = h.run(viewer::qxb, {fifo_});
    // What the writer has left unread is not waited for.
    char sink[65536];
    while (writer_.joinable() && ::read(r, sink, sizeof sink) != 0) {
    }
    ::close(r);
    writer_.join();
    return status;
  }
  static std::string lines(int count) {
    std::string bytes;
    for (int n = 1; n <= count; ++n) bytes += "a line of the FIFO, number " + std::to_string(n) + "\r\n";
    return bytes;
  }

  testing_support::TempDir dir_{"copy-causes"};
  std::string fifo_ = dir_.file("fifo");
  std::thread writer_;
};

TEST_F(CopyCauses, WhereTheCopyCannotBeMade) {
  testing_support::write_bytes(dir_.file("plain"), "");
  const struct {
    const char* what;
    std::string tmpdir;
    std::string told;
  } cases[] = {
      {"TMPDIR missing", dir_.file("missing"),
       "error 76 (path not found) keeping a copy of " + fifo_ + " in " + dir_.file("missing") +
           ": No such file or directory"},
      {"TMPDIR a file", dir_.file("plain"),
       "error 76 (path not found) keeping a copy of " + fifo_ + " in " + dir_.file("plain") + ": Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ::setenv("TMPDIR", c.tmpdir.c_str(), 1);
    Headless h;
    EXPECT_EQ(run(h, lines(10)), 1);
    EXPECT_EQ(h.last().text(), cant_find);
    EXPECT_EQ(h.told(), c.told);
  }
}

// The disk (here the file size limit) fills while the copy is written.
TEST_F(CopyCauses, TheCopyFillsTheDisk) {
  testing_support::TempDir tmp("copy-causes-tmp");
  ::setenv("TMPDIR", tmp.path.c_str(), 1);
  Headless h;
  int status = 0;
  {
    testing_support::FileSizeLimit limit(4096);
    status = run(h, lines(2000));
  }
  EXPECT_EQ(status, 1);
  EXPECT_EQ(h.last().text(), cant_find);
  EXPECT_EQ(h.told(), "error 61 (disk full) keeping a copy of " + fifo_ + " in " + tmp.path.string() + ": File too large");
}

// The copy's file system as the probe tells it: 1000 blocks of 1 MiB, of
// which `free_blocks` are free.
unsigned long long free_blocks = 0;
int probe(int, struct statvfs* st) {
  *st = {};
  st->f_bsize = st->f_frsize = 1 << 20;
  st->f_blocks = 1000;
  st->f_bfree = st->f_bavail = free_blocks;
  return 0;
}

// The copy stops before it would leave less than 5 % of its file system,
// or less than 64 MiB, free: here 64 MiB (5 % is 50).
TEST_F(CopyCauses, TheCopyLeavesItsFileSystemSpareSpace) {
  testing_support::TempDir tmp("copy-causes-tmp");
  ::setenv("TMPDIR", tmp.path.c_str(), 1);
  detail::probe_space_with(probe);
  const struct {
    unsigned long long free;
    int status;
  } cases[] = {{65, 0}, {64, 1}, {10, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.free) + " MiB free");
    free_blocks = c.free;
    Headless h;
    h.key("q");
    EXPECT_EQ(run(h, lines(30)), c.status);
    if (c.status == 0) {
      EXPECT_EQ(h.told(), "");
      continue;
    }
    EXPECT_EQ(h.last().text(), cant_find);
    EXPECT_EQ(h.told(), "error 61 (disk full) keeping a copy of " + fifo_ + " in " + tmp.path.string() +
                            ": the file system would have less than 5 % or 64 MiB free");
  }
}

}  // namespace
