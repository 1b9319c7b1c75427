// Small helpers the suites share: a temporary directory, the error a call
// raises, whole-file reads and writes, trailing blanks cut, the printer
// sent to a file, number fields read, and a code file worked out by hand.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <cerrno>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "devio/files.h"
#include "devio/program.h"

namespace testing_support {

// A fresh directory, removed with everything in it at the end of the test.
struct TempDir {
  std::filesystem::path path;
  explicit TempDir(const char* prefix = "devio") {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    path = mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string file(const std::string& name) const { return (path / name).string(); }
};

// A fresh directory made the working directory while the object lives.
struct WorkingDir {
  std::filesystem::path old = std::filesystem::current_path();
  TempDir dir;
  explicit WorkingDir(const char* prefix) : dir(prefix) { std::filesystem::current_path(dir.path); }
  ~WorkingDir() { std::filesystem::current_path(old); }
  WorkingDir(const WorkingDir&) = delete;
  WorkingDir& operator=(const WorkingDir&) = delete;
};

inline std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The error number that `f` raises; 0 when it raises none.
inline int error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const devio::Error& e) {
    return e.number;
  }
  return 0;
}

// `s` without its trailing blanks.
inline std::string trimmed(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// While one lives, a file may grow to `bytes` and no further, and a write
// past it fails as on a full disk (EFBIG) instead of ending the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) : old_xfsz_(::signal(SIGXFSZ, SIG_IGN)) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit low = old_;
    low.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &low);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, old_xfsz_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*old_xfsz_)(int);
};

// Writes `bytes` into `fd` on a thread of its own, as another program
// feeding a FIFO would, and closes it after.
inline std::thread feed(int fd, std::string bytes) {
  return std::thread([fd, b = std::move(bytes)] {
    for (std::string_view left = b; !left.empty();) {
      const ssize_t n = ::write(fd, left.data(), left.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      left.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fd);
  });
}

inline void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Field bytes as they are, then behind enough blanks (which a field read
// skips) that the first read of the file, 256 KiB, ends at each of their
// bytes in turn and just past them: every field and every field end is
// once cut by a read.
inline std::vector<std::string> across_first_read(const std::string& bytes) {
  constexpr std::size_t first_read = 256 << 10;
  std::vector<std::string> out = {bytes};
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) out.push_back(std::string(first_read - cut, ' ') + bytes);
  return out;
}

// The printer goes to a file for the life of this object.
struct PrinterFile {
  explicit PrinterFile(const std::string& path) { setenv("DEVIO_PRINTER", path.c_str(), 1); }
  ~PrinterFile() { unsetenv("DEVIO_PRINTER"); }
  PrinterFile(const PrinterFile&) = delete;
  PrinterFile& operator=(const PrinterFile&) = delete;
};

// `n` reads of a number field from file number 1: each value, or `past_end`
// for a read that finds no more data. Any other error propagates.
inline std::vector<float> number_fields(std::size_t n, float past_end) {
  std::vector<float> got;
  for (std::size_t i = 0; i < n; ++i) {
    try {
      got.push_back(devio::read_number_field(1));
    } catch (const devio::Error& e) {
      if (e.number != devio::err::input_past_end) throw;
      got.push_back(past_end);
    }
  }
  return got;
}

// What a MARVEN code file holds for `lines` under `keyword` (as the cipher
// uses it, upper case): for each character, its code less the keyword's,
// "-" or " " and the digits, then " ,"; 888 ends a line and 999 the file.
inline std::string code_file_of(const std::vector<std::string>& lines, const std::string& keyword) {
  std::string out;
  for (const auto& line : lines) {
    for (std::size_t i = 0; i < line.size(); ++i) {
      int code = static_cast<unsigned char>(line[i]) - static_cast<unsigned char>(keyword[i % keyword.size()]);
      out += code < 0 ? '-' : ' ';
      out += std::to_string(code < 0 ? -code : code);
      out += " ,";
    }
    out += "888\r\n";
  }
  return out + "999\r\n";
}

}  // namespace testing_support
