// Small helpers the suites share: a temporary directory, the error a call
// raises, whole-file reads and writes, trailing blanks cut, and the printer
// sent to a file.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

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

inline void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The printer goes to a file for the life of this object.
struct PrinterFile {
  explicit PrinterFile(const std::string& path) { setenv("DEVIO_PRINTER", path.c_str(), 1); }
  ~PrinterFile() { unsetenv("DEVIO_PRINTER"); }
  PrinterFile(const PrinterFile&) = delete;
  PrinterFile& operator=(const PrinterFile&) = delete;
};

}  // namespace testing_support
