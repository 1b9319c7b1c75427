// QXB's counting pass and its repaint after End, against `wc -l` on the same
// file, as ratios. The prescribed pauses run on the virtual clock of the
// headless console, so only the work is timed.
//
//   viewer_bench FILE            times the viewer on FILE
//   viewer_bench --make FILE N   first writes N lines of 46 characters and CR LF
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "devio/headless/headless.h"
#include "viewer/viewer.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Notes the real time of every screen the program shows and every key it takes.
class Timed : public devio::Headless {
 public:
  struct Event {
    bool key;
    devio::Show why;
    Clock::time_point at;
  };
  void show(const devio::Screen& screen, devio::Show why) override {
    if (why != devio::Show::update) events.push_back({false, why, Clock::now()});
    Headless::show(screen, why);
  }
  bool next_key(std::string& key, double timeout) override {
    bool got = Headless::next_key(key, timeout);
    events.push_back({true, devio::Show::waiting, Clock::now()});
    return got;
  }
  std::vector<Event> events;
};

void make_file(const std::string& path, long long lines) {
  std::ofstream out(path, std::ios::binary);
  std::string buffer;
  buffer.reserve(1 << 20);
  char line[64];
  for (long long i = 1; i <= lines; ++i) {
    std::snprintf(line, sizeof line, "Line %010lld, a line of the benchmark file.\r\n", i);
    buffer += line;
    if (buffer.size() > (1 << 20) - 64) {
      out << buffer;
      buffer.clear();
    }
  }
  out << buffer;
}

double time_wc(const std::string& path) {
  std::string command = "wc -l '" + path + "' > /dev/null";
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    auto start = Clock::now();
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "wc -l failed\n");
      std::exit(1);
    }
    best = std::min(best, seconds_since(start));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "--make") {
    make_file(args[1], std::atoll(args[2].c_str()));
    args.erase(args.begin());
    args.resize(1);
  }
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: viewer_bench FILE | viewer_bench --make FILE LINES\n");
    return 2;
  }
  const std::string& path = args[0];

  double wc = time_wc(path);  // also brings the file into the page cache

  // Best of three runs, as for wc -l.
  double counting = 1e9, end_repaint = 1e9;
  std::string last_line;
  for (int run = 0; run < 3; ++run) {
    Timed h;
    h.key(devio::key::end);
    h.run(viewer::qxb, {path});

    // Banner pause, then the counting pass, then the first repaint's working
    // bar; the End key, then its repaint until the next wait for a key.
    std::vector<Clock::time_point> pauses, keys, waits;
    for (const auto& e : h.events) {
      if (e.key) {
        keys.push_back(e.at);
      } else if (e.why == devio::Show::pausing) {
        pauses.push_back(e.at);
      } else if (e.why == devio::Show::waiting) {
        waits.push_back(e.at);
      }
    }
    if (pauses.size() < 2 || keys.empty() || waits.size() < 2) {
      std::fprintf(stderr, "the viewer did not show its pages: %s\n", h.last().line(2).c_str());
      return 1;
    }
    counting = std::min(counting, std::chrono::duration<double>(pauses[1] - pauses[0]).count());
    end_repaint = std::min(end_repaint, std::chrono::duration<double>(waits[1] - keys[0]).count());
    last_line = h.last().line(24);
  }
  std::printf("last page ends with: %s\n", last_line.c_str());
  std::printf("wc -l            %8.3f s\n", wc);
  std::printf("counting pass    %8.3f s  ratio %.2f\n", counting, counting / wc);
  std::printf("repaint after End%8.3f s  ratio %.2f\n", end_repaint, end_repaint / wc);
  return 0;
}
