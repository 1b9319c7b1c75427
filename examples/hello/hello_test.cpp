// HELLO on the headless console: keys and typed lines in, the screen, the
// tones and the exit status out, on a virtual clock.
#include <cstdio>
#include <string>

#include "devio/headless/headless.h"
#include "devio/version.h"
#include "hello.h"

namespace {

int failures = 0;

void expect(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "FAILED: %s\n", what.c_str());
    ++failures;
  }
}

}  // namespace

int main() {
  {
    devio::Headless h;
    h.line("Ada").keys("tq");
    const int status = h.run(hello);
    expect(status == 0, "a quit ends with status 0, not " + std::to_string(status));
    expect(h.last().line(1) == "HELLO on devio " DEVIO_VERSION, "row 1: " + h.last().line(1));
    expect(h.last().line(2) == "Your name? Ada", "row 2: " + h.last().line(2));
    expect(h.last().line(3) == "Hello, Ada! T: a tone, F: your file, Q: quit", "row 3: " + h.last().line(3));
    expect(h.tones().size() == 1, "T plays one tone");
  }
  {
    devio::Headless h;
    h.line("Nobody").keys("f");
    const int status = h.run(hello);
    expect(status == 1, "a missing file ends through the trap with status 1, not " + std::to_string(status));
    expect(h.last().line(4) == "No file Nobody.txt", "row 4: " + h.last().line(4));
  }
  if (failures == 0) std::puts("hello_test: all passed");
  return failures == 0 ? 0 : 1;
}
