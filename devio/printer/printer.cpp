// The printer: an 80-column byte stream with print zones.
//
// The bytes go where DEVIO_PRINTER says: a file or device (opened for
// appending), or "|command", run by /bin/sh -c, which gets them on its
// standard input; unset, the file printer.out. The destination is reached
// when the first byte is sent and kept until the program ends. Each
// operation's bytes are written straight through, so a failing printer is
// reported by the operation that sent the character it failed at.
//
// A printer never hangs the program: bytes it does not take for a while
// are a time-out (error 24). A command is watched by a thread of its own
// that reaps it the moment it ends; a command that fails is an I/O error
// (57), at the first print when it fails at once, else at the next one.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devio/files.h"
#include "devio/printer.h"
#include "devio/program/eintr.h"
#include "devio/program/running.h"
#include "devio/program/settings.h"
#include "devio/program/threads.h"
#include "devio/text.h"

extern char** environ;

namespace devio {
namespace {

constexpr int width = 80;
constexpr int zone = 14;  // print zone width

// How long a command that neither reads nor ends may take before the first
// print goes on without knowing; one that fails at once has failed by then.
constexpr auto start_grace = std::chrono::seconds(1);
// How long the end of the program waits for the command to finish its job;
// after that it is left to finish on its own.
constexpr auto end_grace = std::chrono::seconds(3);

double timeout_seconds = 30;

// The printer command's end, as its watcher thread sees it.
struct Command {
  std::mutex m;
  std::condition_variable changed;
  bool ended = false;
  int status = 0;

  bool failed() const { return ended && !(WIFEXITED(status) && WEXITSTATUS(status) == 0); }
};

struct Printer {
  int fd = -1;
  std::shared_ptr<Command> command;
  bool started = false;  // the command has been looked at after its start
  int column = 0;
  // The bytes of the operation being sent, with the column after each.
  std::string out;
  std::vector<unsigned char> column_after;
};

Printer printer;

// Where the bytes go, as DEVIO_PRINTER names it.
std::string destination() { return detail::printer_destination(); }

// What failed, for the line that tells the cause: "printing to |lp: the
// command exited with status 1".
std::string printer_failure(const std::string& reason) {
  std::string a = "printing to " + destination();
  if (!reason.empty()) a += ": " + reason;
  return a;
}
std::string printer_failure_errno(int e) { return printer_failure(std::strerror(e)); }

// Reaps the command as soon as it ends, on a thread of its own.
void watch(pid_t pid, const std::shared_ptr<Command>& command) {
  detail::quiet_thread([pid, command] {
    int status = 0;
    detail::retry_eintr([&] { return ::waitpid(pid, &status, 0); });
    {
      std::lock_guard<std::mutex> lock(command->m);
      command->ended = true;
      command->status = status;
    }
    command->changed.notify_all();
  }, "printer").detach();  // the name: for the fault seam of the tests
}

void start_command(const char* cmd, Loc where) {
  // A command that has gone must fail the write, not end the program.
  std::signal(SIGPIPE, SIG_IGN);
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) raise(err::device_io, printer_failure_errno(errno), where);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
  // What a spooler says ("request id is ...") must not land on the screen.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_init(&attr);
  sigset_t reset;
  sigemptyset(&reset);
  sigaddset(&reset, SIGPIPE);
  sigaddset(&reset, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attr, &reset);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  std::string sh = "/bin/sh", c = "-c", line = cmd;
  char* argv[] = {sh.data(), c.data(), line.data(), nullptr};
  pid_t pid = -1;
  int e = ::posix_spawn(&pid, "/bin/sh", &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(ends[0]);
  if (e != 0) {
    ::close(ends[1]);
    raise(err::device_io, printer_failure_errno(e), where);
  }
  // Our end never blocks: a command that does not read is waited for in
  // wait_ready, up to the time-out.
  ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK);
  printer.fd = ends[1];
  printer.command = std::make_shared<Command>();
  printer.started = false;
  watch(pid, printer.command);
}

void open_destination(Loc where) {
  const std::string name = destination();
  const char* dest = name.c_str();
  if (dest[0] == '|') return start_command(dest + 1, where);
  // Non-blocking: a FIFO with no reader refuses at once, and a device that
  // does not take the bytes is waited for up to the time-out.
  int fd;
  fd = detail::retry_eintr(
      [&] { return ::open(dest, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666); });
  if (fd < 0) {
    const int e = errno;
    raise(e == ENOSPC ? err::out_of_paper : err::device_io, printer_failure_errno(e), where);
  }
  printer.fd = fd;
}

// True when the command has failed: it ended with a status other than 0, or
// it ended and left bytes unread that nobody will ever print.
bool command_failed(Command& c) {
  std::lock_guard<std::mutex> lock(c.m);
  if (!c.ended) return false;
  int unread = 0;
  return c.failed() || (::ioctl(printer.fd, FIONREAD, &unread) == 0 && unread > 0);
}

// Why a command that has ended failed the print.
std::string command_end(Command& c) {
  std::lock_guard<std::mutex> lock(c.m);
  if (WIFEXITED(c.status) && WEXITSTATUS(c.status) != 0)
    return "the command exited with status " + std::to_string(WEXITSTATUS(c.status));
  if (WIFSIGNALED(c.status)) return "the command was ended by signal " + std::to_string(WTERMSIG(c.status));
  return "the command ended without reading everything";
}

// After the first bytes went to a fresh command: waits until it reads them
// or ends, or the grace time is over, so that a command that fails at once
// (not found, not executable, `false`) fails the print that started it.
void await_start(Command& c) {
  auto until = std::chrono::steady_clock::now() + start_grace;
  auto unread = [] {
    int n = 0;
    return ::ioctl(printer.fd, FIONREAD, &n) == 0 ? n : 0;
  };
  std::unique_lock<std::mutex> lock(c.m);
  while (!c.ended && unread() > 0 && std::chrono::steady_clock::now() < until)
    c.changed.wait_for(lock, std::chrono::milliseconds(5));
}

int write_error(int e) {
  switch (e) {
    case ENOSPC: return err::out_of_paper;
    case EFBIG: return err::disk_full;  // a printer file past the file-size limit
    case ETIMEDOUT: return err::printer_timeout;
    default: return err::device_io;
  }
}

// Break is looked at only before a string or a number goes out, as on the
// screen; a zone move or a line end does not end the program.
void begin(bool item) {
  if (item && detail::running()) detail::check_break();
  printer.out.clear();
  printer.column_after.clear();
}

void push(char c, int column) {
  printer.out.push_back(c);
  printer.column_after.push_back(static_cast<unsigned char>(column));
}

void line_end() {
  push('\r', 0);
  push('\n', 0);
}

// The columns a character of UTF-8 text takes on the printer's line.
int columns_of(char32_t c) {
  switch (char_kind(c)) {
    case CharKind::wide:
      return 2;
    case CharKind::mark:
    case CharKind::hidden:
      return 0;
    default:
      return 1;
  }
}

// With `utf8` a character is a UTF-8 sequence, sent whole before it counts
// its columns; one two columns wide that would cross the line's end starts
// the next line.
void chars(std::string_view s, int& column, bool utf8 = false) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (static_cast<unsigned char>(c) < 32) {
      push(c, column);
      continue;
    }
    int w = 1;
    std::size_t n = 1;
    if (utf8 && static_cast<unsigned char>(c) >= 0x80) {
      const Utf8Char u = utf8_char_at(s, i);
      if (u.length > 0) {
        w = columns_of(u.c);
        n = u.length;
      }
    }
    if (column + w > width) {
      column = 0;
      line_end();
    }
    for (std::size_t k = 1; k < n; ++k) push(s[i++], column);
    column += w;
    push(s[i], column);
    if (column == width) {
      // The marks that ride on the last character go with it.
      while (utf8 && i + 1 < s.size()) {
        const Utf8Char u = utf8_char_at(s, i + 1);
        if (u.length == 0 || columns_of(u.c) != 0) break;
        for (std::size_t k = 0; k < u.length; ++k) push(s[++i], column);
      }
      column = 0;
      line_end();
    }
  }
}

// The columns UTF-8 text takes, as chars counts them, for the fit rule;
// a control counts one there, as in printer_text.
std::size_t columns_of(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const Utf8Char u = b < 0x80 ? Utf8Char{b, 1} : utf8_char_at(s, i);
    if (u.length == 0) {
      ++n;
      ++i;
      continue;
    }
    n += static_cast<std::size_t>(b < 0x80 ? 1 : columns_of(u.c));
    i += u.length;
  }
  return n;
}

// Sends what the operation built. On a failure the column is that of the
// last byte that went out.
void send(int column, Loc where) {
  if (printer.out.empty()) return;
  if (printer.fd < 0) open_destination(where);
  if (printer.command && printer.started && command_failed(*printer.command))
    raise(err::device_io, printer_failure(command_end(*printer.command)), where);
  std::size_t done = 0;
  auto fail = [&](int number, std::string reason) {
    if (done > 0) printer.column = printer.column_after[done - 1];
    raise(number, printer_failure(reason), where);
  };
  while (done < printer.out.size()) {
    const ssize_t n = detail::retry_eintr(
        [&] { return ::write(printer.fd, printer.out.data() + done, printer.out.size() - done); });
    if (n < 0 && errno == EAGAIN) {
      if (!detail::wait_ready(printer.fd, POLLOUT, timeout_seconds))
        fail(err::printer_timeout, "it took no bytes in time");
      continue;
    }
    if (n < 0) {
      const int e = errno;
      // A command that has gone says best why its pipe is broken; it is
      // reaped a moment after it closed the pipe.
      if (e == EPIPE && printer.command) {
        Command& c = *printer.command;
        {
          std::unique_lock<std::mutex> lock(c.m);
          c.changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return c.ended; });
        }
        if (command_failed(c)) fail(err::device_io, command_end(c));
      }
      fail(write_error(e), std::strerror(e));
    }
    if (n == 0) fail(err::device_io, {});
    done += static_cast<std::size_t>(n);
  }
  if (printer.command && !printer.started) {
    printer.started = true;
    await_start(*printer.command);
    if (command_failed(*printer.command)) raise(err::device_io, printer_failure(command_end(*printer.command)), where);
  }
  printer.column = column;
}

}  // namespace

namespace {
// An item of `n` characters: the fit rule, then the characters.
void item(std::string_view s, std::size_t n, bool utf8, Loc where) {
  begin(true);
  int column = printer.column;
  if (static_cast<std::size_t>(column) + n > std::size_t{width} && n <= std::size_t{width}) {
    line_end();
    column = 0;
  }
  chars(s, column, utf8);
  send(column, where);
}
}  // namespace

void printer_text(std::string_view s, Loc where) { item(s, s.size(), false, where); }

void printer_text_utf8(std::string_view s, Loc where) { item(s, columns_of(s), true, where); }

void printer_number(float x, Loc where) { printer_text(number_text(x), where); }

void printer_zone(Loc where) {
  begin(false);
  int column = printer.column;
  int next = (column / zone + 1) * zone;
  if (next + zone >= width) {
    line_end();
    column = 0;
  } else {
    while (column < next) push(' ', ++column);
  }
  send(column, where);
}

void printer_line_end(Loc where) {
  begin(false);
  line_end();
  send(0, where);
}

namespace detail {

PrinterEnd printer_end() {
  if (printer.fd >= 0) ::close(printer.fd);
  printer.fd = -1;
  PrinterEnd end;
  if (printer.command) {
    // The command gets its end of input and a little while to finish; one
    // that fails then has lost the printout (lp with no printer exits 1
    // after reading it all), and a spooler still at work is left to finish
    // on its own, but not unsaid.
    Command& c = *printer.command;
    bool ended;
    {
      std::unique_lock<std::mutex> lock(c.m);
      ended = c.changed.wait_for(lock, end_grace, [&] { return c.ended; });
    }
    if (!ended) {
      end.left_running = printer_failure("the command was left running");
    } else if (c.failed()) {
      end.failure = Error{err::device_io, {}, printer_failure(command_end(c))};
    }
  }
  printer.command.reset();
  return end;
}

void printer_start() {
  (void)printer_end();
  printer.column = 0;
}

void set_printer_timeout(double seconds) { timeout_seconds = seconds; }

}  // namespace detail

}  // namespace devio
