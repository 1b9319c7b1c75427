#include "devio/terminal/tty.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "devio/program/eintr.h"
#include "devio/program/threads.h"

namespace devio::term {
namespace {

constexpr std::size_t text_size = 4096;

// Everything here is read by signal handlers: plain data, set up in advance.
struct Saved {
  int fds[2] = {-1, -1};
  int count = 0;
  termios original[2]{};
  termios raw[2]{};
  int out = -1;
  // The program wants the terminal: from enter_raw until let_go. Cleared
  // before raw mode is left, so that no handler takes it back at the end.
  volatile sig_atomic_t wanted = 0;
  // It holds the terminal: raw settings in place and the welcome sent, so
  // a goodbye is owed. Each taking sends one welcome, each giving back one goodbye.
  volatile sig_atomic_t holding = 0;

  char goodbye[2][text_size]{};
  std::size_t goodbye_len[2] = {0, 0};
  std::atomic<int> goodbye_which{0};
  char welcome[text_size]{};
  std::size_t welcome_len = 0;

  int wake = -1;
  volatile sig_atomic_t ending = 0;
  volatile sig_atomic_t resized = 0;
  volatile sig_atomic_t continued = 0;
};

Saved saved;
sigset_t held_mask;  // the program thread's mask from let_go to leave_raw

// What the console does on each signal it takes.
enum class Kind {
  end,     // asks the program to end: the end sequence runs, then the signal ends the process
  crash,   // the terminal is given back at once, then the signal ends the process
  ignore,  // a failed write tells it instead, as an error of the write
  stop,
  cont,
  resize,
};

struct SignalRow {
  int sig;
  Kind kind;
};

// Every signal whose default action ends the process, and the ones the
// console must see. The real-time signals (SIGRTMIN to SIGRTMAX, known
// only at run time) end the program as the `end` rows do.
constexpr std::array<SignalRow, 27> signal_table = {{
    {SIGTERM, Kind::end},   {SIGHUP, Kind::end},     {SIGINT, Kind::end},    {SIGQUIT, Kind::end},
    {SIGUSR1, Kind::end},   {SIGUSR2, Kind::end},    {SIGALRM, Kind::end},   {SIGVTALRM, Kind::end},
    {SIGPROF, Kind::end},   {SIGXCPU, Kind::end},    {SIGIO, Kind::end},     {SIGPWR, Kind::end},
    {SIGSEGV, Kind::crash}, {SIGBUS, Kind::crash},   {SIGFPE, Kind::crash},  {SIGILL, Kind::crash},
    {SIGABRT, Kind::crash}, {SIGTRAP, Kind::crash},  {SIGSYS, Kind::crash},  {SIGSTKFLT, Kind::crash},
    {SIGPIPE, Kind::ignore}, {SIGXFSZ, Kind::ignore}, {SIGTSTP, Kind::stop},  {SIGTTIN, Kind::stop},
    {SIGTTOU, Kind::stop},  {SIGCONT, Kind::cont},   {SIGWINCH, Kind::resize},
}};

// The helper threads block what comes from outside and keep the faults
// open; the table must agree with them, or a signal meant for the
// program's thread lands on a helper, or a helper's crash skips the restore.
constexpr bool agrees_with_helpers(const SignalRow& row) {
  const bool outside = devio::detail::is_asynchronous(row.sig);
  switch (row.kind) {
    case Kind::crash: return !outside;
    case Kind::ignore: return !outside && devio::detail::is_write_signal(row.sig);
    default: return outside;
  }
}
constexpr bool table_agrees() {
  for (const SignalRow& row : signal_table)
    if (!agrees_with_helpers(row)) return false;
  for (int sig : devio::detail::asynchronous_signals) {
    bool found = sig == SIGCHLD || sig == SIGURG;  // ignored by default: nothing to give back
    for (const SignalRow& row : signal_table) found = found || row.sig == sig;
    if (!found) return false;
  }
  return true;
}
static_assert(table_agrees(), "the signal table and the helper threads' mask disagree");

struct sigaction old_actions[NSIG];
bool installed = false;

void write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = devio::detail::retry_eintr([&] { return ::write(fd, p, n); });
    if (w <= 0) return;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

void wake() {
  if (saved.wake >= 0) {
    char b = 1;
    [[maybe_unused]] ssize_t w = ::write(saved.wake, &b, 1);
  }
}

// The stop, continue and terminal-access signals, which take and give the
// terminal: each waits while another's handler (or let_go) is at work.
void add_job_signals(sigset_t* set) {
  for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT}) sigaddset(set, sig);
}

// In the terminal's foreground process group, where its settings are ours
// to change. A terminal that is not the controlling one has no such group.
bool in_foreground() {
  const pid_t group = tcgetpgrp(saved.fds[0]);
  return group < 0 || group == getpgrp();
}

// Async-signal-safe, as everything below: write(2), tcsetattr(3),
// tcgetpgrp(3) and the signal calls only.
void give_back() {
  if (!saved.holding) return;
  int which = saved.goodbye_which.load(std::memory_order_acquire);
  write_all(saved.out, saved.goodbye[which], saved.goodbye_len[which]);
  // In the background the shell has put its own settings back already.
  if (in_foreground())
    for (int i = 0; i < saved.count; ++i) tcsetattr(saved.fds[i], TCSANOW, &saved.original[i]);
  saved.holding = 0;
}

// Takes the terminal if the program wants it and may: once, however many
// continues come. Held already, the raw settings are put in place again
// without a word (after SIGSTOP the shell may have changed them).
void take() {
  if (!saved.wanted || saved.ending) return;
  if (!in_foreground()) {
    // Continued in the background after a stop the program never saw
    // (SIGSTOP): the shell has the terminal, so the modes go back to it
    // and the settings are left alone.
    if (saved.holding) {
      int which = saved.goodbye_which.load(std::memory_order_acquire);
      write_all(saved.out, saved.goodbye[which], saved.goodbye_len[which]);
      saved.holding = 0;
    }
    return;
  }
  for (int i = 0; i < saved.count; ++i) tcsetattr(saved.fds[i], TCSANOW, &saved.raw[i]);
  if (saved.holding) return;
  saved.holding = 1;
  write_all(saved.out, saved.welcome, saved.welcome_len);
}

// Ends the process by `sig` itself, as if nobody had caught it.
void die_by(int sig) {
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
}

// The thread whose crash gives the terminal back; 0 until one does.
std::atomic<pid_t> crashing{0};
static_assert(std::atomic<pid_t>::is_always_lock_free, "read and written in a signal handler");

// A crash on one thread may come while another thread's crash is giving
// the terminal back: that one waits, and the first ends the process once
// the terminal is back. A fault in the handler itself ends it at once.
void on_crash(int sig) {
  const auto me = static_cast<pid_t>(::syscall(SYS_gettid));
  pid_t first = 0;
  if (!crashing.compare_exchange_strong(first, me)) {
    if (first == me) die_by(sig);
    for (;;) ::pause();
  }
  give_back();
  die_by(sig);
}

void on_end(int sig) {
  int e = errno;
  if (saved.ending != 0) {
    // Asked twice: the program is stuck; leave at once.
    give_back();
    die_by(sig);
  }
  saved.ending = sig;
  wake();
  errno = e;
}

void on_stop(int);

void set_stop_handler(int sig) {
  struct sigaction sa{};
  sa.sa_handler = on_stop;
  sigemptyset(&sa.sa_mask);
  add_job_signals(&sa.sa_mask);
  // A read or a settings change refused in the background is not
  // restarted: it would only raise the signal again.
  sa.sa_flags = sig == SIGTSTP ? SA_RESTART : 0;
  sigaction(sig, &sa, nullptr);
}

// SIGTSTP, and SIGTTIN or SIGTTOU when the program reached for the
// terminal from the background: the terminal given back, the process
// stopped by the same signal (the shell tells which), taken again when
// continued in the foreground. A program asked to end goes on to its end.
void on_stop(int sig) {
  int e = errno;
  if (saved.ending != 0) {
    errno = e;
    return;
  }
  give_back();
  die_by(sig);  // stops here until SIGCONT
  set_stop_handler(sig);
  take();
  saved.continued = 1;
  wake();
  errno = e;
}

void on_continue(int) {
  int e = errno;
  take();
  saved.continued = 1;
  wake();
  errno = e;
}

void on_resize(int) {
  int e = errno;
  saved.resized = 1;
  wake();
  errno = e;
}

void copy_text(char* to, std::size_t& len, std::string_view text) {
  len = std::min(text.size(), text_size);
  std::memcpy(to, text.data(), len);
}

}  // namespace

bool enter_raw(int in, int out) {
  saved.count = 0;
  saved.out = out;
  struct stat a{}, b{};
  bool same = fstat(in, &a) == 0 && fstat(out, &b) == 0 && a.st_rdev == b.st_rdev;
  for (int fd : {in, out}) {
    if (saved.count == 1 && same) break;
    int i = saved.count;
    if (tcgetattr(fd, &saved.original[i]) != 0) return false;
    termios t = saved.original[i];
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    t.c_cflag |= CS8;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    saved.raw[i] = t;
    saved.fds[i] = fd;
    saved.count = i + 1;
  }
  saved.wanted = 1;
  // Started in the background: stopped as the terminal stops a program
  // that changes its settings from there, and taken on `fg` by the handler.
  if (installed && !in_foreground()) ::kill(0, SIGTTOU);
  sigset_t jobs, old;
  sigemptyset(&jobs);
  add_job_signals(&jobs);
  pthread_sigmask(SIG_BLOCK, &jobs, &old);
  take();
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return true;
}

bool let_go() {
  sigset_t jobs;
  sigemptyset(&jobs);
  add_job_signals(&jobs);
  pthread_sigmask(SIG_BLOCK, &jobs, &held_mask);
  saved.wanted = 0;
  return saved.holding != 0;
}

void leave_raw() {
  if (saved.holding) {
    if (in_foreground())
      for (int i = 0; i < saved.count; ++i) tcsetattr(saved.fds[i], TCSANOW, &saved.original[i]);
    saved.holding = 0;
  }
  pthread_sigmask(SIG_SETMASK, &held_mask, nullptr);
}

bool holding() { return saved.holding != 0; }

void set_goodbye(std::string_view text) {
  int next = 1 - saved.goodbye_which.load(std::memory_order_relaxed);
  copy_text(saved.goodbye[next], saved.goodbye_len[next], text);
  saved.goodbye_which.store(next, std::memory_order_release);
}

void set_welcome(std::string_view text) {
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &old);
  copy_text(saved.welcome, saved.welcome_len, text);
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

void install_signals(int wake_fd) {
  saved.wake = wake_fd;
  saved.ending = 0;
  saved.resized = 0;
  saved.continued = 0;
  auto set = [](int sig, void (*handler)(int), int flags) {
    struct sigaction sa{};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    if (handler == on_stop || handler == on_continue) add_job_signals(&sa.sa_mask);
    sa.sa_flags = flags;
    sigaction(sig, &sa, &old_actions[sig]);
  };
  for (const SignalRow& row : signal_table) {
    switch (row.kind) {
      case Kind::end: set(row.sig, on_end, SA_RESTART); break;
      case Kind::crash: set(row.sig, on_crash, SA_NODEFER); break;
      case Kind::ignore: set(row.sig, SIG_IGN, 0); break;
      case Kind::stop: set(row.sig, on_stop, row.sig == SIGTSTP ? SA_RESTART : 0); break;
      case Kind::cont: set(row.sig, on_continue, SA_RESTART); break;
      case Kind::resize: set(row.sig, on_resize, SA_RESTART); break;
    }
  }
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) set(sig, on_end, SA_RESTART);
  installed = true;
}

void remove_signals() {
  if (!installed) return;
  installed = false;
  for (const SignalRow& row : signal_table) sigaction(row.sig, &old_actions[row.sig], nullptr);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaction(sig, &old_actions[sig], nullptr);
  saved.wake = -1;
}

void suspend() { ::kill(0, SIGTSTP); }

int end_signal() { return saved.ending; }

bool take_resized() {
  if (saved.resized == 0) return false;
  saved.resized = 0;
  return true;
}

bool take_continued() {
  if (saved.continued == 0) return false;
  saved.continued = 0;
  return true;
}

}  // namespace devio::term
