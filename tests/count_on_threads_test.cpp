// The counting on three threads with the helpers' rings full: each helper
// counts its pieces ahead of the program's thread into a ring, and none
// may overwrite a piece that has not been taken. The program's thread is
// held back before its first take until both helpers wait with their rings
// full; the count, the places and the line the reading goes on at must
// still be the file's.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "devio/files.h"
#include "devio/lines/buffer_layout.h"
#include "devio/lines/count_seams.h"
#include "tests/support.h"

using namespace devio;

namespace {

constexpr std::size_t piece_size = files_detail::count_piece_size;
constexpr std::size_t scan_block = files_detail::scan_block;
constexpr std::size_t blocks = files_detail::scan_blocks_per_piece;
// Far more pieces than the program's thread and the two helpers' rings
// hold between them.
constexpr std::size_t pieces = 64;

// The test file: every scan block of piece j holds lines_per_block(j)
// lines, the last one ending on the block's last byte, so that a piece
// and the one a helper's ring later hold different numbers of lines; then
// a few short lines past the last whole piece.
std::size_t lines_per_block(std::size_t j) { return 1 + j % 40; }

struct TestFile {
  std::string bytes;
  std::vector<long long> starts;  // starts[n]: where line n + 1 starts
  long long whole_piece_lines = 0;
  std::vector<std::string> tail;  // the lines after the whole pieces
};

TestFile make_file() {
  TestFile f;
  const auto line = [&](std::size_t size, char c) {
    f.starts.push_back(static_cast<long long>(f.bytes.size()));
    f.bytes += std::string(size - 2, c) + "\r\n";
  };
  for (std::size_t j = 0; j < pieces; ++j) {
    const std::size_t k = lines_per_block(j);
    for (std::size_t b = 0; b < blocks; ++b) {
      for (std::size_t i = 0; i + 1 < k; ++i) line(scan_block / k, static_cast<char>('a' + i % 26));
      line(scan_block - (k - 1) * (scan_block / k), 'z');
    }
  }
  f.whole_piece_lines = static_cast<long long>(f.starts.size());
  f.tail = {"after the pieces", "and the last"};
  for (const std::string& t : f.tail) {
    f.starts.push_back(static_cast<long long>(f.bytes.size()));
    f.bytes += t + "\r\n";
  }
  return f;
}

// Holds the program's thread before its first take from each helper until
// that helper waits with its ring full (or a minute has passed).
struct RingsFull {
  static inline std::mutex mutex;
  static inline std::condition_variable changed;
  static inline bool full[3] = {};

  static void ring_full(std::uint64_t helper, std::uint64_t) {
    {
      std::lock_guard lock(mutex);
      full[helper] = true;
    }
    changed.notify_all();
  }
  static void before_take(std::uint64_t helper, std::uint64_t piece) {
    if (piece != 0) return;
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::minutes(1), [&] { return full[helper]; });
  }

  explicit RingsFull(bool on) {
    full[1] = full[2] = false;
    if (on) detail::count_ring_hooks = {ring_full, before_take};
  }
  ~RingsFull() { detail::count_ring_hooks = {}; }
  RingsFull(const RingsFull&) = delete;
  RingsFull& operator=(const RingsFull&) = delete;
  static bool both_full() {
    std::lock_guard lock(mutex);
    return full[1] && full[2];
  }
};

class CountOnThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("DEVIO_LINE_END");
    detail::files_start({});
  }
  void TearDown() override { detail::files_end(); }

  testing_support::TempDir dir_{"devio_count_ring"};
  std::string path_ = dir_.file("pieces.txt");
};

// The whole pieces are counted, the line after every thousandth noted where
// it starts, and the reading goes on at the first line after them; the
// same whether the helpers have filled their rings before the program's
// thread took a piece or not.
TEST_F(CountOnThreads, RingsFullBeforeTheFirstTake) {
  const TestFile f = make_file();
  ASSERT_EQ(f.starts[static_cast<std::size_t>(f.whole_piece_lines)], static_cast<long long>(pieces * piece_size));
  testing_support::write_bytes(path_, f.bytes);
  // The lines of the whole pieces, as the file was made.
  long long want = 0;
  for (std::size_t j = 0; j < pieces; ++j) want += static_cast<long long>(blocks * lines_per_block(j));
  ASSERT_EQ(want, f.whole_piece_lines);

  struct Case {
    const char* what;
    bool hold;  // the program's thread waits for full rings
  };
  const Case cases[] = {{"the program's thread held until the rings are full", true},
                        {"nothing held", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RingsFull rings(c.hold);
    open_input(path_, 1);
    std::vector<long long> places;
    long long shown = 0;
    const long long n = count_plain_lines(
        1, 1000, [&](long long at) { places.push_back(at); }, [&](long long k) { shown = k; });
    if (c.hold) {
      EXPECT_TRUE(RingsFull::both_full()) << "a helper stopped before its ring was full";
    }
    EXPECT_EQ(n, want);
    EXPECT_GT(shown, 0);
    EXPECT_LE(shown, n);
    ASSERT_EQ(places.size(), static_cast<std::size_t>(want / 1000));
    for (std::size_t k = 0; k < places.size(); ++k)
      ASSERT_EQ(places[k], f.starts[(k + 1) * 1000]) << "the place after line " << (k + 1) * 1000;
    EXPECT_EQ(read_line(1), f.tail[0]);
    EXPECT_EQ(read_line(1), f.tail[1]);
    EXPECT_TRUE(at_end(1));
    close_all();
  }
}

}  // namespace
