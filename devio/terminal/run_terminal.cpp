/*
 * Runs a program on a plain console that repaints every row on each show() and reports no keys,
 * breaks or sound. run_terminal() returns 2 unless standard input and output are both terminals;
 * otherwise it returns what run() gives.
 */
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "devio/console.h"
#include "devio/program.h"
#include "devio/terminal/terminal.h"

namespace devio {
namespace {

// A first plain console: draws the whole grid on every shown frame.
class PlainConsole : public Console {
 public:
  double now() override {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
  }
  void sleep_until(double t) override {
    double d = t - now();
    if (d > 0) std::this_thread::sleep_for(std::chrono::duration<double>(d));
  }
  void show(const Screen& screen, Show) override {
    std::string out = "\x1b[H";
    for (int r = 1; r <= rows; ++r) {
      out += screen.text(r);
      // No line break after the last row, which would scroll a terminal exactly that tall.
      if (r < rows) out += "\r\n";
    }
    if (::write(1, out.data(), out.size()) < 0) throw Hangup{};
  }
  bool next_key(std::string& key, double timeout) override {
    // Waits out the whole timeout, so a caller that loops on it keeps its pace.
    sleep_until(now() + timeout);
    key.clear();
    return false;
  }
  bool take_break() override { return false; }
  void flush_keys() override {}
  void play(const Tone&) override {}
  void silence() override {}
};

}  // namespace

int run_terminal(const std::function<void()>& program, int argc, char** argv) {
  if (!::isatty(0) || !::isatty(1)) {
    std::fputs("This program needs a terminal on its standard input and output.\n", stderr);
    return 2;
  }
  // Skips argv[0]; with argc 0 the range is empty.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  PlainConsole console;
  return run(console, program, std::move(args));
}

}  // namespace devio
