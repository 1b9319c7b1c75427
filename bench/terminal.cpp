// What QXB costs a real terminal, in the pseudo-terminal harness of the
// end-to-end tests: the bytes sent while it counts a large file, the bytes
// of one Down repaint of a full page, and the processor time it takes while
// it waits at the key loop; the bytes of a Down repaint of a page of CJK
// text read as Linux text; and QXB on the large file from a pipe: the time
// to count it (keeping its copy under TMPDIR), the End repaint and the Up
// after it (read from the copy) and the peak memory of the process. Run by
// bench/run after `figures`, which makes both files.
//
//   terminal_figures FILE CJK_FILE
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// Counts the wide characters on rows 2 to the last.
int wide_cells(const e2e::Term& t) {
  int n = 0;
  for (int r = 2; r <= t.rows(); ++r)
    for (int c = 1; c <= t.cols(); ++c)
      if (t.cell(r, c).width == 2) ++n;
  return n;
}

// The KiB a Down repaint sends, from the key to the page after the
// working bar, once the terminal is quiet.
double down_repaint_kib(e2e::Term& t) {
  t.settle();
  const std::size_t before = t.bytes();
  t.type("\x1b[B");
  t.wait_row(1, "  Working...", 10);
  t.wait_row(1, "  Arrows", 10);
  t.settle();
  return static_cast<double>(t.bytes() - before) / 1024;
}

// A Down repaint of a page of CJK text under DEVIO_TEXT=linux: each of its
// characters is three bytes for two columns, a dear page for a terminal.
int cjk_down(const char* file) {
  e2e::Options o;
  o.env.push_back("DEVIO_TEXT=linux");
  e2e::Term t(QXB_PATH, {file}, o);
  if (!t.wait_row(1, "  Arrows", 60)) {
    std::fprintf(stderr, "QXB on the CJK file did not show its first page: %s\n", t.row(1).c_str());
    return 1;
  }
  const double down = down_repaint_kib(t);
  // Told, so that code page 437 cells in place of the characters are seen.
  std::printf("terminal: the CJK page showed %d wide characters\n", wide_cells(t));
  t.type("q");
  t.pump(2000);
  line("QXB Down repaint of a full page of CJK text", down, "KiB  ", "<= 4 KiB", down <= 4);
  return 0;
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
  double counted = -1, end = -1, up = -1;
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
      t.settle();
      const auto up_key = Clock::now();
      t.type("\x1b[A");
      t.wait_row(1, "  Working...", 10);
      t.wait_row(1, "  Arrows", 600);
      up = seconds(Clock::now() - up_key) - 0.5;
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
  line("QXB on a pipe: Up after End, from the copy", up, "s    ", "none", true);
  line("QXB on a pipe: peak memory", mib, "MiB  ", "<= 8 MiB", mib <= 8);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: terminal_figures FILE CJK_FILE\n");
    return 2;
  }
  e2e::Term t(QXB_PATH, {argv[1]});
  // The pass is every byte from the banner's pause to the working bar's,
  // the bar's frame with it. A pass shorter than a frame draws no count:
  // the bar's frame is all it sends, and the rows' changes catch the bar
  // however soon the page follows it.
  const std::string counting = "  Determining number of lines in file :";
  bool banner = false, counted_on_show = false, ended = false;
  Clock::time_point banner_at{}, end{};
  t.on_change([&](int row) {
    if (row == 4 && !banner && t.row(4).starts_with("  Written by")) {
      banner = true;
      banner_at = Clock::now();
    }
    if (row != 1 || ended) return;
    if (t.row(1).starts_with(counting)) counted_on_show = true;
    if (t.row(1).starts_with("  Working...")) {
      ended = true;
      end = Clock::now();
    }
  });
  if (!t.wait_row(4, "  Written by")) {
    std::fprintf(stderr, "no banner: %s\n", t.row(4).c_str());
    return 1;
  }
  t.settle();
  const std::size_t start_bytes = t.bytes();
  if (!t.wait_for([&] { return ended; }, 600)) {
    std::fprintf(stderr, "the counting did not end: %s\n", t.row(1).c_str());
    return 1;
  }
  t.settle();
  t.on_change(nullptr);
  // Less the banner's pause; both ends are seen a little late.
  const double counted = std::max(0.0, seconds(end - banner_at) - 1);
  const std::size_t counting_bytes = t.bytes() - start_bytes;
  if (!t.wait_row(1, "  Arrows", 60)) return 1;

  const double down = down_repaint_kib(t);

  const double cpu_before = cpu_seconds(t.pid());
  const auto idle_start = Clock::now();
  t.pump(5000);
  const double idle = (cpu_seconds(t.pid()) - cpu_before) / seconds(Clock::now() - idle_start) * 100;
  t.type("q");
  t.pump(2000);

  std::printf("terminal: QXB counting took about %.3f s in the pseudo-terminal and sent %zu bytes%s\n", counted,
              counting_bytes, counted_on_show ? "" : " (the count itself never on show)");
  // Frames are paced (60 a second at most): a faster pass sends fewer bytes
  // in a shorter time, so its cost is the bytes of the pass, not their rate.
  const double pass = static_cast<double>(counting_bytes) / 1024;
  line("QXB counting pass, bytes to the terminal", pass, "KiB  ", "<= 1 KiB", pass <= 1);
  line("QXB Down repaint of a full page", down, "KiB  ", "<= 2.5 KiB", down <= 2.5);
  line("QXB idle at the key loop", idle, "% cpu", "< 0.5 %", idle < 0.5);
  if (int failed = cjk_down(argv[2])) return failed;
  return on_a_pipe(argv[1]);
}
