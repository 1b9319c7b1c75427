// Reading a regular file ahead of its reader: a thread of its own reads the
// next pieces into spare buffers while the reader works on the current one,
// so that the kernel's copy of the file and the work on it overlap. Its
// waiting and its thread serve the counting on three threads too
// (count_ahead.cpp).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace devio::detail {

// Two threads that wait for each other's progress, kept in atomics: a
// short spin first (the other side is usually microseconds away), then
// asleep until the other side calls wake.
class Handoff {
 public:
  template <class Ready>
  void await(Ready ready) {
    for (int i = 0; i < spins; ++i) {
      if (ready()) return;
      relax();
    }
    std::unique_lock lock(mutex_);
    sleepers_.fetch_add(1);
    woken_.wait(lock, ready);
    sleepers_.fetch_sub(1);
  }
  // After storing what the other side waits for. Whoever sleeps in await
  // has either not yet looked (and then sees it) or is woken.
  void wake() {
    if (sleepers_.load() == 0) return;
    { std::lock_guard lock(mutex_); }
    woken_.notify_all();
  }

 private:
  static constexpr int spins = 4000;  // about a hundred microseconds
  static void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  std::atomic<int> sleepers_{0};
  std::mutex mutex_;
  std::condition_variable woken_;
};

// Starts `body` on a thread of its own that takes no signals: they are the
// program's, and its handlers run on its own thread.
std::thread quiet_thread(std::function<void()> body);

class ReadAhead {
 public:
  // Pieces land in buffers of `buffer_size` bytes, each at least `room`
  // bytes past its start (where the reader puts what it had left over) and
  // `skew` bytes past the file offset within a page; `piece` is how much
  // one read asks for. Reading starts at offset `from` of `fd`.
  ReadAhead(int fd, off_t from, std::size_t buffer_size, std::size_t room, std::size_t piece, std::size_t skew);
  ~ReadAhead();  // waits for a read under way, then stops
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The next piece in file order, waited for: its bytes are
  // buf[at, at + bytes). `bytes` is 0 at the end of the file; a read that
  // failed gives -1 and its errno in `error`; either comes again on every
  // later call. A piece with bytes comes in a buffer of its own that takes
  // the place of `buf`, with the `keep` bytes at buf[from] copied to just
  // before it (the caller's old buffer goes back to be read into).
  struct Piece {
    std::size_t at = 0;
    ssize_t bytes = 0;
    int error = 0;
  };
  Piece take(std::unique_ptr<char[]>& buf, std::size_t from, std::size_t keep);

 private:
  static constexpr std::uint64_t slots = 3;
  struct Slot {
    std::unique_ptr<char[]> buf;
    Piece piece;
  };
  void run();

  const int fd_;
  const std::size_t room_, piece_, skew_;
  Slot slot_[slots];
  // Pieces the thread has read, and pieces the reader has taken: piece i
  // lives in slot i % slots, and the thread reads it once fewer than
  // `slots` pieces wait untaken.
  std::atomic<std::uint64_t> read_{0};
  std::atomic<std::uint64_t> taken_{0};
  std::atomic<bool> stop_{false};
  Handoff handoff_;
  bool over_ = false;  // the reader's: the last piece taken ended the file
  Piece last_;
  off_t next_;  // the thread's: the offset of its next read
  std::thread thread_;
};

}  // namespace devio::detail
