// The layer's helper threads: how one is started, and how two threads wait
// for each other's progress. The read-ahead, the counting on threads, the
// printer command's watcher and the sound player start theirs here.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace devio::detail {

// Starts `body` on a thread of its own that takes no signals: they are the
// program's, and its handlers run on its own thread. The calling thread's
// signal mask is as it was whether the thread starts or not.
std::thread quiet_thread(std::function<void()> body);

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
