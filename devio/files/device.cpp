// Waiting for files and devices that may keep the program waiting: a FIFO
// without data, a pipe nobody reads, a printer that is off line.
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cmath>

#include "devio/screen/console.h"
#include "devio/files.h"
#include "devio/program/running.h"

namespace devio {
namespace {

// poll(2) alone, restarted after signals until the time is up.
DeviceWait poll_for(int fd, short events, double timeout) {
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
  for (;;) {
    int ms = -1;
    if (timeout >= 0) {
      double left = std::chrono::duration<double>(deadline - Clock::now()).count();
      if (left <= 0) return DeviceWait::timed_out;
      ms = static_cast<int>(std::ceil(std::min(left, 3600.0) * 1000));
    }
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, ms);
    if (n > 0) return DeviceWait::ready;
    if (n < 0 && errno != EINTR) return DeviceWait::ready;  // the call that follows reports it
  }
}

}  // namespace

DeviceWait Console::wait_device(int fd, short events, double timeout) { return poll_for(fd, events, timeout); }

namespace detail {

bool wait_ready(int fd, short events, double timeout) {
  if (!running()) return poll_for(fd, events, timeout) == DeviceWait::ready;
  Layer& l = layer();
  // The program waits: the user sees what it has shown so far.
  if (!l.ending && !l.painting) show_now(l, Show::waiting);
  switch (l.console->wait_device(fd, events, timeout)) {
    case DeviceWait::ready: return true;
    case DeviceWait::timed_out: return false;
    case DeviceWait::brk:
      if (l.ending) return false;
      check_break();
      return false;
    case DeviceWait::ending:
      if (l.ending) return false;
      throw Hangup{};
  }
  return false;
}

}  // namespace detail
}  // namespace devio
