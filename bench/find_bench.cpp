// Find over a large file in QXB, for a string that occurs nowhere: the scan
// reads, upper-cases and searches every line. Only the Find is timed; the
// headless console's clock is virtual, so its pauses cost nothing.
//
//   FIND_BENCH_FILE=big.txt FIND_BENCH_TEXT=zebra ./find_bench
//
// Without FIND_BENCH_FILE a file of 2 million lines is made in the temporary
// directory. bench/find.sh makes the 1 GiB file and compares with grep.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "devio/files.h"
#include "devio/headless/headless.h"
#include "viewer/lines.h"
#include "viewer/search.h"
#include "viewer/state.h"
#include "viewer/viewer.h"

namespace {

namespace fs = std::filesystem;

std::string env_or(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::string(v) : fallback;
}

// Short CR LF lines of 48 characters, like the 1 GiB file of find.sh.
std::string made_file() {
  fs::path p = fs::temp_directory_path() / "find_bench_2m.txt";
  if (fs::exists(p)) return p.string();
  std::ofstream out(p, std::ios::binary);
  char line[64];
  for (long i = 1; i <= 2'000'000; ++i) {
    std::snprintf(line, sizeof line, "Line %08ld: the quick brown fox jumps over it\r\n", i);
    out << line;
  }
  return p.string();
}

const std::string& bench_file() {
  static const std::string path = env_or("FIND_BENCH_FILE", "");
  static const std::string used = path.empty() ? made_file() : path;
  return used;
}

// The line count as the counting pass finds it, once per file.
long long line_count() {
  static long long count = [] {
    viewer::ViewerState s(viewer::qxb_program);
    devio::Headless h;
    h.run([&] {
      devio::open_input(bench_file(), 1);
      viewer::count_lines(s);
      devio::close_all();
    });
    return s.lines_read;
  }();
  return count;
}

void BM_QxbFindNowhere(benchmark::State& state) {
  const std::string text = env_or("FIND_BENCH_TEXT", "zebra");
  const long long count = line_count();
  for (auto _ : state) {
    viewer::ViewerState s(viewer::qxb_program);
    s.file_name = bench_file();
    s.lines_read = s.line_count = count;
    double seconds = 0;
    devio::Headless h;
    h.line(text);
    h.run([&] {
      auto start = std::chrono::steady_clock::now();
      viewer::find_string(s);
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
    if (s.found || s.search_line != count + 1) {
      state.SkipWithError("the string was found: pick one that occurs nowhere");
      return;
    }
    state.SetIterationTime(seconds);
  }
  state.counters["lines"] = static_cast<double>(count);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(bench_file())));
}

BENCHMARK(BM_QxbFindNowhere)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
