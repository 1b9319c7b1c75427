// What QXB costs a real terminal, in the pseudo-terminal harness of the
// end-to-end tests: the bytes a second sent while it counts a large file,
// the bytes of one Down repaint of a full page, and the processor time it
// takes while it waits at the key loop; and QXB on the same file from a
// pipe: the time to count it (keeping its copy under TMPDIR), the End
// repaint (read from the copy) and the peak memory of the process. Run by
// bench/run after `figures`.
//
//   terminal_figures FILE
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/e2e/harness.h"

namespace {

using e2e::Clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Processor seconds used by process `pid` so far.
double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string skip;
  for (int i = 3; i < 14; ++i) fields >> skip;  // fields 3 to 13
  long long user = 0, system = 0;
  fields >> user >> system;
  return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

void line(const char* what, double value, const char* unit, const char* target, bool holds) {
  std::printf("%-44s ours %9.2f %s | target %s: %s\n", what, value, unit, target, holds ? "holds" : "MISSED");
}

// `cat FILE | qxb`: the file written into a pipe by a process of ours.
int on_a_pipe(const char* file) {
  int p[2];
  if (::pipe(p) != 0) return 1;
  pid_t writer = ::fork();
  if (writer == 0) {
    ::close(p[0]);
    int fd = ::open(file, O_RDONLY);
    static char buf[1 << 16];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
      if (::write(p[1], buf, static_cast<std::size_t>(n)) != n) break;
    ::_exit(0);
  }
  ::close(p[1]);
  e2e::Options o;
  o.input = p[0];
  const auto start = Clock::now();
  double counted = -1, end = -1;
  long peak = -1;
  {
    e2e::Term t(QXB_PATH, {}, o);
    ::close(p[0]);
    if (t.wait_row(1, "  Arrows", 600)) {
      counted = seconds(Clock::now() - start) - 1.5;  // less the banner's and the working bar's pauses
      t.settle();
      const auto key = Clock::now();
      t.type("\x1b[F");
      t.wait_row(1, "  Working...", 10);
      t.wait_row(1, "  Arrows", 600);
      end = seconds(Clock::now() - key) - 0.5;  // less the working bar's pause
      peak = t.peak_kib();
    }
    t.type("q");
    t.pump(2000);
  }
  int st;
  ::waitpid(writer, &st, 0);
  if (peak < 0) {
    std::fprintf(stderr, "QXB on a pipe did not show its first page\n");
    return 1;
  }
  const double mib = static_cast<double>(peak) / 1024;
  line("QXB on a pipe: counting and copying", counted, "s    ", "none", true);
  line("QXB on a pipe: End repaint from the copy", end, "s    ", "none", true);
  line("QXB on a pipe: peak memory", mib, "MiB  ", "<= 8 MiB", mib <= 8);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: terminal_figures FILE\n");
    return 2;
  }
  e2e::Term t(QXB_PATH, {argv[1]});
  const std::string counting = "  Determining number of lines in file :";
  if (!t.wait_row(1, counting)) {
    std::fprintf(stderr, "no counting pass: %s\n", t.row(1).c_str());
    return 1;
  }
  const auto start = Clock::now();
  const std::size_t start_bytes = t.bytes();
  if (!t.wait_row(1, "  Working...", 600)) {
    std::fprintf(stderr, "the counting did not end: %s\n", t.row(1).c_str());
    return 1;
  }
  const double counted = seconds(Clock::now() - start);
  const std::size_t counting_bytes = t.bytes() - start_bytes;
  const double rate = static_cast<double>(counting_bytes) / std::max(counted, 1e-3) / 1024;
  if (!t.wait_row(1, "  Arrows", 60)) return 1;
  t.settle();

  const std::size_t before_down = t.bytes();
  t.type("\x1b[B");
  t.wait_row(1, "  Working...", 10);
  t.wait_row(1, "  Arrows", 10);
  t.settle();
  const double down = static_cast<double>(t.bytes() - before_down) / 1024;

  const double cpu_before = cpu_seconds(t.pid());
  const auto idle_start = Clock::now();
  t.pump(5000);
  const double idle = (cpu_seconds(t.pid()) - cpu_before) / seconds(Clock::now() - idle_start) * 100;
  t.type("q");
  t.pump(2000);

  std::printf("terminal: QXB counting took %.3f s in the pseudo-terminal and sent %zu bytes\n", counted,
              counting_bytes);
  line("QXB counting, bytes to the terminal", rate, "KiB/s", "<= 4 KiB/s", rate <= 4);
  line("QXB Down repaint of a full page", down, "KiB  ", "<= 2.5 KiB", down <= 2.5);
  line("QXB idle at the key loop", idle, "% cpu", "< 0.5 %", idle < 0.5);
  return on_a_pipe(argv[1]);
}
