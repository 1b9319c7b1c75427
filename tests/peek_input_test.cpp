// A peek at an input's data in every state of its buffer: nothing read
// yet, part read (the read-ahead under way), a pipe read through its copy;
// with sizes around the buffer's. It shows the bytes from the read position
// and takes nothing from what the lines then give.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devio/files.h"
#include "devio/lines/buffer_layout.h"
#include "devio/lines/read_ahead.h"
#include "tests/support.h"

using namespace devio;

namespace {

using Lines = std::vector<std::string>;

constexpr std::size_t buffer = 256 << 10;  // an input's buffer
constexpr std::size_t most_shown = 256 << 10;

// Lines of mixed lengths, CR LF each, about 1.2 MB in all: several buffers.
std::string text_bytes(Lines& lines) {
  std::string bytes;
  for (int n = 0; bytes.size() < 1200000; ++n) {
    lines.push_back("line " + std::to_string(n) + std::string(static_cast<std::size_t>(n % 97), 'x'));
    bytes += lines.back() + "\r\n";
  }
  return bytes;
}

const std::size_t sizes[] = {1,          4096,       65536,          buffer - 4097, buffer - 1, buffer,
                             buffer + 1, 2 * buffer, 5 * buffer + 7, std::numeric_limits<std::size_t>::max()};

class Peek : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TMPDIR", tmp_.path.c_str(), 1);
    detail::files_start({});
    bytes_ = text_bytes(lines_);
  }
  void TearDown() override {
    detail::files_end();
    if (writer_.joinable()) writer_.join();
    ::unsetenv("TMPDIR");
  }

  // Opens the text as file 1: a regular file, or a FIFO its writer fills
  // while the program reads.
  void open_text(bool fifo) {
    if (!fifo) {
      testing_support::write_bytes(dir_.file("text.txt"), bytes_);
      open_input(dir_.file("text.txt"), 1);
      return;
    }
    const std::string path = dir_.file("fifo");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const int w = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(w, 0);
    writer_ = testing_support::feed(w, bytes_);
    open_input(path, 1);
  }

  // The first `skip` lines read away, then a peek of `most`, then every
  // line left: the peek shows the bytes from there, and the lines are all
  // there after it.
  void expect_peek_after(std::size_t skip, std::size_t most) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < skip; ++i) {
      ASSERT_EQ(read_line(1), lines_[i]);
      at += lines_[i].size() + 2;
    }
    const std::string_view got = peek_input(1, most);
    const std::size_t want = std::min({most, most_shown, bytes_.size() - at});
    ASSERT_EQ(got.size(), want);
    EXPECT_TRUE(got == std::string_view(bytes_).substr(at, want)) << "the bytes from the read position";
    Lines rest;
    while (!at_end(1)) rest.push_back(read_line(1));
    EXPECT_EQ(rest.size(), lines_.size() - skip) << "the lines after the peek";
    EXPECT_TRUE(rest == Lines(lines_.begin() + static_cast<std::ptrdiff_t>(skip), lines_.end()));
  }

  testing_support::TempDir dir_{"peek"};
  testing_support::TempDir tmp_{"peek-tmp"};
  std::string bytes_;
  Lines lines_;
  std::thread writer_;
};

TEST_F(Peek, EveryStateAndSize) {
  // Lines read away: none; a few (within the first read); past two reads,
  // so that the read-ahead has taken over and the buffer holds part of one.
  const std::size_t skips[] = {0, 3, 12000};
  ASSERT_GT(12000 * 60, 2 * buffer) << "past the second read";
  for (bool fifo : {false, true}) {
    for (std::size_t skip : skips) {
      for (std::size_t most : sizes) {
        SCOPED_TRACE(std::string(fifo ? "FIFO" : "regular file") + ", " + std::to_string(skip) + " lines read, peek of " +
                     std::to_string(most));
        open_text(fifo);
        expect_peek_after(skip, most);
        close_all();
        if (writer_.joinable()) writer_.join();
        detail::files_end();
        ::unlink(dir_.file("fifo").c_str());
      }
    }
  }
}

// A peek past a Ctrl-Z shows the data up to it, wherever it lies.
TEST_F(Peek, StopsAtACtrlZ) {
  std::string bytes(buffer + 5000, 'a');
  bytes[buffer + 100] = '\x1a';
  testing_support::write_bytes(dir_.file("z.txt"), bytes);
  open_input(dir_.file("z.txt"), 1);
  EXPECT_EQ(peek_input(1, 2 * buffer).size(), buffer);
  close_all();
  bytes[100] = '\x1a';
  testing_support::write_bytes(dir_.file("z.txt"), bytes);
  open_input(dir_.file("z.txt"), 1);
  EXPECT_EQ(peek_input(1, 2 * buffer), std::string(100, 'a'));
  close_all();
}

// The read-ahead copies what the reader keeps to just before its next
// piece: more than fits there is refused, and the piece is left whole.
TEST(ReadAheadKeep, MoreThanFitsBeforeAPieceIsRefused) {
  testing_support::TempDir dir("read-ahead");
  std::string bytes(3 * buffer, 'b');
  for (std::size_t i = 0; i < bytes.size(); i += 1000) bytes[i] = static_cast<char>('0' + i / 1000 % 10);
  testing_support::write_bytes(dir.file("f"), bytes);
  const int fd = ::open(dir.file("f").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::size_t storage = files_detail::storage_size(buffer);
  auto buf = std::make_unique<char[]>(storage);
  {
    detail::ReadAhead ahead(fd, 0);
    const char* before = buf.get();
    const std::size_t too_much[] = {files_detail::kept_before_piece + files_detail::page, storage};
    for (std::size_t keep : too_much) {
      SCOPED_TRACE(keep);
      const detail::ReadAhead::Piece p = ahead.take(buf, 0, keep);
      EXPECT_EQ(p.bytes, -1);
      EXPECT_EQ(p.error, EOVERFLOW);
      EXPECT_EQ(buf.get(), before) << "the caller's buffer stays";
    }
    const detail::ReadAhead::Piece refused_from = ahead.take(buf, storage - 10, 11);
    EXPECT_EQ(refused_from.bytes, -1) << "kept bytes from past the storage's end";
    std::memcpy(buf.get() + 50, "kept", 4);
    const detail::ReadAhead::Piece p = ahead.take(buf, 50, 4);
    ASSERT_EQ(p.bytes, static_cast<ssize_t>(files_detail::read_ahead_piece));
    EXPECT_EQ(std::string_view(buf.get() + p.at - 4, 4), "kept");
    EXPECT_TRUE(std::string_view(buf.get() + p.at, 5000) == std::string_view(bytes).substr(0, 5000))
        << "the first piece, from the file's start";
  }
  ::close(fd);
}

}  // namespace
