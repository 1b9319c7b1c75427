#include "devio/files/input_copy.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/socket.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "devio/program/eintr.h"
#include "devio/program/settings.h"

namespace devio::detail {

struct InputCopy {
  // The input's file, known by its device and inode.
  dev_t dev = 0;
  ino_t ino = 0;
  bool socket = false;  // shared with whoever handed it over: never made non-blocking
  int input = -1;  // the input itself
  int copy = -1;   // the temporary file
  // Holds the input's inode, reading nothing (a FIFO counts no reader in
  // it), so that no new file takes its number while the copy stands for it.
  int held = -1;
  std::size_t size = 0;
  bool ended = false;  // the input has given its end

  ~InputCopy() {
    if (input >= 0) ::close(input);
    if (copy >= 0) ::close(copy);
    if (held >= 0) ::close(held);
  }
};

namespace {

std::vector<std::unique_ptr<InputCopy>> copies;
bool tmpfile_refused = false;

// O_TMPFILE's file in `where`, or -1 with errno; refused, when the tests
// ask, as by a file system without it.
int unnamed_file(const std::string& where) {
  if (tmpfile_refused) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return ::open(where.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
}

// A file without a name: O_TMPFILE where the file system has it, else a
// named one unlinked at once.
int temporary_file() {
  const std::string where = temporary_directory();
  int fd = unnamed_file(where);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  std::string name = where + "/quillox-copy-XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

SpaceProbe space_probe = nullptr;

// Whether `more` bytes written to `fd` leave its file system its spare
// space. One that tells no size is taken at its word when a write fails.
bool leaves_spare(int fd, std::size_t more) {
  struct statvfs st {};
  if ((space_probe != nullptr ? space_probe(fd, &st) : ::fstatvfs(fd, &st)) != 0 || st.f_blocks == 0) return true;
  const unsigned long long unit = st.f_frsize != 0 ? st.f_frsize : st.f_bsize;
  const unsigned long long total = st.f_blocks * unit, free = st.f_bavail * unit;
  const unsigned long long spare = std::max(total / 100 * copy_spare_percent, copy_spare_least);
  return free >= spare && free - spare >= more;
}

bool write_all_at(int fd, const char* p, std::size_t n, std::size_t at) {
  while (n > 0) {
    const ssize_t w = retry_eintr([&] { return ::pwrite(fd, p, n, static_cast<off_t>(at)); });
    if (w < 0) return false;
    if (w == 0) {
      errno = ENOSPC;
      return false;
    }
    p += w;
    at += static_cast<std::size_t>(w);
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

bool read_once(int fd, const struct stat& st) {
  if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode)) return true;
  // A /proc file tells no size and is made anew by every read.
  struct statfs fs {};
  return S_ISREG(st.st_mode) && st.st_size == 0 && ::fstatfs(fd, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

InputCopy* copy_of(const struct stat& st) {
  for (auto& c : copies)
    if (c->dev == st.st_dev && c->ino == st.st_ino) return c.get();
  return nullptr;
}

InputCopy* start_copy(int fd, const struct stat& st) {
  auto c = std::make_unique<InputCopy>();
  c->dev = st.st_dev;
  c->ino = st.st_ino;
  c->socket = S_ISSOCK(st.st_mode);
  c->copy = temporary_file();
  if (c->copy < 0) return nullptr;
  c->input = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (c->input < 0) {
    const int e = errno;
    c.reset();
    errno = e;
    return nullptr;
  }
  c->held = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_PATH | O_CLOEXEC);
  copies.push_back(std::move(c));
  return copies.back().get();
}

// Once the input has ended only the copy is read, and the input is given
// up (a FIFO's writer then sees no reader left, as after a plain read).
int reopen_input(const InputCopy& copy) { return ::fcntl(copy.ended ? copy.copy : copy.input, F_DUPFD_CLOEXEC, 0); }

ssize_t read_copied(InputCopy& c, char* to, std::size_t size, std::size_t offset, CopyFailure& failed) {
  failed = CopyFailure::none;
  if (offset < c.size) return ::pread(c.copy, to, std::min(size, c.size - offset), static_cast<off_t>(offset));
  if (c.ended) return 0;
  ssize_t n = c.socket ? ::recv(c.input, to, size, MSG_DONTWAIT) : ::read(c.input, to, size);
  if (n == 0) {
    c.ended = true;
    ::close(c.input);
    c.input = -1;
  }
  if (n <= 0) return n;
  // What was read and not kept is lost to a later pass: the read fails.
  if (!leaves_spare(c.copy, static_cast<std::size_t>(n))) {
    failed = CopyFailure::spare_space;
    errno = ENOSPC;
    return -1;
  }
  if (!write_all_at(c.copy, to, static_cast<std::size_t>(n), c.size)) {
    failed = CopyFailure::writing;
    return -1;
  }
  c.size += static_cast<std::size_t>(n);
  return n;
}

bool copy_holds(const InputCopy& c, std::size_t offset) { return offset <= c.size; }

void drop_copies() { copies.clear(); }

void probe_space_with(SpaceProbe probe) { space_probe = probe; }

void refuse_tmpfile(bool refuse) { tmpfile_refused = refuse; }

}  // namespace devio::detail
