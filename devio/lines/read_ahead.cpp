#include "devio/lines/read_ahead.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace devio::detail {

namespace {
constexpr std::size_t page = 4096;
}

std::thread quiet_thread(std::function<void()> body) {
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  try {
    std::thread t(std::move(body));
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return t;
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    throw;
  }
}

ReadAhead::ReadAhead(int fd, off_t from, std::size_t buffer_size, std::size_t room, std::size_t piece,
                     std::size_t skew)
    : fd_(fd), room_(room), piece_(piece), skew_(skew), next_(from) {
  for (Slot& s : slot_) s.buf = std::make_unique<char[]>(buffer_size);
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
    const auto base = reinterpret_cast<std::uintptr_t>(s.buf.get());
    const std::size_t at = room_ + (skew_ + static_cast<std::size_t>(next_) - base - room_) % page;
    ssize_t n;
    do n = ::pread(fd_, s.buf.get() + at, piece_, next_);
    while (n < 0 && errno == EINTR);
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
