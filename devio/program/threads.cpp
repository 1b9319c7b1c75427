/*
 * Starts helper threads with their signals already blocked, and lets a test crash one of them. A
 * new thread inherits its creator's mask, so quiet_thread sets the mask first and restores it
 * afterwards, also when creation throws. The test's name and go-ahead reach the helper through two
 * atomics.
 */
#include "devio/program/threads.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>

#include <chrono>
#include <cstring>

namespace devio::detail {
namespace {

std::atomic<const char*> fault_armed{nullptr};
std::atomic<bool> fault_fired{false};

void fault_if_armed(const char* name) {
  const char* armed = fault_armed.load(std::memory_order_acquire);
  if (armed == nullptr || std::strcmp(armed, name) != 0) return;
  while (!fault_fired.load(std::memory_order_acquire)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page != MAP_FAILED) *static_cast<volatile char*>(page) = 1;
}

}  // namespace

std::thread quiet_thread(std::function<void()> body, const char* name) {
  sigset_t outside, before;
  sigemptyset(&outside);
  for (int sig : asynchronous_signals) sigaddset(&outside, sig);
  for (int sig : write_signals) sigaddset(&outside, sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&outside, sig);
  // SIG_SETMASK replaces the mask rather than adding to it, so a fault signal the caller had
  // blocked is open in the helper.
  pthread_sigmask(SIG_SETMASK, &outside, &before);
  try {
    std::thread t([body = std::move(body), name] {
      fault_if_armed(name);
      body();
    });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return t;
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    throw;
  }
}

namespace seam {
// Only the pointer is kept, so the string must live until the helper has compared it.
void fault_helper(const char* name) { fault_armed.store(name, std::memory_order_release); }
void fault_now() { fault_fired.store(true, std::memory_order_release); }
}  // namespace seam

}  // namespace devio::detail
