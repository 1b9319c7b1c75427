// Sequential text files by number: opening (with the error numbers it
// gives), writing, closing, and the files' start and end. An input's buffer
// and its refill are in buffer.cpp, number fields in fields.cpp; reading
// lines is the line machinery's (devio/lines/).
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "devio/files.h"
#include "devio/files/file_table.h"
#include "devio/files/input_copy.h"
#include "devio/lines/isa.h"
#include "devio/program/settings.h"
#include "devio/program/eintr.h"
#include "devio/program/running.h"
#include "devio/text.h"
#include "devio/text/codepage.h"

namespace devio::files_detail {
namespace {

constexpr int max_file_number = 255;

std::array<File, max_file_number + 1> files;

// The line-end rule a file opens with: Linux text's when the program said
// so (read_as_linux_text), else as the settings ask at the program's start.
bool lf_for_new_files = false;
// Whether a Ctrl-Z ends a file's data as it opens: not in Linux text
// (read_as_linux_text), whatever the line ends.
bool ctrl_z_for_new_files = true;

int open_error(int e, const std::string& path) {
  switch (e) {
    case ENOENT: {
      // A missing file in an existing directory, or a missing directory.
      auto slash = path.rfind('/');
      std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
      struct stat st {};
      if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return err::file_not_found;
      return err::path_not_found;
    }
    case ENOTDIR: return err::path_not_found;
    // A name longer than a name may be is a bad name; a whole path longer
    // than a path may be, a path that cannot be found.
    case ENAMETOOLONG: return path.size() >= PATH_MAX ? err::path_not_found : err::bad_file_name;
    case EACCES:
    case EISDIR:
    case EPERM: return err::access_denied;
    case EROFS:
    case ETXTBSY:
    case EAGAIN: return err::write_protected;
    case EMFILE:
    case ENFILE: return err::too_many_files;
    case ENXIO: return err::device_unavailable;  // a FIFO nobody reads
    case ENOSPC:
    case EDQUOT: return err::disk_full;
    case EIO: return err::disk_media;
    case ENOMEM: return err::out_of_memory;
    default: return err::device_io;
  }
}

}  // namespace

int write_error(int e) {
  switch (e) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return err::disk_full;  // past the file-size limit: as full as a full disk
    case EROFS:
    case EAGAIN: return err::write_protected;
    case EIO: return err::disk_media;
    case ENOMEM: return err::out_of_memory;
    default: return err::device_io;
  }
}

int read_error(int e) {
  switch (e) {
    case EISDIR: return err::access_denied;
    case EIO: return err::disk_media;
    case ENOMEM: return err::out_of_memory;
    default: return err::device_io;
  }
}

namespace {

// Trailing blanks are no part of a name, so a name of blanks is empty.
void check_name(std::string_view name, Loc where) {
  if (name.find_first_not_of(' ') == std::string_view::npos || name.find_first_of("*?") != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    raise(err::bad_file_name, where);
}

File& free_slot(int file, Loc where) {
  if (file < 1 || file > max_file_number) raise(err::file_not_open, where);
  File& f = files[static_cast<std::size_t>(file)];
  if (f.mode != Mode::closed) raise(err::file_already_open, where);
  return f;
}

}  // namespace

std::string what_failed(std::string_view doing, std::string_view name, int e) {
  std::string a(doing);
  a.append(" ").append(cp437_to_utf8(name));
  if (e != 0 && e != ENOENT) a.append(": ").append(std::strerror(e));
  return a;
}

std::string copy_failed(std::string_view name, int e) {
  std::string a = "keeping a copy of ";
  a.append(name == standard_input_name ? "standard input" : cp437_to_utf8(name));
  a.append(" in ").append(detail::temporary_directory()).append(": ");
  if (e != 0) return a.append(std::strerror(e));
  return a.append("the file system would have less than ")
      .append(std::to_string(detail::copy_spare_percent))
      .append(" % or ")
      .append(std::to_string(detail::copy_spare_least >> 20))
      .append(" MiB free");
}

void each_open_input(const std::function<void(File&)>& each) {
  for (File& f : files)
    if (f.mode == Mode::input) each(f);
}

File& slot(int file, Mode mode, Loc where) {
  if (file < 1 || file > max_file_number) raise(err::file_not_open, where);
  File& f = files[static_cast<std::size_t>(file)];
  if (f.mode == Mode::closed) raise(err::file_not_open, where);
  if (f.mode != mode) raise(err::bad_file_mode, where);
  return f;
}

namespace {

// The storage of an input or an output, made at its first open.
void ensure_buffer(std::unique_ptr<char[]>& buf, std::size_t size, Loc where) {
  if (buf) return;
  try {
    buf = std::make_unique<char[]>(size);
  } catch (const std::bad_alloc&) {
    raise(err::out_of_memory, where);
  }
}

// The descriptor of this process that `path` names ("/dev/stdin",
// "/dev/fd/3", "/proc/self/fd/3"), or -1.
int descriptor_named(std::string_view path) {
  if (path == "/dev/stdin") return 0;
  for (std::string_view dir : {"/dev/fd/", "/proc/self/fd/"}) {
    if (!path.starts_with(dir)) continue;
    std::string_view digits = path.substr(dir.size());
    int n = 0;
    if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string_view::npos)
      return -1;
    for (char c : digits) n = n * 10 + (c - '0');
    return n;
  }
  return -1;
}

// A socket opens by no name; one this process holds already (standard
// input given one) is read through a descriptor of its own on it. -1, with
// errno, for any other.
int open_held_socket(const std::string& path, const struct stat& named) {
  const int held = descriptor_named(path);
  struct stat st {};
  if (held < 0 || ::fstat(held, &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_dev != named.st_dev ||
      st.st_ino != named.st_ino) {
    errno = ENXIO;
    return -1;
  }
  return ::fcntl(held, F_DUPFD_CLOEXEC, 0);
}

// Another number that has the regular file `st` open.
bool open_elsewhere(const struct stat& st) {
  for (const File& f : files)
    if (f.mode != Mode::closed && f.regular && f.dev == st.st_dev && f.ino == st.st_ino) return true;
  return false;
}

// Opening never waits: a FIFO without a writer opens at once and reads as
// empty, one without a reader refuses at once. Files other than regular
// ones stay non-blocking, and their reads and writes wait in wait_ready,
// where the user can still end the program. Output is cut to length only
// once the file is known not to be open under another number.
void open_file(std::string_view name, int file, Mode mode, Loc where) {
  check_name(name, where);
  File& f = free_slot(file, where);
  if (mode == Mode::input) ensure_buffer(f.in.buf, storage_size(input_buffer_size), where);
  else ensure_buffer(f.out.buf, output_buffer_size, where);
  std::string path = host_path(name);
  int flags = mode == Mode::input ? O_RDONLY : (O_WRONLY | O_CREAT);
  // An input read once already is read again from its copy, whatever name
  // it goes by now; a name that now names another file opens that.
  detail::InputCopy* copy = nullptr;
  struct stat named {};
  if (mode == Mode::input && ::stat(path.c_str(), &named) == 0) copy = detail::copy_of(named);
  int fd;
  if (copy != nullptr) {
    fd = detail::reopen_input(*copy);
  } else {
    fd = detail::retry_eintr([&] { return ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666); });
    if (fd < 0 && errno == ENXIO && mode == Mode::input && S_ISSOCK(named.st_mode)) fd = open_held_socket(path, named);
  }
  if (fd < 0) {
    const int e = errno;
    raise(open_error(e, path), what_failed("opening", name, e), where);
  }
  auto refuse = [&](int number, int e) {
    ::close(fd);
    raise(number, what_failed("opening", name, e), where);
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) refuse(err::device_io, errno);
  // A directory opens for reading but holds no text.
  if (S_ISDIR(st.st_mode)) refuse(err::access_denied, EISDIR);
  bool regular = S_ISREG(st.st_mode);
  if (regular) {
    if (mode == Mode::output && open_elsewhere(st)) refuse(err::file_already_open, 0);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (mode == Mode::input) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (mode == Mode::output && st.st_size > 0 && ::ftruncate(fd, 0) != 0) refuse(write_error(errno), errno);
  }
  if (mode == Mode::input && copy == nullptr && detail::read_once(fd, st)) {
    copy = detail::start_copy(fd, st);
    if (copy == nullptr) {
      // The copy's own failure: its directory, its file system.
      const int e = errno;
      ::close(fd);
      raise(open_error(e, detail::temporary_directory() + "/"), copy_failed(name, e), where);
    }
  }
  f.copy = copy;
  f.name = name;
  f.mode = mode;
  f.fd = fd;
  f.dev = st.st_dev;
  f.ino = st.st_ino;
  // Input read through its copy counts as no regular file: only fill may read it.
  f.regular = regular && copy == nullptr;
  f.out.waiting = 0;
  f.in.pos = 0;
  f.in.end = 0;
  f.in.ended = false;
  f.in.cut = false;
  f.in.offset = 0;
  f.in.origin = 0;
  f.in.fills = 0;
  f.in.searched = true;
  f.in.ctrl_z_ends = ctrl_z_for_new_files;
  f.in.lf_ends = lf_for_new_files;
  f.in.scans = nullptr;
}

}  // namespace

namespace {

void write_all(const File& f, const char* p, std::size_t left, Loc where) {
  while (left > 0) {
    const ssize_t n = detail::retry_eintr([&] { return ::write(f.fd, p, left); });
    if (n < 0 && errno == EAGAIN) {
      if (detail::wait_ready(f.fd, POLLOUT, -1)) continue;
      raise(err::device_io, what_failed("writing to", f.name), where);
    }
    if (n < 0) {
      const int e = errno;
      raise(write_error(e), what_failed("writing to", f.name, e), where);
    }
    if (n == 0) raise(err::disk_full, what_failed("writing to", f.name), where);
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

void flush_output(File& f, Loc where) {
  const std::size_t waiting = f.out.waiting;
  // What did not go out is dropped once the failure has been raised, so the
  // same failure is not raised again when the file is closed.
  f.out.waiting = 0;
  write_all(f, f.out.buf.get(), waiting, where);
}

// Output is buffered and written out when the buffer is full and when the
// file is closed. A failure of the device (a full disk above all) is raised
// by the write that made the buffer go out, or by close_all; the bytes that
// reached the file before it stay there.
void put(File& f, std::string_view s, Loc where) {
  if (f.out.waiting + s.size() > output_buffer_size) {
    flush_output(f, where);
    if (s.size() >= output_buffer_size) {
      // Too big to hold: straight from the caller's bytes.
      write_all(f, s.data(), s.size(), where);
      return;
    }
  }
  std::memcpy(f.out.buf.get() + f.out.waiting, s.data(), s.size());
  f.out.waiting += s.size();
}

// Closes one file; returns its failure, number 0 when none.
Error close_file(File& f) {
  Error failure{0, {}};
  if (f.mode == Mode::output) {
    try {
      detail::HoldErrors hold;
      flush_output(f, {});
    } catch (const Error& e) {
      failure = e;
    }
  }
  f.in.ahead.reset();  // before the file it reads is closed
  if (f.fd >= 0 && ::close(f.fd) != 0 && failure.number == 0 && errno != EINTR && f.mode == Mode::output) {
    const int e = errno;
    failure = Error{write_error(e), {}, what_failed("closing", f.name, e)};
  }
  f.fd = -1;
  f.copy = nullptr;
  f.mode = Mode::closed;
  f.in.pos = f.in.end = 0;
  f.in.ended = false;
  f.in.cut = false;
  return failure;
}

Error close_every_file() {
  Error failure{0, {}};
  for (File& f : files) {
    if (f.mode == Mode::closed) continue;
    Error e = close_file(f);
    if (failure.number == 0) failure = std::move(e);
  }
  return failure;
}

}  // namespace
}  // namespace devio::files_detail

namespace devio {

using namespace files_detail;

void open_input(std::string_view name, int file, Loc where) { open_file(name, file, Mode::input, where); }

void open_output(std::string_view name, int file, Loc where) { open_file(name, file, Mode::output, where); }

void write_text(int file, std::string_view s, Loc where) { put(slot(file, Mode::output, where), s, where); }

void write_number(int file, float x, Loc where) { write_text(file, number_text(x), where); }

void write_line_end(int file, Loc where) { write_text(file, "\r\n", where); }

void read_as_linux_text(bool linux_text) {
  lf_for_new_files = linux_text || detail::lf_line_ends_asked();
  ctrl_z_for_new_files = !linux_text;
  each_open_input([](File& f) {
    f.in.lf_ends = lf_for_new_files;
    f.in.scans = nullptr;
    set_ctrl_z_ends(f, ctrl_z_for_new_files);
  });
}

void close_all(Loc where) {
  Error failure = close_every_file();
  if (failure.number != 0) raise(failure.number, std::move(failure.what_failed), where);
}

namespace detail {

void files_start(std::vector<std::string> args) {
  close_every_file();
  drop_copies();
  lf_for_new_files = lf_line_ends_asked() || text_setting() != TextSetting::dos;
  // Until the program chooses Linux text, a Ctrl-Z ends a file's data.
  ctrl_z_for_new_files = true;
  command_tail_start(args);
}

void use_sse2_scans(bool only) {
  set_sse2_only(only);
  each_open_input([](File& f) { f.in.scans = nullptr; });
}

// A restart reads an input that cannot be read twice anew, as at the start.
Error files_end() {
  Error failure = close_every_file();
  drop_copies();
  return failure;
}

}  // namespace detail

}  // namespace devio
