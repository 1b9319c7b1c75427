// What the fuzz targets share: a broken property stops the run with the
// input that broke it, a readable printing of bytes for the report, and a
// scratch directory for targets that need files.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace fuzz_support {

// This process's scratch directory under /tmp, made on first use and
// removed with what it holds at exit.
inline const std::string& scratch_dir(const char* target) {
  static const std::string dir = [target] {
    std::string pattern = std::string("/tmp/") + target + "-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  static const bool removed_at_exit = [] {
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    });
    return true;
  }();
  (void)removed_at_exit;
  return dir;
}

// Bytes as a C string literal would spell them.
inline std::string shown(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c >= 32 && c < 127 && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  return out + "\"";
}

// Fails the run: libFuzzer saves the input as a crash.
[[noreturn]] inline void broken(const std::string& what) {
  std::fprintf(stderr, "\nPROPERTY BROKEN: %s\n", what.c_str());
  std::abort();
}

}  // namespace fuzz_support

// Checks a property; `what` is built only when it fails.
#define FUZZ_REQUIRE(ok, what)                   \
  do {                                           \
    if (!(ok)) fuzz_support::broken(what);       \
  } while (0)
