#include "devio/lines/read_ahead.h"

#include <unistd.h>

#include <cstring>

#include "devio/lines/buffer_layout.h"
#include "devio/program/eintr.h"

namespace devio::detail {

using files_detail::kept_before_piece;

ReadAhead::ReadAhead(int fd, off_t from) : fd_(fd), next_(from) {
  for (Slot& s : slot_) s.buf = std::make_unique<char[]>(files_detail::storage_size(files_detail::input_buffer_size));
  thread_ = quiet_thread([this] { run(); });
}

ReadAhead::~ReadAhead() {
  stop_.store(true);
  handoff_.wake();
  thread_.join();
}

void ReadAhead::run() {
  for (std::uint64_t i = 0;; ++i) {
    handoff_.await([&] { return stop_.load() || i < taken_.load() + slots; });
    if (stop_.load()) return;
    Slot& s = slot_[i % slots];
    const std::size_t at = files_detail::landing(s.buf.get(), static_cast<std::size_t>(next_), kept_before_piece);
    const ssize_t n = retry_eintr([&] { return ::pread(fd_, s.buf.get() + at, files_detail::read_ahead_piece, next_); });
    s.piece = {at, n, n < 0 ? errno : 0};
    if (n > 0) next_ += n;
    read_.store(i + 1);
    handoff_.wake();
    if (n <= 0) return;
  }
}

ReadAhead::Piece ReadAhead::take(std::unique_ptr<char[]>& buf, std::size_t from, std::size_t keep) {
  if (over_) return last_;
  const std::uint64_t i = taken_.load();
  handoff_.await([&] { return read_.load() > i; });
  Slot& s = slot_[i % slots];
  const Piece p = s.piece;
  if (p.bytes > 0) {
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
