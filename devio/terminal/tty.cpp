#include "devio/terminal/tty.h"

#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "devio/program/eintr.h"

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
  volatile sig_atomic_t raw_now = 0;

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
constexpr std::array<SignalRow, 25> signal_table = {{
    {SIGTERM, Kind::end},   {SIGHUP, Kind::end},     {SIGINT, Kind::end},    {SIGQUIT, Kind::end},
    {SIGUSR1, Kind::end},   {SIGUSR2, Kind::end},    {SIGALRM, Kind::end},   {SIGVTALRM, Kind::end},
    {SIGPROF, Kind::end},   {SIGXCPU, Kind::end},    {SIGIO, Kind::end},     {SIGPWR, Kind::end},
    {SIGSEGV, Kind::crash}, {SIGBUS, Kind::crash},   {SIGFPE, Kind::crash},  {SIGILL, Kind::crash},
    {SIGABRT, Kind::crash}, {SIGTRAP, Kind::crash},  {SIGSYS, Kind::crash},  {SIGSTKFLT, Kind::crash},
    {SIGPIPE, Kind::ignore}, {SIGXFSZ, Kind::ignore}, {SIGTSTP, Kind::stop},  {SIGCONT, Kind::cont},
    {SIGWINCH, Kind::resize},
}};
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

// Async-signal-safe: write(2) and tcsetattr(3) only.
void restore_now() {
  if (!saved.raw_now) return;
  int which = saved.goodbye_which.load(std::memory_order_acquire);
  write_all(saved.out, saved.goodbye[which], saved.goodbye_len[which]);
  for (int i = 0; i < saved.count; ++i) tcsetattr(saved.fds[i], TCSANOW, &saved.original[i]);
  saved.raw_now = 0;
}

void raw_again() {
  for (int i = 0; i < saved.count; ++i) tcsetattr(saved.fds[i], TCSANOW, &saved.raw[i]);
  saved.raw_now = 1;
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

void on_crash(int sig) {
  restore_now();
  die_by(sig);
}

void on_end(int sig) {
  int e = errno;
  if (saved.ending != 0) {
    // Asked twice: the program is stuck; leave at once.
    restore_now();
    die_by(sig);
  }
  saved.ending = sig;
  wake();
  errno = e;
}

void on_stop(int) {
  int e = errno;
  restore_now();
  die_by(SIGTSTP);  // stops here until SIGCONT
  struct sigaction sa{};
  sa.sa_handler = on_stop;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &sa, nullptr);
  if (installed) raw_again();
  saved.continued = 1;
  wake();
  errno = e;
}

void on_continue(int) {
  int e = errno;
  // Stopped without a word (SIGSTOP): the settings may have been changed.
  if (installed) raw_again();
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
  for (int i = 0; i < saved.count; ++i) tcsetattr(saved.fds[i], TCSANOW, &saved.raw[i]);
  saved.raw_now = 1;
  return true;
}

void leave_raw() {
  if (!saved.raw_now) return;
  for (int i = 0; i < saved.count; ++i) tcsetattr(saved.fds[i], TCSANOW, &saved.original[i]);
  saved.raw_now = 0;
}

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
    sa.sa_flags = flags;
    sigaction(sig, &sa, &old_actions[sig]);
  };
  for (const SignalRow& row : signal_table) {
    switch (row.kind) {
      case Kind::end: set(row.sig, on_end, SA_RESTART); break;
      case Kind::crash: set(row.sig, on_crash, SA_RESETHAND | SA_NODEFER); break;
      case Kind::ignore: set(row.sig, SIG_IGN, 0); break;
      case Kind::stop: set(row.sig, on_stop, SA_RESTART); break;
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
