// The layer's helper threads: how one is started, and how two threads wait
// for each other's progress. The read-ahead, the counting on threads, the
// printer command's watcher and the sound player start theirs here.
#pragma once

#include <signal.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace devio::detail {

// The signals that come from outside a thread: another process, the
// terminal, a timer (SIGSTKFLT, never raised by a fault here, is handled
// as a crash wherever it lands). They are the program's, and its handlers run on its
// own thread, so a helper blocks them (and the real-time ones). The
// faults a thread makes itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP,
// SIGSYS, SIGABRT) stay open: one blocked when it comes ends the process
// at once, without the handler that gives the terminal back.
inline constexpr std::array asynchronous_signals = {
    SIGHUP, SIGINT,  SIGQUIT,   SIGUSR1, SIGUSR2,  SIGALRM, SIGTERM, SIGCHLD, SIGCONT, SIGTSTP,
    SIGTTIN, SIGTTOU, SIGURG, SIGXCPU, SIGVTALRM, SIGPROF, SIGWINCH, SIGIO,  SIGPWR,
};
// A helper's own write to a closed pipe or past the size limit: blocked
// too, so that the write fails with EPIPE or EFBIG rather than ending the process.
inline constexpr std::array write_signals = {SIGPIPE, SIGXFSZ};

constexpr bool is_asynchronous(int sig) {
  for (int s : asynchronous_signals)
    if (s == sig) return true;
  return false;
}
constexpr bool is_write_signal(int sig) {
  for (int s : write_signals)
    if (s == sig) return true;
  return false;
}

// Starts `body` on a thread of its own that blocks the asynchronous
// signals and the write signals, and those alone. The calling thread's signal mask is as it
// was whether the thread starts or not. `name` says which helper it is.
std::thread quiet_thread(std::function<void()> body, const char* name = "");

// Tests only, off unless armed: the helper named `name`, once started,
// waits for fault_now and then makes a real fault (a write to a page it
// may not touch) on its own thread.
namespace seam {
void fault_helper(const char* name);
void fault_now();
}  // namespace seam

// Two threads that wait for each other's progress, kept in atomics: a
// short spin first (the other side is usually microseconds away), then
// asleep until the other side calls wake.
//
// The atomics stay sequentially consistent on purpose: a waiter stores
// `sleepers_` and then reads what it waits for, while the other side stores
// that and then reads `sleepers_`. Only a single total order of the two
// stores and the two loads guarantees that one of them sees the other;
// with release and acquire alone both may miss, and a wake-up is lost.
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

}  // namespace devio::detail
