// Reading a regular file ahead of its reader: a thread of its own reads the
// next pieces into spare buffers while the reader works on the current one,
// so that the kernel's copy of the file and the work on it overlap. It sits
// beneath the buffer (files/buffer.cpp takes its pieces), with the layout
// both read by (buffer_layout.h).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

#include "devio/program/threads.h"

namespace devio::detail {

class ReadAhead {
 public:
  // Reading starts at offset `from` of `fd`. Each piece lands in a buffer
  // of an input's storage size, kept_before_piece past its start at least
  // and where `landing` puts its offset, and is read_ahead_piece long at
  // most.
  ReadAhead(int fd, off_t from);
  ~ReadAhead();  // waits for a read under way, then stops
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The next piece in file order, waited for: its bytes are
  // buf[at, at + bytes). `bytes` is 0 at the end of the file; a read that
  // failed gives -1 and its errno in `error`; either comes again on every
  // later call. A piece with bytes comes in a buffer of its own that takes
  // the place of `buf`, with the `keep` bytes at buf[from] copied to just
  // before it (the caller's old buffer goes back to be read into). `buf`
  // is an input's storage; `keep` bytes more than fit before a piece give
  // -1 and EOVERFLOW, and the piece is left for a later call.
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
