// Find and Next of both viewers over arbitrary files and search strings.
//
// The file is built of arbitrary bytes, the search string in any case, its
// beginnings, line ends and long runs (across the reader's buffer); the
// user finds the string and asks for the next line that holds it, again
// and again. Checked against a plain model (the line rule, the upper-case
// table, the first line at or after the start that holds the string):
// every page shown afterwards is the window the model's line gives, row
// for row, with the lines that hold the string in the bar colours.
#include <unistd.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "devio/headless/headless.h"
#include "devio/screen.h"
#include "fuzz/fuzz_support.h"
#include "viewer/viewer.h"

using fuzz_support::shown;

namespace {

constexpr std::size_t longest_file = 400000;

// The upper-case table: a to z, and seven letters of code page 437.
unsigned char upper(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
  static const std::array<std::pair<unsigned char, unsigned char>, 7> accented = {
      {{132, 142}, {148, 153}, {129, 154}, {130, 144}, {164, 165}, {134, 143}, {135, 128}}};
  for (auto [lower, up] : accented)
    if (c == lower) return up;
  return c;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(upper(static_cast<unsigned char>(c)));
  return s;
}

// The lines of the file under the line rule; false when one is too long.
bool lines_of(const std::string& file, std::vector<std::string>& out) {
  std::string data = file.substr(0, file.find('\x1a'));
  std::size_t pos = 0;
  while (pos < data.size()) {
    std::size_t cr = data.find('\r', pos);
    std::size_t stop = cr == std::string::npos ? data.size() : cr;
    if (stop - pos > 32750) return false;
    out.push_back(data.substr(pos, stop - pos));
    pos = stop == data.size() ? stop : stop + 1;
    if (cr != std::string::npos && pos < data.size() && data[pos] == '\n') ++pos;
  }
  return true;
}

// A window row as shown: the first Esc and form feed as "~", 79
// characters from column 1, blanks to the end of the row.
std::string shown_row(std::string line) {
  if (auto p = line.find('\x1b'); p != std::string::npos) line[p] = '~';
  if (auto p = line.find('\f'); p != std::string::npos) line[p] = '~';
  line.resize(79, ' ');
  return line + " ";
}

// Any case of the string: each letter up or down.
std::string any_case(FuzzedDataProvider& in, const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z' && in.ConsumeBool()) c = static_cast<char>(c + 32);
  return out;
}

void check_pages(const devio::Headless& h, const std::vector<std::string>& lines, const std::string& target,
                 const std::vector<long long>& bottoms, const char* viewer) {
  std::vector<const devio::Headless::Snapshot*> pages;
  for (const auto& s : h.snapshots())
    if (s.why == devio::Show::waiting && s.line(1).rfind("  Arrows  <End>", 0) == 0) pages.push_back(&s);
  FUZZ_REQUIRE(pages.size() == bottoms.size(), std::string(viewer) + ": " + std::to_string(pages.size()) +
                                                   " pages, the model " + std::to_string(bottoms.size()));
  const auto count = static_cast<long long>(lines.size());
  const devio::Colour bar = devio::Colour::of(15, 0);
  for (std::size_t p = 0; p < pages.size(); ++p) {
    long long bottom = std::min(bottoms[p], count);
    for (int row = 2; row <= 24; ++row) {
      long long n = bottom - 24 + row;
      if (count < 23) n = row - 1;
      std::string want(80, ' ');
      bool holds = false;
      if (n >= 1 && n <= count) {
        const std::string& line = lines[static_cast<std::size_t>(n - 1)];
        want = line.empty() ? std::string(80, ' ') : shown_row(line);
        // The first page comes before the Find: nothing is searched for yet.
        holds = p > 0 && upper(line).find(target) != std::string::npos;
      }
      std::string got = pages[p]->screen.text(row);
      FUZZ_REQUIRE(got == want, std::string(viewer) + " page " + std::to_string(p + 1) + " (bottom line " +
                                    std::to_string(bottom) + "), row " + std::to_string(row) + ": " + shown(got) +
                                    ", line " + std::to_string(n) + " is " + shown(want));
      if (n >= 1 && n <= count && !lines[static_cast<std::size_t>(n - 1)].empty())
        FUZZ_REQUIRE((pages[p]->colour(row, 1) == bar) == holds,
                     std::string(viewer) + " page " + std::to_string(p + 1) + ", row " + std::to_string(row) +
                         (holds ? " holds the string but is not highlighted" : " is highlighted"));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // The string as typed: no Enter, Backspace or Esc, which the editor takes.
  std::string typed;
  for (int n = in.ConsumeIntegralInRange(1, 6); n > 0; --n) {
    auto c = in.ConsumeIntegral<std::uint8_t>();
    if (c == '\r' || c == '\b' || c == 0x1b) c = 'a';
    typed += static_cast<char>(c);
  }
  const std::string target = upper(typed);
  int nexts = in.ConsumeIntegralInRange(0, 4);

  std::string file;
  for (int pieces = in.ConsumeIntegralInRange(0, 60); pieces > 0 && file.size() < longest_file; --pieces) {
    switch (in.ConsumeIntegralInRange(0, 6)) {
      case 0: file += in.ConsumeRandomLengthString(40); break;
      case 1: file += any_case(in, target); break;
      case 2: file += any_case(in, target.substr(0, in.ConsumeIntegralInRange<std::size_t>(0, target.size()))); break;
      case 3: file += "\r\n"; break;
      case 4: file += in.ConsumeBool() ? "\r" : "\n"; break;
      case 5: {
        std::size_t n = in.ConsumeBool() ? in.ConsumeIntegralInRange<std::size_t>(1, 100)
                                         : in.ConsumeIntegralInRange<std::size_t>(1000, 200000);
        char c = in.ConsumeBool() ? '\r' : static_cast<char>(in.ConsumeIntegral<std::uint8_t>());
        file.append(std::min(n, longest_file - file.size()), c);
        break;
      }
      case 6: file += std::string(in.ConsumeIntegralInRange<std::size_t>(0, 60), 'x') + "\r\n"; break;
    }
  }
  std::vector<std::string> lines;
  if (!lines_of(file, lines)) return 0;  // a line past the string limit ends the viewer at once
  if (lines.empty() || lines.size() > 20000) return 0;  // no page to show; too big for QXS
  const auto count = static_cast<long long>(lines.size());

  // The model: Find from line 1, each Next from the line after the last found.
  auto holds = [&](long long n) { return upper(lines[static_cast<std::size_t>(n - 1)]).find(target) != std::string::npos; };
  std::vector<long long> bottoms = {23};
  long long found = 0;
  for (long long n = 1; n <= count && found == 0; ++n)
    if (holds(n)) found = n;
  bottoms.push_back(found > 0 ? std::max(found, 23LL) : 23);
  if (found > 0) {
    long long last = found;
    for (int k = 0; k < nexts; ++k) {
      long long next = 0;
      for (long long n = last + 1; n <= count && next == 0; ++n)
        if (holds(n)) next = n;
      // Past the last: "Not found!", and the next Next starts after line 1.
      bottoms.push_back(next > 0 ? std::max(next, 23LL) : 23);
      last = next > 0 ? next : 1;
    }
  }

  std::string path = fuzz_support::scratch_dir("find") + "/view.txt";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << file;
  }
  for (bool qxs : {false, true}) {
    devio::Headless h;
    h.key("f").line(typed);
    if (found > 0)
      for (int k = 0; k < nexts; ++k) h.key("n");
    h.key("q");
    int status = h.run(qxs ? viewer::qxs : viewer::qxb, {path});
    FUZZ_REQUIRE(status == 0, std::string(qxs ? "QXS" : "QXB") + " ended with status " + std::to_string(status));
    check_pages(h, lines, target, bottoms, qxs ? "QXS" : "QXB");
  }
  return 0;
}
