/*
 * One thread fills three slots in turn and the reader empties them in the same order. `read_`
 * hands a filled slot to `take`, `taken_` gives it back to `run`, and each side wakes the other
 * after moving its counter.
 */
#include "devio/lines/read_ahead.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "devio/lines/buffer_layout.h"
#include "devio/program/eintr.h"

namespace devio::detail {

using files_detail::kept_before_piece;

namespace {
constexpr std::size_t storage_size = files_detail::storage_size(files_detail::input_buffer_size);
}  // namespace

ReadAhead::ReadAhead(int fd, off_t from) : fd_(fd), next_(from) {
  for (Slot& s : slot_) s.buf = std::make_unique<char[]>(storage_size);
  thread_ = quiet_thread([this] { run(); }, "read-ahead");  // the name: for the fault seam of the tests
}

ReadAhead::~ReadAhead() {
  stop_.store(true);
  handoff_.wake();
  thread_.join();
}

void ReadAhead::run() {
  for (std::uint64_t i = 0;; ++i) {
    // With `taken_` at 2, pieces up to 4 may be read; piece 5 would overwrite slot 2, still
    // untaken.
    handoff_.await([&] { return stop_.load() || i < taken_.load() + slots; });
    if (stop_.load()) return;
    Slot& s = slot_[i % slots];
    const std::size_t at = files_detail::landing(s.buf.get(), static_cast<std::size_t>(next_), kept_before_piece);
    const ssize_t n = retry_eintr([&] { return ::pread(fd_, s.buf.get() + at, files_detail::read_ahead_piece, next_); });
    s.piece = {at, n, n < 0 ? errno : 0};
    if (n > 0) next_ += n;
    // Only once the piece is complete: from here on `take` may swap the slot's buffer away.
    read_.store(i + 1);
    handoff_.wake();
    if (n <= 0) return;
  }
}

ReadAhead::Piece ReadAhead::take(std::unique_ptr<char[]>& buf, std::size_t from, std::size_t keep) {
  // The thread returns after an end or a failure, so waiting for another piece would never finish.
  if (over_) return last_;
  const std::uint64_t i = taken_.load();
  handoff_.await([&] { return read_.load() > i; });
  Slot& s = slot_[i % slots];
  const Piece p = s.piece;
  // What is kept must fit before the piece and come from within the
  // caller's storage: else the piece stays, and the take fails.
  if (p.bytes > 0 && (keep > p.at || from > storage_size || keep > storage_size - from))
    return {0, -1, EOVERFLOW};
  if (p.bytes > 0) {
    // Before the swap, while `buf` is still the old storage: with `p.at` 4096 and `keep` 100 the
    // bytes start at 3996.
    if (keep > 0) std::memcpy(s.buf.get() + p.at - keep, buf.get() + from, keep);
    std::swap(buf, s.buf);
  } else {
    over_ = true;
    last_ = p;
  }
  taken_.store(i + 1);
  handoff_.wake();
  return p;
}

}  // namespace devio::detail
