// read_key between short steps of work, on the terminal console in a
// pseudo-terminal: a loop of a million steps of about a microsecond each,
// with a poll after every step and without. Prints both times and their
// ratio; the polls should cost under a tenth of the loop.
//
//   build/ci/bench/poll_bench [steps]    (built by scripts/test)
#include <pty.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "devio/screen.h"
#include "devio/terminal/terminal.h"

namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t sink = 1;

// About `n` nanoseconds of arithmetic, once calibrated.
void work(int n) {
  std::uint64_t x = sink;
  for (int i = 0; i < n; ++i) x = x * 6364136223846793005u + 1442695040888963407u;
  sink = x;
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

int steps = 1000000;
std::vector<int> lengths;  // the work of each step, mixed around a microsecond

double run_loop(bool poll) {
  auto t = Clock::now();
  for (int i = 0; i < steps; ++i) {
    work(lengths[static_cast<std::size_t>(i) % lengths.size()]);
    if (poll) devio::read_key();
  }
  return seconds_since(t);
}

void program() {
  // Iterations of `work` in a microsecond.
  int per_us = 1000;
  for (int round = 0; round < 3; ++round) {
    auto t = Clock::now();
    work(per_us * 10000);
    per_us = std::max(1, static_cast<int>(per_us * 10000 / (seconds_since(t) * 1e6)));
  }
  // Steps of 0.5 to 1.5 microseconds, a microsecond on average.
  for (int k = 0; k <= 10; ++k) lengths.push_back(per_us * (5 + k) / 10);
  std::vector<double> with, without;
  for (int round = 0; round < 5; ++round) {
    without.push_back(run_loop(false));
    with.push_back(run_loop(true));
  }
  std::sort(with.begin(), with.end());
  std::sort(without.begin(), without.end());
  double w = with[with.size() / 2], wo = without[without.size() / 2];
  std::fprintf(stderr, "%d steps of about 1 us: %.3f s without polls, %.3f s with a poll after each (median of 5): %+.1f %%\n",
               steps, wo, w, (w / wo - 1) * 100);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) steps = std::max(1, std::atoi(argv[1]));
  int master, slave;
  winsize ws{};
  ws.ws_col = 80;
  ws.ws_row = 25;
  if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
    std::perror("openpty");
    return 1;
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    ::dup2(slave, 0);
    ::dup2(slave, 1);
    ::close(master);
    ::close(slave);
    ::setenv("TERM", "xterm-256color", 1);
    char name[] = "poll_bench";
    char* args[] = {name, nullptr};
    std::exit(devio::run_terminal(program, 1, args));
  }
  ::close(slave);
  // Takes in what the console draws, as a terminal would.
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 200) > 0) {
      char buf[65536];
      if (::read(master, buf, sizeof buf) <= 0) break;
    }
    int st;
    if (::waitpid(pid, &st, WNOHANG) == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 1;
  }
  int st;
  ::waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 1;
}
