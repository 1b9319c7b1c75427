// Sequential text files by number: opening (with the error numbers it
// gives), the buffer each number reads through and its refilling, writing,
// closing, and the files' start and end. Reading lines is in line_ends.cpp,
// Find's skip in find_skip.cpp, number fields in fields.cpp.
//
// Input goes through one large buffer per file number, filled by read(2),
// or from its second fill on by a thread that reads a regular file ahead.
// The data ends at the first Ctrl-Z, so each fill looks for it once and cuts
// the buffer there: no line scan ever has to look for it again.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "devio/text/codepage.h"
#include "devio/files/file_table.h"
#include "devio/files.h"
#include "devio/printer.h"
#include "devio/lines/find_skip.h"
#include "devio/files/input_copy.h"
#include "devio/program/running.h"
#include "devio/lines/line_rule.h"
#include "devio/text.h"

namespace devio::files_detail {
namespace {

constexpr std::size_t input_buffer_size = 256 << 10;  // a multiple of 64
// Output is held until this much is waiting (or the file is closed).
constexpr std::size_t output_buffer_size = 64 << 10;
constexpr int max_file_number = 255;

std::array<File, max_file_number + 1> files;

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

std::string about(std::string_view doing, std::string_view name, int e) {
  std::string a(doing);
  a.append(" ").append(cp437_to_utf8(name));
  if (e != 0 && e != ENOENT) a.append(": ").append(std::strerror(e));
  return a;
}

File& slot(int file, Mode mode, Loc where) {
  if (file < 1 || file > max_file_number) raise(err::file_not_open, where);
  File& f = files[static_cast<std::size_t>(file)];
  if (f.mode == Mode::closed) raise(err::file_not_open, where);
  if (f.mode != mode) raise(err::bad_file_mode, where);
  return f;
}

namespace {

void ensure_buffer(File& f, std::size_t size, Loc where) {
  if (f.cap >= size) return;
  try {
    f.buf.reset();
    f.cap = 0;
    f.buf = std::make_unique<char[]>(size + 2 * page + block);
    f.cap = size;
  } catch (const std::bad_alloc&) {
    raise(err::out_of_memory, where);
  }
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
  ensure_buffer(f, mode == Mode::input ? input_buffer_size : output_buffer_size, where);
  std::string path = host_path(name);
  int flags = mode == Mode::input ? O_RDONLY : (O_WRONLY | O_CREAT);
  // An input read once already is read again from its copy.
  detail::InputCopy* copy = mode == Mode::input ? detail::copy_of(path) : nullptr;
  int fd;
  if (copy != nullptr) {
    fd = detail::reopen_input(*copy);
  } else {
    do fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    while (fd < 0 && errno == EINTR);
  }
  if (fd < 0) {
    const int e = errno;
    raise(open_error(e, path), about("opening", name, e), where);
  }
  auto refuse = [&](int number, int e) {
    ::close(fd);
    raise(number, about("opening", name, e), where);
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
    copy = detail::start_copy(path, fd);
    if (copy == nullptr) {
      const int e = errno;
      refuse(open_error(e, path), e);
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
  f.room = output_buffer_size;
  f.pos = 0;
  f.end = 0;
  f.ended = false;
  f.offset = 0;
  f.origin = 0;
  f.fills = 0;
  f.searched = true;
}

// The thread that reads ahead, for a second read of a regular file: a
// pass that reads more than one buffer's worth is likely to read on. Pieces
// land where fill would put them, with room for the unread bytes before.
void read_ahead(File& f) {
  if (f.ahead || !f.regular || ++f.fills != 2) return;
  constexpr std::size_t room = max_string + 2 * block + page;
  try {
    f.ahead = std::make_unique<detail::ReadAhead>(f.fd, static_cast<off_t>(f.offset), f.cap + 2 * page + block,
                                                  room, f.cap - room - page, read_skew);
  } catch (const std::exception&) {
    // No thread or no memory for it: plain reads do the same, more slowly.
  }
}

}  // namespace

void fill(File& f, Loc where, bool search) {
  if (!f.searched) search_ctrl_z(f, f.pos);
  const std::size_t left = f.end - f.pos;
  read_ahead(f);
  ssize_t n;
  int e = 0;
  bool copying = false;
  if (f.ahead) {
    const detail::ReadAhead::Piece p = f.ahead->take(f.buf, f.pos, left);
    n = p.bytes;
    e = p.error;
    if (n > 0) {
      f.pos = p.at - left;
      f.end = p.at;
    }
  } else {
    const auto base = reinterpret_cast<std::uintptr_t>(f.buf.get());
    const std::size_t front = (read_skew + f.offset - left - base) % page;
    if (left > 0) std::memmove(f.buf.get() + front, f.buf.get() + f.pos, left);
    f.pos = front;
    f.end = front + left;
    for (;;) {
      char* to = f.buf.get() + f.end;
      n = f.copy != nullptr ? detail::read_copied(*f.copy, to, f.cap - left, f.offset, copying)
                            : ::read(f.fd, to, f.cap - left);
      if (n >= 0) break;
      e = errno;
      if (copying) raise(write_error(e), about("keeping a copy of", f.name, e), where);
      if (e == EINTR) continue;
      if (e != EAGAIN || !detail::wait_ready(f.fd, POLLIN, -1)) break;
    }
  }
  f.origin = f.offset - f.end;
  if (n < 0) raise(read_error(e), about("reading", f.name, e), where);
  if (n == 0) {
    f.ended = true;
    return;
  }
  f.offset += static_cast<std::size_t>(n);
  char* fresh = f.buf.get() + f.end;
  if (!search) {
    // The counting of whole windows searches it on the way.
    f.unsearched = f.end;
    f.searched = false;
    f.end += static_cast<std::size_t>(n);
    return;
  }
  if (auto* z = static_cast<char*>(std::memchr(fresh, ctrl_z, static_cast<std::size_t>(n)))) {
    f.end += static_cast<std::size_t>(z - fresh);
    f.ended = true;
  } else {
    f.end += static_cast<std::size_t>(n);
  }
}

namespace {

void write_all(const File& f, const char* p, std::size_t left, Loc where) {
  while (left > 0) {
    ssize_t n = ::write(f.fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      if (detail::wait_ready(f.fd, POLLOUT, -1)) continue;
      raise(err::device_io, about("writing to", f.name), where);
    }
    if (n < 0) {
      const int e = errno;
      raise(write_error(e), about("writing to", f.name, e), where);
    }
    if (n == 0) raise(err::disk_full, about("writing to", f.name), where);
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

void flush_output(File& f, Loc where) {
  std::size_t waiting = f.end;
  // What did not go out is dropped once the failure has been raised, so the
  // same failure is not raised again when the file is closed.
  f.end = 0;
  write_all(f, f.buf.get(), waiting, where);
}

// Output is buffered and written out when the buffer is full and when the
// file is closed. A failure of the device (a full disk above all) is raised
// by the write that made the buffer go out, or by close_all; the bytes that
// reached the file before it stay there.
void put(File& f, std::string_view s, Loc where) {
  if (f.end + s.size() > f.room) {
    flush_output(f, where);
    if (s.size() >= f.room) {
      // Too big to hold: straight from the caller's bytes.
      write_all(f, s.data(), s.size(), where);
      return;
    }
  }
  std::memcpy(f.buf.get() + f.end, s.data(), s.size());
  f.end += s.size();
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
  f.ahead.reset();  // before the file it reads is closed
  if (f.fd >= 0 && ::close(f.fd) != 0 && failure.number == 0 && errno != EINTR && f.mode == Mode::output) {
    const int e = errno;
    failure = Error{write_error(e), {}, about("closing", f.name, e)};
  }
  f.fd = -1;
  f.copy = nullptr;
  f.mode = Mode::closed;
  f.pos = f.end = 0;
  f.ended = false;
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

bool sse2_only = false;  // tests of the SSE2 scans on a processor with AVX2

void choose_all_scans() { choose_key_search(choose_scans(sse2_only)); }

}  // namespace
}  // namespace devio::files_detail

namespace devio {

using namespace files_detail;

void open_input(std::string_view name, int file, Loc where) { open_file(name, file, Mode::input, where); }

void open_output(std::string_view name, int file, Loc where) { open_file(name, file, Mode::output, where); }

bool at_end(int file, Loc where) {
  File& f = slot(file, Mode::input, where);
  if (f.pos < f.end) return false;
  if (f.ended) return true;
  fill(f, where);
  return f.pos == f.end;
}

std::string_view peek_input(int file, std::size_t most, Loc where) {
  File& f = slot(file, Mode::input, where);
  if (f.regular && f.pos == f.end && !f.ended) {
    // Read where the next read starts, without reading: the file stays
    // unread for what comes next (the counting on threads needs it so).
    static std::string sample;
    sample.resize(most);
    std::size_t got = 0;
    while (got < most) {
      const ssize_t n = ::pread(f.fd, sample.data() + got, most - got, static_cast<off_t>(f.offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) raise(read_error(errno), where);
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    sample.resize(std::min(got, sample.find(ctrl_z)));
    return sample;
  }
  while (f.end - f.pos < most && !f.ended) fill(f, where);
  return {f.buf.get() + f.pos, std::min(most, f.end - f.pos)};
}

FileStamp input_stamp(int file, Loc where) {
  File& f = slot(file, Mode::input, where);
  if (f.copy != nullptr) {
    FileStamp stamp;
    stamp.copied = true;
    return stamp;
  }
  struct stat st {};
  if (!f.regular || ::fstat(f.fd, &st) != 0) return {};
  return {true, static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
          static_cast<long long>(st.st_size), st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec};
}

long long input_offset(int file, Loc where) {
  File& f = slot(file, Mode::input, where);
  return static_cast<long long>(f.origin + f.pos);
}

void read_input_from(int file, long long offset, Loc where) {
  File& f = slot(file, Mode::input, where);
  f.ahead.reset();
  // A copy is read at f.offset, as far as it holds the input.
  const bool copied = f.copy != nullptr && offset >= 0 && detail::copy_holds(*f.copy, static_cast<std::size_t>(offset));
  if (!copied && (!f.regular || offset < 0 || ::lseek(f.fd, static_cast<off_t>(offset), SEEK_SET) < 0))
    raise(err::device_io, where);
  f.pos = f.end = 0;
  f.ended = false;
  f.searched = true;
  f.offset = f.origin = static_cast<std::size_t>(offset);
  f.fills = 0;
}

void write_text(int file, std::string_view s, Loc where) { put(slot(file, Mode::output, where), s, where); }

void write_number(int file, float x, Loc where) { write_text(file, number_text(x), where); }

void write_line_end(int file, Loc where) { write_text(file, "\r\n", where); }

void close_all(Loc where) {
  Error failure = close_every_file();
  if (failure.number != 0) raise(failure.number, std::move(failure.about), where);
}

namespace detail {

void files_start(std::vector<std::string> args) {
  close_every_file();
  drop_copies();
  choose_all_scans();
  command_tail_start(args);
  printer_start();
}

// A restart reads an input that cannot be read twice anew, as at the start.
Error files_end() {
  Error failure = close_every_file();
  drop_copies();
  return failure;
}

void use_sse2_scans(bool only) {
  sse2_only = only;
  choose_all_scans();
}

}  // namespace detail

}  // namespace devio
