// Every speed and memory figure of the three programs beside the standard
// tools doing the same work on the same file, as medians and ratios. Run by
// bench/run, which says how; not a test.
//
//   figures DIR [RUNS]      makes the data in DIR, prints one line a figure
//   figures --child WHAT .. one timed run, in a fresh process (internal)
//
// Each program runs on the headless console (its pauses cost nothing on the
// virtual clock) in a process of its own, so that its peak memory is the
// operating system's own accounting of that process (ru_maxrss). The
// references run as processes too; a bare read() loop of the file is the
// floor. Runs of ours and of the references alternate. Our figures are
// timed inside the process (from the screen shown before the work to the
// one after it), the references' from outside (their whole process).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "devio/headless/headless.h"
#include "encoder/marven.h"
#include "viewer/viewer.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// ---- the data ----

constexpr const char* hidden_word = "ZEBRAFISH";   // only in the last line
constexpr const char* nowhere_word = "QUUXWALD";  // in no line

class Writer {
 public:
  explicit Writer(const std::string& path) : out_(path, std::ios::binary) { buf_.reserve(1 << 20); }
  ~Writer() { out_ << buf_; }
  void add(const std::string& s) {
    buf_ += s;
    if (buf_.size() > (1 << 20) - 40000) {
      out_ << buf_;
      buf_.clear();
    }
  }

 private:
  std::ofstream out_;
  std::string buf_;
};

// Lines of 0 to 16 words, 40 characters on the mean, then a last line that
// holds the hidden word. With `utf8` some words are UTF-8 of two or three
// bytes (one that code page 437 lacks) and one is a tab.
void make_mixed(const std::string& path, long long lines, const char* end, bool utf8 = false) {
  static const char* const words[] = {"a",     "of",     "the",    "text",    "lines",   "viewer",
                                      "screen", "printer", "keyword", "counting", "page",    "file",
                                      "upon",  "to",     "and",    "window",  "search",  "number"};
  static const char* const utf8_words[] = {"a",       "of",    "caf\xC3\xA9", "text", "na\xC3\xAFve", "viewer",
                                           "\xE2\x82\xAC", "printer", "keyword", "\t",   "page",  "file",
                                           "upon",    "\xE2\x94\x80", "and",   "window", "cr\xC3\xA8me", "number"};
  static_assert(sizeof words == sizeof utf8_words);
  const char* const* from = utf8 ? utf8_words : words;
  std::mt19937 rng(7);
  Writer w(path);
  std::string line;
  for (long long i = 1; i < lines; ++i) {
    line.clear();
    for (int n = static_cast<int>(rng() % 17); n > 0; --n) {
      line += from[rng() % (sizeof words / sizeof *words)];
      if (n > 1) line += ' ';
    }
    line += end;
    w.add(line);
  }
  w.add(std::string("the last line, with the ") + hidden_word + " in it" + end);
}

// Columns of a UTF-8 word of ours: a character of three bytes is a wide
// (CJK) one, of two columns.
std::size_t columns_of(const std::string& word) {
  std::size_t n = 0;
  for (unsigned char b : word) {
    if ((b & 0xC0) == 0x80) continue;
    n += b >= 0xE0 ? 2 : 1;
  }
  return n;
}

// Linux text as users page it: lines of 0 to 200 columns, most of them
// short, of Cyrillic and CJK words with ASCII between; a third of the lines
// carry the colours `git log --color` and `grep --color=always` send. Lines
// until the file holds about `bytes`, then the last line with the hidden
// word. Returns the number of lines.
long long make_linux(const std::string& path, double bytes, const char* end) {
  static const char* const words[] = {"текст", "строка", "файл", "поиск",  "экран", "изменение", "Окно",
                                      "文字",   "行",     "文件", "搜索",   "屏幕",  "日本語",    "変更した",
                                      "the",    "file",   "fix",  "main.c", "42",    "v2.1",      "->",
                                      "src/lines.cpp:", "ok"};
  // What each tool wraps a coloured word in.
  static const std::pair<const char*, const char*> colours[] = {
      {"\x1b[33m", "\x1b[m"},                  // git log: the commit
      {"\x1b[1;32m", "\x1b[m"},                // git log: a branch
      {"\x1b[01;31m\x1b[K", "\x1b[m\x1b[K"},    // grep: the match
      {"\x1b[35m\x1b[K", "\x1b[m\x1b[K"}};     // grep: the file name
  static const std::size_t caps[] = {40, 80, 120, 200};
  constexpr std::size_t count = sizeof words / sizeof *words;
  std::vector<std::size_t> widths;
  for (const char* word : words) widths.push_back(columns_of(word));
  std::mt19937 rng(11);
  Writer w(path);
  std::string line;
  double written = 0;
  long long lines = 1;
  for (; written < bytes; ++lines) {
    line.clear();
    const std::size_t width = rng() % (caps[rng() % 4] + 1);
    const bool coloured = rng() % 3 == 0;
    std::size_t used = 0;
    for (bool first = true;; first = false) {
      const std::size_t k = rng() % count;
      if (used + (first ? 0 : 1) + widths[k] > width) break;
      if (!first) line += ' ';
      used += (first ? 0 : 1) + widths[k];
      if (coloured && (first || rng() % 3 == 0)) {
        const auto& [on, off] = colours[rng() % 4];
        (line += on) += words[k];
        line += off;
      } else {
        line += words[k];
      }
    }
    line += end;
    written += static_cast<double>(line.size());
    w.add(line);
  }
  w.add(std::string("конец ") + hidden_word + " 最後" + end);
  return lines;
}

// Lines of 30 to 40 CJK characters (60 to 80 columns), one in five shorter.
void make_cjk(const std::string& path, long long lines, const char* end) {
  std::mt19937 rng(13);
  Writer w(path);
  std::string line;
  for (long long i = 0; i < lines; ++i) {
    line.clear();
    const unsigned n = rng() % 5 == 0 ? rng() % 30 : 30 + rng() % 11;
    for (unsigned k = 0; k < n; ++k) {
      const unsigned c = 0x4E00 + rng() % 0x5000;  // CJK Unified Ideographs, all wide
      line += static_cast<char>(0xE0 | (c >> 12));
      line += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      line += static_cast<char>(0x80 | (c & 0x3F));
    }
    line += end;
    w.add(line);
  }
}

void make_fixed(const std::string& path, long long lines, std::size_t width, const char* end) {
  Writer w(path);
  std::string line;
  for (long long i = 1; i < lines; ++i) {
    line = "Line " + std::to_string(i) + " ";
    while (line.size() < width) line += static_cast<char>('a' + (line.size() * 7 + static_cast<std::size_t>(i)) % 26);
    line += end;
    w.add(line);
  }
  line = std::string("last ") + hidden_word;
  line.resize(width, '.');
  w.add(line + end);
}

// ---- one run in a child process ----

// Notes the real time of every screen shown for a wait or a pause and of
// every key taken.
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
    if (got) events.push_back({true, devio::Show::waiting, Clock::now()});
    return got;
  }
  std::vector<Event> events;

  // Seconds from event `from` to the first pause after it.
  double to_pause(std::size_t from) const {
    for (std::size_t i = from + 1; i < events.size(); ++i)
      if (!events[i].key && events[i].why == devio::Show::pausing)
        return std::chrono::duration<double>(events[i].at - events[from].at).count();
    return -1;
  }
  std::size_t nth_pause(int n) const {
    for (std::size_t i = 0; i < events.size(); ++i)
      if (!events[i].key && events[i].why == devio::Show::pausing && n-- == 0) return i;
    return events.size();
  }
  // Seconds from event `from` to the next wait for a key.
  double to_wait(std::size_t from) const {
    for (std::size_t i = from + 1; i < events.size(); ++i)
      if (!events[i].key && events[i].why == devio::Show::waiting)
        return std::chrono::duration<double>(events[i].at - events[from].at).count();
    return -1;
  }
  std::vector<std::size_t> keys_taken() const {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < events.size(); ++i)
      if (events[i].key) at.push_back(i);
    return at;
  }
  std::size_t last_key() const {
    for (std::size_t i = events.size(); i-- > 0;)
      if (events[i].key) return i;
    return events.size();
  }
};

// Prints the run's figures, one number a line.
int child(const std::vector<std::string>& a) {
  const std::string& what = a.at(0);
  const std::string& file = a.at(1);
  if (what == "read") {
    // 256 KiB pieces into a buffer 1 KiB past a page boundary: the kernel's
    // copy is several times slower on some processors when the buffer and
    // the file offset stand at nearly the same place within a page.
    auto start = Clock::now();
    int fd = ::open(file.c_str(), O_RDONLY);
    std::unique_ptr<char[]> buf(new char[(256 << 10) + 8192]);
    char* at = buf.get() + (4096 - reinterpret_cast<std::uintptr_t>(buf.get()) % 4096) + 1024;
    while (::read(fd, at, 256 << 10) > 0) {
    }
    ::close(fd);
    std::printf("%.6f\n", since(start));
    return 0;
  }
  if (what == "lf") setenv("DEVIO_LINE_END", "lf", 1);
  if (what == "linux" || what == "auto") setenv("DEVIO_TEXT", what.c_str(), 1);
  if (what == "qxb" || what == "lf" || what == "qxs" || what == "linux" || what == "auto") {
    // The counting pass (banner pause to the working bar's pause), then
    // End, Up (a page a line before the last) and Home (the first page),
    // each with its repaint (the key to the next wait; the working bar's
    // pause costs nothing on the virtual clock).
    Timed h;
    h.key(devio::key::end).key(devio::key::up).key(devio::key::home);
    h.run(what == "qxs" ? viewer::qxs : viewer::qxb, {file});
    std::printf("%.6f\n", h.to_pause(h.nth_pause(0)));
    for (std::size_t key : h.keys_taken()) std::printf("%.6f\n", h.to_wait(key));
    std::fprintf(stderr, "%s\n", h.last().line(24).c_str());
    return 0;
  }
  if (what == "next" || what == "nextlf") {
    if (what == "nextlf") setenv("DEVIO_LINE_END", "lf", 1);
    // Find stops at the hit in the last line; Next from it, the key to the
    // pause of "Not found!".
    Timed h;
    h.keys("f").typed(a.at(2)).key(devio::key::enter).keys("n");
    h.run(viewer::qxb, {file});
    std::printf("%.6f\n", h.to_pause(h.last_key()));
    return 0;
  }
  if (what == "find" || what == "findlf" || what == "findlinux") {
    if (what == "findlf") setenv("DEVIO_LINE_END", "lf", 1);
    if (what == "findlinux") setenv("DEVIO_TEXT", "linux", 1);
    // Enter after the search string to the pause that follows the scan:
    // "Not found!" or the repaint of the found line.
    Timed h;
    h.keys("f").typed(a.at(2)).key(devio::key::enter);
    h.run(viewer::qxb, {file});
    std::printf("%.6f\n", h.to_pause(h.last_key()));
    return 0;
  }
  if (what == "encode" || what == "decode") {
    const std::string coded = a.at(2);
    Timed h;
    if (what == "encode") {
      h.line("key").line("c").line("f").line(file).line("f").line(coded).line("n");
    } else {
      h.line("key").line("d").line("f").line(coded).line("f").line(a.at(3)).line("").line("n");
    }
    auto start = Clock::now();
    h.run(marven::program);
    std::printf("%.6f\n", since(start));
    return 0;
  }
  std::fprintf(stderr, "unknown run %s\n", what.c_str());
  return 2;
}

// ---- processes ----

struct Result {
  std::vector<double> figures;  // what the child printed; or the wall time
  double peak_mib = 0;
};

std::string self;

// Runs argv with its standard output read back (ours) or thrown away (a
// reference, timed from outside).
Result run(const std::vector<std::string>& argv, bool ours) {
  int out[2];
  if (::pipe(out) != 0) std::exit(1);
  auto start = Clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    ::dup2(ours ? out[1] : ::open("/dev/null", O_WRONLY), 1);
    int null_err = ::open("/dev/null", O_WRONLY);
    ::dup2(null_err, 2);
    std::vector<char*> args;
    for (const auto& s : argv) args.push_back(const_cast<char*>(s.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    _exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buf[512];
  ssize_t n;
  while ((n = ::read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  struct rusage ru {};
  ::wait4(pid, &status, 0, &ru);
  Result r;
  if (ours) {
    char* p = text.data();
    char* e;
    for (double v = std::strtod(p, &e); e != p; v = std::strtod(p, &e)) {
      r.figures.push_back(v);
      p = e;
    }
  } else {
    r.figures.push_back(since(start));
  }
  r.peak_mib = static_cast<double>(ru.ru_maxrss) / 1024;
  return r;
}

double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double file_size(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return static_cast<double>(st.st_size);
}

void warm(const std::string& path) { run({"cat", path}, false); }

// The runs of one figure and of its references, alternated.
struct Series {
  std::map<std::string, std::vector<double>> times;
  double peak = 0;
  void add(const std::string& name, double t) { times[name].push_back(t); }
  double of(const std::string& name) { return median(times[name]); }
  // The fastest and the slowest run, as "min-max".
  std::string spread(const std::string& name) {
    auto [lo, hi] = std::minmax_element(times[name].begin(), times[name].end());
    char text[48];
    std::snprintf(text, sizeof text, "%.4f-%.4f", *lo, *hi);
    return text;
  }
};

void line(const char* what, double ours, const std::vector<std::pair<std::string, double>>& refs,
          const std::string& target, bool holds, double peak, const std::string& spread = "") {
  std::printf("%-44s ours %7.4f s", what, ours);
  if (!spread.empty()) std::printf(" (%s)", spread.c_str());
  for (const auto& [name, t] : refs) std::printf(" | %s %7.3f s (x%.2f)", name.c_str(), t, ours / t);
  std::printf(" | target %s: %s | peak %.1f MiB\n", target.c_str(), holds ? "holds" : "MISSED", peak);
  std::fflush(stdout);
}

int parent(const std::string& dir, int runs) {
  const char* lines_setting = std::getenv("FIGURES_LINES");
  const long long big_lines = lines_setting != nullptr ? std::atoll(lines_setting) : 22'000'000;
  const std::string mixed = dir + "/mixed.txt", mixed_lf = dir + "/mixed_lf.txt", short46 = dir + "/short46.txt",
                    mixed_utf8 = dir + "/mixed_utf8.txt", wide = dir + "/wide.txt", message = dir + "/message.txt", coded = dir + "/message.cod",
                    decoded = dir + "/decoded.txt", coloured = dir + "/coloured.txt", cjk = dir + "/cjk.txt";
  std::fprintf(stderr, "making the data in %s ...\n", dir.c_str());
  make_mixed(mixed, big_lines, "\r\n");
  make_mixed(mixed_lf, big_lines, "\n");
  make_fixed(short46, big_lines, 46, "\r\n");
  make_mixed(mixed_utf8, big_lines, "\r\n", true);
  make_fixed(wide, 20000, 1000, "\r\n");
  make_fixed(message, 10000, 255, "\r\n");
  const long long coloured_lines = make_linux(coloured, file_size(mixed), "\r\n");
  make_cjk(cjk, 2000, "\n");  // for terminal_figures
  std::printf("data: %s %.0f bytes, %s %.0f bytes (LF), %s %.0f bytes, %s %.0f bytes, %lld lines each;\n", "mixed",
              file_size(mixed), "mixed", file_size(mixed_lf), "short46", file_size(short46), "mixed UTF-8",
              file_size(mixed_utf8), big_lines);
  std::printf("      coloured Cyrillic and CJK %.0f bytes, %lld lines;\n", file_size(coloured), coloured_lines);
  std::printf("      wide 20000 lines of 1000 (%.0f bytes); message 10000 lines of 255 (%.0f bytes); %d runs, medians\n",
              file_size(wide), file_size(message), runs);
  std::fflush(stdout);

  const std::string lower_nowhere = "quuxwald", lower_hidden = "zebrafish";
  struct Big {
    const char* name;
    std::string path;
    const char* kind;  // qxb or lf
  };
  for (const Big& b : {Big{"mixed", mixed, "qxb"}, Big{"short46", short46, "qxb"}, Big{"mixed LF, DEVIO_LINE_END=lf", mixed_lf, "lf"}}) {
    warm(b.path);
    Series count, end, page, first, next, find, last;
    const bool lf = std::string(b.kind) == "lf";
    for (int r = 0; r < runs; ++r) {
      Result q = run({self, "--child", b.kind, b.path}, true);
      count.add("ours", q.figures.at(0));
      end.add("ours", q.figures.at(1));
      page.add("ours", q.figures.at(2));
      first.add("ours", q.figures.at(3));
      count.peak = std::max(count.peak, q.peak_mib);
      Result n = run({self, "--child", lf ? "nextlf" : "next", b.path, lower_hidden}, true);
      next.add("ours", n.figures.at(0));
      next.peak = std::max(next.peak, n.peak_mib);
      count.add("read", run({self, "--child", "read", b.path}, true).figures.at(0));
      count.add("wc -l", run({"wc", "-l", b.path}, false).figures.at(0));
      {
        const char* how = lf ? "findlf" : "find";
        Result f = run({self, "--child", how, b.path, lower_nowhere}, true);
        find.add("ours", f.figures.at(0));
        find.peak = std::max(find.peak, f.peak_mib);
        find.add("grep", run({"grep", "-F", "-i", "-c", nowhere_word, b.path}, false).figures.at(0));
        Result l = run({self, "--child", how, b.path, lower_hidden}, true);
        last.add("ours", l.figures.at(0));
      }
    }
    const double rd = count.of("read"), wc = count.of("wc -l");
    std::string label = std::string("QXB counting pass, ") + b.name;
    double c = count.of("ours");
    line(label.c_str(), c, {{"read", rd}, {"wc -l", wc}}, "<= 1.15 x read, < wc -l", c <= 1.15 * rd && c < wc,
         count.peak, count.spread("ours") + ", read " + count.spread("read"));
    label = std::string("QXB repaint after End, ") + b.name;
    double e = end.of("ours");
    line(label.c_str(), e, {{"read", rd}, {"wc -l", wc}}, "<= 1.15 x read, < wc -l", e <= 1.15 * rd && e < wc,
         count.peak, end.spread("ours"));
    char at[64];
    std::snprintf(at, sizeof at, "QXB page at line %lld, ", big_lines - 1);
    double p = page.of("ours");
    line((at + std::string(b.name)).c_str(), p, {}, "<= 0.005 s", p <= 0.005, count.peak, page.spread("ours"));
    p = first.of("ours");
    line((std::string("QXB page at line 1 after it, ") + b.name).c_str(), p, {}, "<= 0.005 s", p <= 0.005,
         count.peak, first.spread("ours"));
    p = next.of("ours");
    line((std::string("QXB Next from the hit in the last line, ") + b.name).c_str(), p, {}, "<= 0.005 s",
         p <= 0.005, next.peak, next.spread("ours"));
    line((std::string("QXB peak memory, ") + b.name).c_str(), c, {}, "<= 8 MiB", count.peak <= 8, count.peak);
    {
      const double g = find.of("grep");
      double f = find.of("ours");
      line((std::string("QXB Find found nowhere, ") + b.name).c_str(), f, {{"grep -F -i -c", g}},
           "<= 0.5 x grep", f <= 0.5 * g, find.peak);
      double l = last.of("ours");
      line((std::string("QXB Find, hit in the last line, ") + b.name).c_str(), l, {{"grep -F -i -c", g}},
           "<= 0.5 x grep", l <= 0.5 * g, find.peak);
    }
  }

  // Linux text beside the DOS rule on the same CR LF file: the counting pass
  // and the rereading (End, and the page a line before the last), under
  // DEVIO_TEXT=linux and auto.
  for (const auto& [name, path] : {std::pair<const char*, std::string>{"mixed", mixed},
                                   {"mixed UTF-8", mixed_utf8},
                                   {"coloured Cyrillic and CJK", coloured}}) {
    warm(path);
    Series count, end, up;
    for (int r = 0; r < runs; ++r) {
      for (const char* kind : {"qxb", "linux", "auto"}) {
        Result q = run({self, "--child", kind, path}, true);
        count.add(kind, q.figures.at(0));
        end.add(kind, q.figures.at(1));
        up.add(kind, q.figures.at(2));
        count.peak = std::max(count.peak, q.peak_mib);
      }
    }
    for (const char* setting : {"linux", "auto"}) {
      for (auto [what, s] : {std::pair<const char*, Series*>{"counting pass", &count}, {"repaint after End", &end},
                             {"page a line before the last", &up}}) {
        const double dos = s->of("qxb"), ours = s->of(setting);
        const std::string label = std::string("QXB ") + what + ", " + name + ", DEVIO_TEXT=" + setting;
        line(label.c_str(), ours, {{"dos", dos}}, "<= 1.5 x dos", ours <= 1.5 * dos, count.peak);
      }
    }
    line((std::string("QXB peak memory, ") + name + ", DEVIO_TEXT=linux or auto").c_str(), count.of("linux"), {},
         "<= 8 MiB", count.peak <= 8, count.peak);
  }

  // Find of a Cyrillic word, which leaves the skip no ASCII byte to look
  // for, beside grep folding case in a UTF-8 locale.
  {
    warm(coloured);
    Series find;
    for (int r = 0; r < runs; ++r) {
      Result f = run({self, "--child", "findlinux", coloured, "привет"}, true);
      find.add("ours", f.figures.at(0));
      find.peak = std::max(find.peak, f.peak_mib);
      find.add("grep", run({"env", "LC_ALL=C.UTF-8", "grep", "-F", "-i", "-c", "привет", coloured}, false).figures.at(0));
    }
    const double g = find.of("grep"), f = find.of("ours");
    line("QXB Find of a Cyrillic word found nowhere, coloured Cyrillic and CJK, DEVIO_TEXT=linux", f,
         {{"grep -F -i -c, C.UTF-8", g}}, "<= 1 x grep", f <= g, find.peak);
  }

  {
    warm(wide);
    Series s;
    for (int r = 0; r < runs; ++r) {
      Result q = run({self, "--child", "qxs", wide}, true);
      s.add("ours", q.figures.at(0));
      s.peak = std::max(s.peak, q.peak_mib);
      s.add("wc -l", run({"wc", "-l", wide}, false).figures.at(0));
    }
    const double c = s.of("ours"), wc = s.of("wc -l");
    line("QXS counting and storing, wide", c, {{"wc -l", wc}}, "<= 1.5 x wc -l", c <= 1.5 * wc, s.peak);
    const double limit = 1.5 * file_size(wide) / (1 << 20) + 8;
    char target[64];
    std::snprintf(target, sizeof target, "<= %.1f MiB", limit);
    line("QXS peak memory, wide", c, {}, target, s.peak <= limit, s.peak);
  }

  {
    warm(message);
    Series enc, dec;
    for (int r = 0; r < runs; ++r) {
      Result q = run({self, "--child", "encode", message, coded}, true);
      enc.add("ours", q.figures.at(0));
      enc.peak = std::max(enc.peak, q.peak_mib);
      Result d = run({self, "--child", "decode", message, coded, decoded}, true);
      dec.add("ours", d.figures.at(0));
      dec.peak = std::max(dec.peak, d.peak_mib);
      enc.add("od", run({"od", "-An", "-v", "-tu1", message}, false).figures.at(0));
    }
    const double od = enc.of("od");
    double e = enc.of("ours"), d = dec.of("ours");
    line("MARVEN encoding the message to a code file", e, {{"od -An -v -tu1", od}}, "<= 0.5 x od", e <= 0.5 * od,
         enc.peak);
    line("MARVEN decoding it back", d, {{"od -An -v -tu1", od}}, "<= 0.5 x od", d <= 0.5 * od, dec.peak);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--child") return child({args.begin() + 1, args.end()});
  if (args.empty() || args.size() > 2) {
    std::fprintf(stderr, "usage: figures DIR [RUNS]\n");
    return 2;
  }
  char path[4096];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return 1;
  self.assign(path, static_cast<std::size_t>(n));
  return parent(args[0], args.size() == 2 ? std::atoi(args[1].c_str()) : 5);
}
