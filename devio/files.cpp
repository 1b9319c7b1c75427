// Sequential text files by number, and the command tail.
//
// Input goes through one large buffer per file number, filled by read(2).
// Each fill lists where the CRs are (found 64 bytes at a time), so that
// finding a line end is taking the next entry, not a scan per line. The
// data ends at the first Ctrl-Z, so each fill looks for it once and cuts
// the buffer there: the line scan never has to look for it again.
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define DEVIO_AVX2 1
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "devio/files.h"
#include "devio/text.h"

namespace devio {
namespace {

constexpr std::size_t input_buffer_size = 256 << 10;  // a multiple of 64
// Output is held until this much is waiting (or the file is closed).
constexpr std::size_t output_buffer_size = 64 << 10;
constexpr int max_file_number = 255;
constexpr char ctrl_z = 26;

enum class Mode { closed, input, output };

struct File {
  Mode mode = Mode::closed;
  int fd = -1;
  // Kept across opens: the viewers reopen the same file number constantly.
  std::unique_ptr<char[]> buf;
  std::size_t cap = 0;
  // Input: the CRs in buf[0, end), ascending, each as its offset times 2,
  // plus 1 when an LF follows it. Lines take them in turn from crs[next];
  // a field read may pass some, which the next line read skips.
  std::unique_ptr<std::uint32_t[]> crs;
  std::size_t cr_count = 0;
  std::size_t next = 0;
  // Input: unread data is buf[pos, end); `ended` once read(2) gave the end
  // of the file or a Ctrl-Z was seen (the data then stops at `end`).
  std::size_t pos = 0;
  std::size_t end = 0;
  bool ended = false;
  // Output: bytes waiting in buf[0, end), written out at `room`.
  std::size_t room = 0;
};

std::array<File, max_file_number + 1> files;
std::string tail;

int open_error(int e, const std::string& path) {
  switch (e) {
    case ENOENT: {
      // A missing file in an existing directory, or a missing directory.
      std::string dir = ".";
      auto slash = path.rfind('/');
      if (slash == 0) dir = "/";
      else if (slash != std::string::npos) dir = path.substr(0, slash);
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
    case EDQUOT: return err::disk_full;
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

void check_name(std::string_view name, Loc where) {
  if (name.empty() || name.find_first_of("*?") != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    raise(err::bad_file_name, where);
}

File& free_slot(int file, Loc where) {
  if (file < 1 || file > max_file_number) raise(err::file_not_open, where);
  File& f = files[static_cast<std::size_t>(file)];
  if (f.mode != Mode::closed) raise(err::file_already_open, where);
  return f;
}

File& slot(int file, Mode mode, Loc where) {
  if (file < 1 || file > max_file_number) raise(err::file_not_open, where);
  File& f = files[static_cast<std::size_t>(file)];
  if (f.mode == Mode::closed) raise(err::file_not_open, where);
  if (f.mode != mode) raise(err::bad_file_mode, where);
  return f;
}

void ensure_buffer(File& f, std::size_t size, bool with_crs, Loc where) {
  try {
    if (f.cap < size) {
      f.buf.reset();
      f.crs.reset();
      f.cap = 0;
      f.buf = std::make_unique<char[]>(size);
      f.cap = size;
    }
    if (with_crs && !f.crs) f.crs = std::make_unique<std::uint32_t[]>(f.cap);
  } catch (const std::bad_alloc&) {
    raise(err::out_of_memory, where);
  }
}

// The CRs and the LFs among the 64 bytes at p, as bits.
struct Ends {
  std::uint64_t cr = 0;
  std::uint64_t lf = 0;
};

[[gnu::always_inline]] inline Ends ends_of(const char* p) {
  Ends e;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  for (int i = 0; i < 4; ++i) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    e.cr |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, cr))))
            << (16 * i);
    e.lf |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, lf))))
            << (16 * i);
  }
#else
  for (int i = 0; i < 64; ++i) {
    e.cr |= static_cast<std::uint64_t>(p[i] == '\r') << i;
    e.lf |= static_cast<std::uint64_t>(p[i] == '\n') << i;
  }
#endif
  return e;
}

#if defined(DEVIO_AVX2)
[[gnu::target("avx2")]] inline Ends ends_of_avx2(const char* p) {
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i lf = _mm256_set1_epi8('\n');
  __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  auto mask = [](int m) { return static_cast<std::uint64_t>(static_cast<std::uint32_t>(m)); };
  Ends e;
  e.cr = mask(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, cr))) |
         mask(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, cr))) << 32;
  e.lf = mask(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, lf))) |
         mask(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, lf))) << 32;
  return e;
}
#endif

template <Ends (*ends)(const char*)>
void index_with(File& f) {
  const char* b = f.buf.get();
  std::size_t words = (f.end + 63) / 64;
  std::uint32_t* out = f.crs.get();
  for (std::size_t w = 0; w < words; ++w) {
    const char* p = b + 64 * w;
    auto [cr, lf] = ends(p);
    if (cr == 0) continue;
    if (w + 1 == words && f.end % 64 != 0) {
      std::uint64_t valid = (std::uint64_t{1} << (f.end % 64)) - 1;
      cr &= valid;
      lf &= valid;
    }
    // Bit i: the byte after byte i is an LF.
    std::uint64_t lf_after = lf >> 1;
    if (64 * w + 64 < f.end && p[64] == '\n') lf_after |= std::uint64_t{1} << 63;
    auto base = static_cast<std::uint32_t>(128 * w);
    for (; cr != 0; cr &= cr - 1) {
      auto at = static_cast<std::uint32_t>(std::countr_zero(cr));
      *out++ = base + 2 * at + static_cast<std::uint32_t>((lf_after >> at) & 1);
    }
  }
  f.cr_count = static_cast<std::size_t>(out - f.crs.get());
  // A CR on the last byte is left out until the next fill shows whether an
  // LF follows it, so a listed CR always has its line end complete.
  if (!f.ended && f.cr_count > 0 && f.crs[f.cr_count - 1] / 2 == f.end - 1) --f.cr_count;
  f.next = 0;
}

void index_plain(File& f) { index_with<ends_of>(f); }

#if defined(DEVIO_AVX2)
// Flattened, so that the loop and its compares are all built for AVX2.
[[gnu::target("avx2"), gnu::flatten]] void index_avx2(File& f) { index_with<ends_of_avx2>(f); }
#endif

// Lists the CRs of buf[0, end).
void index_crs(File& f) {
#if defined(DEVIO_AVX2)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return index_avx2(f);
#endif
  index_plain(f);
}

// The entry of the first CR in buf[from, limit); nullptr when there is none.
const std::uint32_t* find_cr(File& f, std::size_t from, std::size_t limit) {
  while (f.next < f.cr_count && f.crs[f.next] / 2 < from) ++f.next;
  if (f.next < f.cr_count && f.crs[f.next] / 2 < limit) return &f.crs[f.next];
  return nullptr;
}

void open_file(std::string_view name, int file, Mode mode, Loc where) {
  check_name(name, where);
  File& f = free_slot(file, where);
  ensure_buffer(f, mode == Mode::input ? input_buffer_size : output_buffer_size, mode == Mode::input, where);
  std::string path = host_path(name);
  int flags = mode == Mode::input ? O_RDONLY : (O_WRONLY | O_CREAT | O_TRUNC);
  int fd;
  do fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) raise(open_error(errno, path), where);
  if (mode == Mode::input) {
    // A directory opens for reading but holds no text.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
      ::close(fd);
      raise(err::access_denied, where);
    }
    if (S_ISREG(st.st_mode)) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  f.mode = mode;
  f.fd = fd;
  f.room = output_buffer_size;
  f.pos = 0;
  f.end = 0;
  f.ended = false;
  f.cr_count = 0;
  f.next = 0;
}

// Reads more input after buf[pos, end), moving the unread bytes to the front
// first. Needs room left, which the line limit guarantees.
void fill(File& f, Loc where) {
  if (f.pos == f.end) {
    f.pos = f.end = 0;
  } else if (f.pos > 0) {
    std::memmove(f.buf.get(), f.buf.get() + f.pos, f.end - f.pos);
    f.end -= f.pos;
    f.pos = 0;
  }
  ssize_t n;
  do n = ::read(f.fd, f.buf.get() + f.end, f.cap - f.end);
  while (n < 0 && errno == EINTR);
  if (n < 0) {
    int e = errno;
    index_crs(f);
    raise(read_error(e), where);
  }
  if (n == 0) {
    f.ended = true;
    index_crs(f);
    return;
  }
  char* fresh = f.buf.get() + f.end;
  if (auto* z = static_cast<char*>(std::memchr(fresh, ctrl_z, static_cast<std::size_t>(n)))) {
    f.end += static_cast<std::size_t>(z - fresh);
    f.ended = true;
  } else {
    f.end += static_cast<std::size_t>(n);
  }
  index_crs(f);
}

std::string_view next_line_slowly(File& f, Loc where) {
  std::size_t scanned = 0;  // bytes from pos known to hold no listed CR
  for (;;) {
    const char* base = f.buf.get() + f.pos;
    std::size_t avail = f.end - f.pos;
    std::size_t limit = std::min(avail, max_string + 1);
    if (const std::uint32_t* cr = find_cr(f, f.pos + scanned, f.pos + limit)) {
      std::size_t len = *cr / 2 - f.pos;
      f.pos += len + 1 + (*cr & 1);
      ++f.next;
      return {base, len};
    }
    if (f.ended) {
      if (avail > max_string) raise(err::string_too_long, where);
      if (avail == 0) raise(err::input_past_end, where);
      f.pos = f.end;
      return {base, avail};
    }
    // Only the last byte can be a CR not listed yet.
    if (avail > max_string + 1) raise(err::string_too_long, where);
    scanned = avail > 0 ? avail - 1 : 0;
    fill(f, where);
  }
}

// The next line as a view into the buffer, valid until the next read; the
// line and its end are consumed. Most lines end at the next listed CR.
inline std::string_view next_line(File& f, Loc where) {
  if (f.next < f.cr_count) {
    std::uint32_t entry = f.crs[f.next];
    // Also fails for a CR before pos (one a field read went past).
    std::size_t len = entry / 2 - f.pos;
    if (len <= max_string) {
      std::string_view line(f.buf.get() + f.pos, len);
      f.pos += len + 1 + (entry & 1);
      ++f.next;
      return line;
    }
  }
  return next_line_slowly(f, where);
}

// The next byte without taking it; -1 at the end of the data.
int peek(File& f, Loc where) {
  if (f.pos == f.end) {
    if (f.ended) return -1;
    fill(f, where);
    if (f.pos == f.end) return -1;
  }
  return static_cast<unsigned char>(f.buf[f.pos]);
}

void write_all(int fd, const char* p, std::size_t left, Loc where) {
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) raise(write_error(errno), where);
    if (n == 0) raise(err::disk_full, where);
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

void flush_output(File& f, Loc where) {
  std::size_t waiting = f.end;
  // What did not go out is dropped once the failure has been raised, so the
  // same failure is not raised again when the file is closed.
  f.end = 0;
  write_all(f.fd, f.buf.get(), waiting, where);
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
      write_all(f.fd, s.data(), s.size(), where);
      return;
    }
  }
  std::memcpy(f.buf.get() + f.end, s.data(), s.size());
  f.end += s.size();
}

// Closes one file; returns the error number of its failure, 0 when none.
int close_file(File& f) {
  int failure = 0;
  if (f.mode == Mode::output) {
    try {
      flush_output(f, {});
    } catch (const Error& e) {
      failure = e.number;
    }
  }
  if (f.fd >= 0 && ::close(f.fd) != 0 && failure == 0 && errno != EINTR && f.mode == Mode::output)
    failure = write_error(errno);
  f.fd = -1;
  f.mode = Mode::closed;
  f.pos = f.end = 0;
  f.ended = false;
  return failure;
}

int close_every_file() {
  int failure = 0;
  for (File& f : files) {
    if (f.mode == Mode::closed) continue;
    int e = close_file(f);
    if (failure == 0) failure = e;
  }
  return failure;
}

}  // namespace

void open_input(std::string_view name, int file, Loc where) { open_file(name, file, Mode::input, where); }

void open_output(std::string_view name, int file, Loc where) { open_file(name, file, Mode::output, where); }

std::string read_line(int file, Loc where) {
  std::string line;
  read_line(file, line, where);
  return line;
}

void read_line(int file, std::string& line, Loc where) {
  std::string_view v = next_line(slot(file, Mode::input, where), where);
  line.assign(v.data(), v.size());
}

void skip_line(int file, Loc where) { next_line(slot(file, Mode::input, where), where); }

bool at_end(int file, Loc where) {
  File& f = slot(file, Mode::input, where);
  if (f.pos < f.end) return false;
  if (f.ended) return true;
  fill(f, where);
  return f.pos == f.end;
}

float read_number_field(int file, Loc where) {
  File& f = slot(file, Mode::input, where);
  int c = peek(f, where);
  while (c == ' ') {
    ++f.pos;
    c = peek(f, where);
  }
  if (c < 0) raise(err::input_past_end, where);
  char field[255];
  std::size_t n = 0;
  while (n < sizeof field && c >= 0 && c != ',' && c != ' ' && c != '\r') {
    if (c != '\t' && c != '\n') field[n++] = static_cast<char>(c);
    ++f.pos;
    c = peek(f, where);
  }
  while (c == ' ' || c == '\t' || c == '\n') {
    ++f.pos;
    c = peek(f, where);
  }
  if (c == ',') {
    ++f.pos;
  } else if (c == '\r') {
    ++f.pos;
    if (peek(f, where) == '\n') ++f.pos;
  }
  return read_number(std::string_view(field, n), nullptr, where);
}

void write_text(int file, std::string_view s, Loc where) { put(slot(file, Mode::output, where), s, where); }

void write_number(int file, float x, Loc where) { write_text(file, number_text(x), where); }

void write_line_end(int file, Loc where) { write_text(file, "\r\n", where); }

void close_all(Loc where) {
  if (int failure = close_every_file()) raise(failure, where);
}

std::string command_tail() { return tail; }

namespace detail {

void files_start(std::vector<std::string> args) {
  close_every_file();
  tail.clear();
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) tail += ' ';
    tail += args[i];
  }
  tail.erase(0, std::min(tail.find_first_not_of(' '), tail.size()));
  printer_start();
}

void files_end() { close_every_file(); }

}  // namespace detail

}  // namespace devio
