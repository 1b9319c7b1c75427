// The printer: an 80-column byte stream with print zones.
//
// The bytes go where DEVIO_PRINTER says: a file or device (opened for
// appending), or "|command", which gets them on its standard input; unset,
// the file printer.out. The destination is reached when the first byte is
// sent and kept until the program ends. Each operation's bytes are written
// straight through, so a failing printer is reported by the operation that
// sent the character it failed at.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "devio/files.h"
#include "devio/layer.h"
#include "devio/text.h"

extern char** environ;

namespace devio {
namespace {

constexpr int width = 80;
constexpr int zone = 14;  // print zone width

struct Printer {
  int fd = -1;
  pid_t command = -1;
  int column = 0;
  // The bytes of the operation being sent, with the column after each.
  std::string out;
  std::vector<unsigned char> column_after;
};

Printer printer;

void open_destination(Loc where) {
  const char* dest = std::getenv("DEVIO_PRINTER");
  if (dest == nullptr || *dest == '\0') dest = "printer.out";
  if (dest[0] != '|') {
    int fd;
    do fd = ::open(dest, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) raise(errno == ENOSPC ? err::out_of_paper : err::device_io, where);
    printer.fd = fd;
    return;
  }
  // A command that has gone must fail the write, not end the program.
  std::signal(SIGPIPE, SIG_IGN);
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) raise(err::device_io, where);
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
  posix_spawnattr_setsigdefault(&attr, &reset);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  std::string sh = "/bin/sh", c = "-c", cmd = dest + 1;
  char* argv[] = {sh.data(), c.data(), cmd.data(), nullptr};
  pid_t pid = -1;
  int e = ::posix_spawn(&pid, "/bin/sh", &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(ends[0]);
  if (e != 0) {
    ::close(ends[1]);
    raise(err::device_io, where);
  }
  printer.fd = ends[1];
  printer.command = pid;
}

int write_error(int e) {
  switch (e) {
    case ENOSPC: return err::out_of_paper;
    case ETIMEDOUT:
    case EAGAIN: return err::printer_timeout;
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

void chars(std::string_view s, int& column) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) < 32) {
      push(c, column);
      continue;
    }
    push(c, ++column);
    if (column == width) {
      column = 0;
      line_end();
    }
  }
}

// Sends what the operation built. On a failure the column is that of the
// last byte that went out.
void send(int column, Loc where) {
  if (printer.out.empty()) return;
  if (printer.fd < 0) open_destination(where);
  std::size_t done = 0;
  while (done < printer.out.size()) {
    ssize_t n = ::write(printer.fd, printer.out.data() + done, printer.out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int failure = n < 0 ? write_error(errno) : err::device_io;
      if (done > 0) printer.column = printer.column_after[done - 1];
      raise(failure, where);
    }
    done += static_cast<std::size_t>(n);
  }
  printer.column = column;
}

}  // namespace

void printer_text(std::string_view s, Loc where) {
  begin(true);
  int column = printer.column;
  if (static_cast<std::size_t>(column) + s.size() > std::size_t{width} && s.size() <= std::size_t{width}) {
    line_end();
    column = 0;
  }
  chars(s, column);
  send(column, where);
}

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

void printer_end() {
  if (printer.fd >= 0) ::close(printer.fd);
  printer.fd = -1;
  if (printer.command > 0) {
    int status;
    while (::waitpid(printer.command, &status, 0) < 0 && errno == EINTR) {
    }
  }
  printer.command = -1;
}

void printer_start() {
  printer_end();
  printer.column = 0;
}

}  // namespace detail

}  // namespace devio
