// A program in a pseudo-terminal with libvterm as its terminal: what a user
// of a real terminal sees, types and gets back.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "devio/terminal/glyphs.h"
#include "emulator.h"

namespace e2e {

using Clock = std::chrono::steady_clock;
inline constexpr double patience = 20;  // seconds; generous for a loaded machine

// The viewers' top line with the step at 1, as the terminal shows it.
inline const std::string viewer_status_line =
    "  Arrows  <End>  (F)ind  <Home>  (N)ext  <PGDN>  <PGUP>  (P)rint  (Q)uit  MV= 1";

struct Options {
  int cols = 80;
  int rows = 25;
  std::vector<std::string> env = {"TERM=xterm-256color", "COLORTERM=truecolor", "LANG=C.UTF-8"};
  std::string dir = "/";
  int input = -1;  // standard input in place of the terminal, when set
  // Standard error goes to this file when one is named; else it is the test's.
  std::string error_file;
  // Resource limits (soft and hard) the program starts under, as `ulimit` sets them.
  std::vector<std::pair<decltype(RLIMIT_FSIZE), rlim_t>> limits;
  // Signals blocked in the mask the program starts with, as a parent's mask is inherited.
  std::vector<int> blocked;
  // The leader behaves as a job-control shell: it takes the terminal's
  // foreground when the program stops, and runs fg, bg and kill on it.
  bool job_control = false;
};

// Bytes written to a pipe by a thread of the test, which closes its end
// after the last one. The program gets the other end as standard input.
class Feed {
 public:
  explicit Feed(std::string bytes) {
    ::signal(SIGPIPE, SIG_IGN);  // a program that ends early must not end the test
    if (::pipe2(fds_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    writer_ = std::thread([fd = fds_[1], b = std::move(bytes)] {
      std::string_view left = b;
      while (!left.empty()) {
        ssize_t n = ::write(fd, left.data(), left.size());
        if (n <= 0) break;
        left.remove_prefix(static_cast<std::size_t>(n));
      }
      ::close(fd);
    });
  }
  ~Feed() {
    ::close(fds_[0]);
    writer_.join();
  }
  Feed(const Feed&) = delete;
  Feed& operator=(const Feed&) = delete;
  int read_end() const { return fds_[0]; }

 private:
  int fds_[2] = {-1, -1};
  std::thread writer_;
};

// One run of `program` in a pseudo-terminal, with libvterm as its terminal.
// The program runs as a shell would start it: in its own process group in
// the foreground of the terminal's session.
class Term {
 public:
  Term(std::string program, const std::vector<std::string>& args, Options o = {})
      : opt_(std::move(o)), program_(std::move(program)), screen_(opt_.cols, opt_.rows) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(opt_.cols);
    ws.ws_row = static_cast<unsigned short>(opt_.rows);
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty");
    tcgetattr(slave_, &before_);
    start(args);
  }
  Term(const Term&) = delete;
  Term& operator=(const Term&) = delete;

  ~Term() {
    if (!exited_) {
      ::kill(pid_, SIGKILL);
      ::kill(leader_, SIGKILL);
      int st;
      ::waitpid(leader_, &st, 0);
    }
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
    if (jobs_ >= 0) ::close(jobs_);
    if (shell_ >= 0) ::close(shell_);
  }

  pid_t pid() const { return pid_; }
  const termios& settings_before() const { return before_; }
  termios settings_now() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }
  std::size_t bytes() const { return output_.size(); }
  const std::string& output() const { return output_; }
  bool cursor_visible() const { return screen_.cursor_visible(); }
  VTermPos cursor() const { return screen_.cursor(); }

  // Called with the 1-based number of every row whose cells change, as the
  // terminal takes in the program's output: sees what is shown however briefly.
  void on_change(std::function<void(int row)> f) { screen_.on_change(std::move(f)); }

  void type(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::write(master_, bytes.data(), bytes.size());
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // Reads what the program wrote for up to `ms` milliseconds.
  void pump(int ms) {
    auto until = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, std::max(0, left)) <= 0) return;
      char buf[65536];
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) return;
      output_.append(buf, static_cast<std::size_t>(n));
      screen_.feed(std::string_view(buf, static_cast<std::size_t>(n)));
    }
  }
  // Reads until nothing more comes for a moment.
  void settle() {
    for (std::size_t last = bytes();;) {
      pump(150);
      if (bytes() == last) return;
      last = bytes();
    }
  }

  bool wait_for(const std::function<bool()>& ok, double seconds = patience) {
    auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < until) {
      if (ok()) return true;
      pump(20);
    }
    return ok();
  }
  bool wait_row(int row, std::string_view text, double seconds = patience) {
    return wait_for([&] { return this->row(row).starts_with(text); }, seconds);
  }

  // Row `row` (1-based) as UTF-8, trailing blanks removed.
  std::string row(int row) const { return screen_.row(row); }
  VTermScreenCell cell(int row, int col) const { return screen_.cell(row, col); }
  int rows() const { return opt_.rows; }
  int cols() const { return opt_.cols; }

  void resize(int cols, int rows) {
    opt_.cols = cols;
    opt_.rows = rows;
    screen_.resize(cols, rows);
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    ::ioctl(master_, TIOCSWINSZ, &ws);
  }
  // Forgets what the terminal shows, as when another program drew over it.
  void scribble() {
    screen_.feed("\x1b[H\x1b[2J");
  }

  // The program's wait status once it has ended, or none.
  std::optional<int> wait_exit(double seconds = patience) {
    auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < until) {
      int st;
      if (::waitpid(leader_, &st, WNOHANG) == leader_) {
        exited_ = true;
        exited_at_ = Clock::now();
        settle();
        return st;
      }
      pump(20);
    }
    return std::nullopt;
  }

  // The wait status of the program's next stop or continue, as a shell's
  // waitpid with WUNTRACED and WCONTINUED sees it; none if it ends instead.
  std::optional<int> wait_job(double seconds = patience) {
    auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < until) {
      pollfd p{jobs_, POLLIN, 0};
      if (::poll(&p, 1, 0) > 0) {
        int st;
        if (::read(jobs_, &st, sizeof st) == sizeof st) return st;
        return std::nullopt;
      }
      pump(20);
    }
    return std::nullopt;
  }

  // When wait_exit saw the program end (within its 20 ms look).
  Clock::time_point exited_at() const { return exited_at_; }

  // The program's scheduler state letter from /proc ('S' sleeping, 'T' stopped).
  char state() const {
    std::ifstream f("/proc/" + std::to_string(pid_) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), {});
    auto p = s.rfind(')');
    return p == std::string::npos || p + 2 >= s.size() ? '?' : s[p + 2];
  }
  // CPU time the program has used, in seconds.
  double cpu_seconds() const {
    std::ifstream f("/proc/" + std::to_string(pid_) + "/schedstat");
    double ns = 0;
    if (f >> ns) return ns / 1e9;
    std::ifstream g("/proc/" + std::to_string(pid_) + "/stat");
    std::string s((std::istreambuf_iterator<char>(g)), {});
    std::istringstream in(s.substr(s.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
      if (i == 14) utime = std::stol(field);
      if (i == 15) stime = std::stol(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }

  // The program's peak resident memory so far, in KiB (VmHWM); -1 when unknown.
  long peak_kib() const {
    std::ifstream f("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(f, line))
      if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    return -1;
  }

  // As a job-control shell's `fg`, `bg` and `kill -<sig> %1` (which sends
  // SIGCONT after the signal); with Options::job_control only.
  void fg() { tell_shell('f'); }
  void bg() { tell_shell('b'); }
  void kill_job(int sig) {
    tell_shell('k');
    tell_shell(static_cast<char>(sig));
  }
  // Bytes typed that the program has not read yet.
  int unread() const {
    int n = 0;
    return ::ioctl(slave_, FIONREAD, &n) == 0 ? n : -1;
  }
  // The process group in the terminal's foreground.
  pid_t foreground() const { return ::tcgetpgrp(master_); }

  void hang_up() {
    ::close(slave_);
    slave_ = -1;
    ::close(master_);
    master_ = -1;
  }

 private:
  void tell_shell(char c) {
    [[maybe_unused]] ssize_t w = ::write(shell_, &c, 1);
  }

  void start(const std::vector<std::string>& args) {
    int report[2], orders[2];
    if (::pipe(report) != 0 || ::pipe(orders) != 0) throw std::runtime_error("pipe");
    leader_ = ::fork();
    if (leader_ == 0) {
      ::close(report[0]);
      ::close(orders[1]);
      // Only what the program is given stays open: the write end of a pipe
      // held here would keep the program from ever seeing its end.
      for (int fd = 3; fd < 1024; ++fd)
        if (fd != slave_ && fd != master_ && fd != report[1] && fd != orders[0] && fd != opt_.input) ::close(fd);
      ::setsid();
      ::ioctl(slave_, TIOCSCTTY, 0);
      ::signal(SIGHUP, SIG_IGN);
      ::signal(SIGTTOU, SIG_IGN);
      pid_t child = ::fork();
      if (child == 0) {
        ::setpgid(0, 0);
        ::signal(SIGHUP, SIG_DFL);
        ::signal(SIGTTOU, SIG_DFL);
        ::dup2(opt_.input >= 0 ? opt_.input : slave_, 0);
        ::dup2(slave_, 1);
        ::close(master_);
        ::close(slave_);
        ::close(report[1]);
        ::close(orders[0]);
        if (::chdir(opt_.dir.c_str()) != 0) ::_exit(126);
        if (!opt_.error_file.empty()) {
          int e = ::open(opt_.error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
          if (e < 0 || ::dup2(e, 2) < 0) ::_exit(126);
          ::close(e);
        }
        // Only the three standard files, whatever the test process holds:
        // a limit on open files then means the same in every run.
        ::close_range(3, ~0U, 0);
        for (auto [resource, limit] : opt_.limits) {
          rlimit r{limit, limit};
          if (::setrlimit(resource, &r) != 0) ::_exit(126);
        }
        sigset_t mask;
        sigemptyset(&mask);
        for (int sig : opt_.blocked) sigaddset(&mask, sig);
        ::sigprocmask(SIG_SETMASK, &mask, nullptr);
        std::vector<char*> argv;
        argv.push_back(program_.data());
        std::vector<std::string> a = args;
        for (auto& s : a) argv.push_back(s.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = opt_.env;
        for (const char* keep : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
          if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
        }
        std::vector<char*> envp;
        for (auto& s : env) envp.push_back(s.data());
        envp.push_back(nullptr);
        ::execve(program_.c_str(), argv.data(), envp.data());
        ::_exit(127);
      }
      ::setpgid(child, child);
      ::tcsetpgrp(slave_, child);
      ::close(master_);  // the test alone holds the terminal's other side
      [[maybe_unused]] ssize_t w = ::write(report[1], &child, sizeof child);
      // Then every stop and continue, on the same pipe.
      int st;
      for (;;) {
        if (opt_.job_control && orders[0] >= 0) {
          // A shell's loop: the job's stops, and the test's orders between them.
          pid_t r = ::waitpid(child, &st, WUNTRACED | WCONTINUED | WNOHANG);
          if (r < 0 && errno != EINTR) break;
          if (r == 0 || r < 0) {
            pollfd p{orders[0], POLLIN, 0};
            if (::poll(&p, 1, 5) > 0) {
              char order = 0;
              if (::read(orders[0], &order, 1) != 1) {
                ::close(orders[0]);  // the test has gone: no more orders
                orders[0] = -1;
                continue;
              }
              if (order == 'f') ::tcsetpgrp(slave_, child);
              if (order == 'k') {
                char sig = 0;
                if (::read(orders[0], &sig, 1) == 1) ::killpg(child, sig);
              }
              ::killpg(child, SIGCONT);
            }
            continue;
          }
          if (WIFSTOPPED(st)) ::tcsetpgrp(slave_, ::getpgrp());  // the shell takes the terminal back
        } else {
          while (::waitpid(child, &st, WUNTRACED | WCONTINUED) < 0 && errno == EINTR) {
          }
        }
        if (!WIFSTOPPED(st) && !WIFCONTINUED(st)) break;
        w = ::write(report[1], &st, sizeof st);
      }
      ::close(report[1]);
      if (WIFSIGNALED(st)) {
        ::signal(WTERMSIG(st), SIG_DFL);
        ::kill(::getpid(), WTERMSIG(st));
      }
      ::_exit(WIFEXITED(st) ? WEXITSTATUS(st) : 255);
    }
    ::close(report[1]);
    ::close(orders[0]);
    shell_ = orders[1];
    if (::read(report[0], &pid_, sizeof pid_) != sizeof pid_) throw std::runtime_error("no program");
    jobs_ = report[0];
  }

  Options opt_;
  std::string program_;
  int master_ = -1, slave_ = -1;
  int jobs_ = -1;  // the leader's reports of stops and continues
  int shell_ = -1;  // the leader's orders, as a shell's commands
  pid_t leader_ = -1, pid_ = -1;
  bool exited_ = false;
  Clock::time_point exited_at_{};
  termios before_{};
  Emulator screen_;
  std::string output_;
};

inline bool same_settings(const termios& a, const termios& b);

// A start that the console refuses: what the program wrote, where, and how
// it ended.
struct Refusal {
  int status = -1;        // the wait status
  std::string output;     // what reached standard output (the terminal or a pipe)
  std::string error;      // what reached standard error
  bool settings_kept = false;  // the terminal's settings are as before
};

// Runs `program` with `env` as its whole environment: standard input on a
// fresh pseudo-terminal or /dev/null, standard output on that terminal or a
// pipe, standard error on a pipe. For programs that end at once.
inline Refusal run_refused(const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::string>& env, bool input_tty, bool output_tty) {
  Refusal r;
  int out[2], err[2];
  int master, slave;
  if (::pipe(out) != 0 || ::pipe(err) != 0 || openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return r;
  termios before{};
  tcgetattr(slave, &before);
  pid_t pid = ::fork();
  if (pid == 0) {
    int in = input_tty ? slave : ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    ::dup2(output_tty ? slave : out[1], 1);
    ::dup2(err[1], 2);
    std::vector<std::string> a = args;
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> e = env;
    std::vector<char*> envp;
    for (auto& s : e) envp.push_back(s.data());
    envp.push_back(nullptr);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  ::waitpid(pid, &r.status, 0);
  auto drain = [](int fd, std::string& to) {
    char buf[4096];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0) return;
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) return;
      to.append(buf, static_cast<std::size_t>(n));
    }
  };
  drain(output_tty ? master : out[0], r.output);
  drain(err[0], r.error);
  termios after{};
  tcgetattr(slave, &after);
  r.settings_kept = same_settings(before, after);
  for (int fd : {out[0], err[0], master, slave}) ::close(fd);
  return r;
}

inline bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

inline bool is_raw(const termios& t) { return (t.c_lflag & (ICANON | ECHO | ISIG)) == 0 && (t.c_oflag & OPOST) == 0; }

inline bool exited_with(int st, int code) { return WIFEXITED(st) && WEXITSTATUS(st) == code; }
inline bool killed_by(int st, int sig) { return WIFSIGNALED(st) && WTERMSIG(st) == sig; }
// The status as a shell tells it ($?): 128 + n after signal n.
inline int shell_status(int st) { return WIFSIGNALED(st) ? 128 + WTERMSIG(st) : WEXITSTATUS(st); }

}  // namespace e2e
