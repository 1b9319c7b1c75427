// What the fuzz targets share: a broken property stops the run with the
// input that broke it, and a readable printing of bytes for the report.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz_support {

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
