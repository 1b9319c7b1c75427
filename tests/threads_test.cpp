// The helper threads' signal mask (program/threads.cpp): what comes from
// outside waits for the program's thread; a helper's own fault reaches the
// handler that gives the terminal back.
#include <pthread.h>
#include <signal.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/program/threads.h"

namespace {

// The mask a helper started now runs with.
sigset_t helper_mask() {
  sigset_t mask;
  sigemptyset(&mask);
  devio::detail::quiet_thread([&] { pthread_sigmask(SIG_BLOCK, nullptr, &mask); }).join();
  return mask;
}

sigset_t own_mask() {
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return mask;
}

struct Sig {
  int sig;
  const char* name;
};

const std::vector<Sig> faults = {{SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"}, {SIGILL, "SIGILL"},
                                 {SIGTRAP, "SIGTRAP"}, {SIGSYS, "SIGSYS"}, {SIGABRT, "SIGABRT"}};
const std::vector<Sig> from_outside = {
    {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"},     {SIGINT, "SIGINT"},     {SIGQUIT, "SIGQUIT"},   {SIGUSR1, "SIGUSR1"},
    {SIGTSTP, "SIGTSTP"}, {SIGCONT, "SIGCONT"},   {SIGTTIN, "SIGTTIN"},   {SIGTTOU, "SIGTTOU"},   {SIGWINCH, "SIGWINCH"},
    {SIGALRM, "SIGALRM"}, {SIGCHLD, "SIGCHLD"},   {SIGPIPE, "SIGPIPE"},   {SIGXFSZ, "SIGXFSZ"},   {SIGRTMIN, "SIGRTMIN"},
    {SIGRTMAX, "SIGRTMAX"}};

}  // namespace

TEST(HelperThreads, BlockWhatComesFromOutsideAndKeepTheirOwnFaultsOpen) {
  const sigset_t mask = helper_mask();
  for (const Sig& s : from_outside) EXPECT_EQ(sigismember(&mask, s.sig), 1) << s.name << " reaches a helper";
  for (const Sig& s : faults) EXPECT_EQ(sigismember(&mask, s.sig), 0) << s.name << " blocked on a helper";
}

// A program thread that blocks a fault for a moment, or something else:
// the helper's mask is its own, and the program thread's is as it was.
TEST(HelperThreads, TheirMaskIsTheirOwnAndTheCallersIsKept) {
  sigset_t before, extra;
  sigemptyset(&extra);
  sigaddset(&extra, SIGFPE);
  sigaddset(&extra, SIGUSR2);
  pthread_sigmask(SIG_BLOCK, &extra, &before);
  const sigset_t mask = helper_mask();
  const sigset_t after = own_mask();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);

  EXPECT_EQ(sigismember(&mask, SIGFPE), 0) << "the caller's blocked fault passed to the helper";
  EXPECT_EQ(sigismember(&after, SIGFPE), 1);
  EXPECT_EQ(sigismember(&after, SIGUSR2), 1);
  EXPECT_EQ(sigismember(&after, SIGTERM), 0) << "the helper's mask left on the caller";
  EXPECT_EQ(sigismember(&after, SIGRTMIN), 0) << "the helper's mask left on the caller";
}
