/*
 * Lets a viewer stand in a pipeline: one function picks the name to open, the other does a plain
 * copy in place of the viewer when output is no terminal. Both ask the same test whether the tail
 * means standard input, so they agree on it. The copy works on raw descriptors, and waits with
 * poll where either end is non-blocking.
 */
#include "devio/files/redirected.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "devio/text/codepage.h"
#include "devio/files.h"
#include "devio/program/eintr.h"
#include "devio/program/running.h"

namespace devio {
namespace {

bool names_standard_input(std::string_view tail) {
  struct stat st {};
  // lstat does not follow links, so even a dangling link named "-" counts as a file of that name.
  return tail.empty() || (tail == "-" && ::lstat(host_path(tail).c_str(), &st) != 0);
}

bool write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = detail::retry_eintr([&] { return ::write(fd, p, n); });
    // A full non-blocking pipe gives EAGAIN, which is no failure: poll sleeps until there is room,
    // and the same bytes are tried again.
    if (w < 0 && errno == EAGAIN) {
      pollfd ready{fd, POLLOUT, 0};
      ::poll(&ready, 1, -1);
      continue;
    }
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

std::string viewed_name(std::string_view tail) {
  if (detail::layer().console->text_on_standard_input() && names_standard_input(tail))
    return std::string(standard_input_name);
  return std::string(tail);
}

std::optional<int> pass_through(int argc, char** argv) {
  if (::isatty(1)) return std::nullopt;
  const char* me = detail::program_name(argc, argv);
  const std::string tail = detail::tail_of({argv + (argc > 0 ? 1 : 0), argv + argc});
  const std::string typed = cp437_to_utf8(tail);
  int in = 0;
  // A "-" that gets here because input is a terminal names no file, so the open below fails and
  // reports it.
  if (!names_standard_input(tail) || ::isatty(0)) {
    if (tail.empty()) {
      std::fprintf(stderr, "%s: no file named and standard input is a terminal: nothing to copy\n", me);
      return 1;
    }
    in = detail::retry_eintr([&] { return ::open(host_path(tail).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY); });
    if (in < 0) {
      std::fprintf(stderr, "%s: %s: %s\n", me, typed.c_str(), std::strerror(errno));
      return 1;
    }
  }
  std::vector<char> buf(64 << 10);
  for (;;) {
    const ssize_t n = detail::retry_eintr([&] { return ::read(in, buf.data(), buf.size()); });
    if (n < 0 && errno == EAGAIN) {
      pollfd ready{in, POLLIN, 0};
      ::poll(&ready, 1, -1);
      continue;
    }
    if (n < 0) {
      std::fprintf(stderr, "%s: %s: %s\n", me, in == 0 ? "standard input" : typed.c_str(), std::strerror(errno));
      return 1;
    }
    if (n == 0) break;
    if (!write_all(1, buf.data(), static_cast<std::size_t>(n))) {
      std::fprintf(stderr, "%s: standard output: %s\n", me, std::strerror(errno));
      return 1;
    }
  }
  if (in != 0) ::close(in);
  return 0;
}

}  // namespace devio
