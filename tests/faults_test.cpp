// The programs under faults of the world around them, run whole on the
// headless console: huge files, binary files, a file replaced under a
// viewer, a file system that fills under MARVEN's code file.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "devio/files.h"
#include "devio/printer.h"
#include "devio/headless/headless.h"
#include "devio/screen.h"
#include "encoder/marven.h"
#include "tests/support.h"
#include "tests/viewer_support.h"

namespace {

namespace fs = std::filesystem;
using devio::Headless;
using devio::Show;
using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;
using viewer_testing::both;
using viewer_testing::numbered;
using viewer_testing::window_lines;

const std::string progress_text = "  Determining number of lines in file :";

// The window rows 2 to 24 of the last page the viewer showed before it
// waited for a key.
const Headless::Snapshot& last_page(const Headless& h) {
  const auto& all = h.snapshots();
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if (it->why == Show::waiting && it->line(1).rfind(viewer_testing::status_start, 0) == 0) return *it;
  ADD_FAILURE() << "no page was shown";
  return all.back();
}

std::vector<long long> lines_from(long long first, long long last) {
  std::vector<long long> out;
  for (long long n = first; n <= last; ++n) out.push_back(n);
  return out;
}

// ---- counts past what a float or a 32-bit offset holds ----

// 2^24 + 3 lines: a float counter stops at 16777216, so the last page, and
// the pages of Find and Next, show the true lines only when every line was
// counted.
TEST(HugeFiles, QxbCountsMoreLinesThanAFloatHoldsExactly) {
  TempDir dir("faults");
  const long long total = 16777216 + 3;
  std::string path = dir.file("many.txt");
  {
    std::ofstream out(path, std::ios::binary);
    std::string empty_lines(1 << 20, '\r');  // lines of nothing, a CR each
    long long written = 0;
    while (written + static_cast<long long>(empty_lines.size()) <= total - 23) {
      out << empty_lines;
      written += static_cast<long long>(empty_lines.size());
    }
    out << std::string(static_cast<std::size_t>(total - 23 - written), '\r');
    for (long long n = total - 22; n <= total; ++n) out << numbered(n) << "\r\n";
  }
  // End; then Find and Next, which count the lines they pass as well.
  Headless h;
  h.key(devio::key::end).keys("f").line("line 1677721").keys("n");
  ASSERT_EQ(h.run(viewer::qxb, {path}), 0);
  std::vector<std::vector<long long>> pages;
  for (const auto& s : h.snapshots(Show::waiting))
    if (s.line(1).rfind(viewer_testing::status_start, 0) == 0) pages.push_back(window_lines(s));
  // The window ending at `bottom`: the numbered lines, blanks before them.
  auto window = [&](long long bottom) {
    std::vector<long long> w;
    for (long long n = bottom - 22; n <= bottom; ++n) w.push_back(n >= total - 22 ? n : 0);
    return w;
  };
  ASSERT_EQ(pages.size(), 4u);
  EXPECT_EQ(pages[1], window(total));
  EXPECT_EQ(pages[2], window(16777210));  // the first line that holds it
  EXPECT_EQ(pages[3], window(16777211));
}

// A file of more than 2^31 bytes: 65574 lines of 32749 zero bytes (sparse,
// so the disk holds little of it), then 23 numbered lines. The count on the
// progress line is exact.
TEST(HugeFiles, QxbCountsAFileOfMoreThanTwoGigabytes) {
  TempDir dir("faults");
  // The holes take no room; the 65574 blocks that hold a CR take 256 MiB.
  struct statvfs st {};
  if (::statvfs(dir.path.c_str(), &st) == 0 &&
      static_cast<std::uint64_t>(st.f_bavail) * st.f_bsize < (std::uint64_t{1} << 30))
    GTEST_SKIP() << "less than 1 GiB free in " << dir.path << " for the sparse file";
  const long long long_lines = 65574, line_bytes = 32750, total = long_lines + 23;
  std::string path = dir.file("big.txt");
  {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    for (long long n = 1; n <= long_lines; ++n)
      ASSERT_EQ(::pwrite(fd, "\r", 1, static_cast<off_t>(n * line_bytes - 1)), 1) << std::strerror(errno);
    std::string tail;
    for (long long n = long_lines + 1; n <= total; ++n) tail += numbered(n) + "\r\n";
    ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(long_lines * line_bytes)),
              static_cast<ssize_t>(tail.size()));
    ::close(fd);
  }
  ASSERT_GT(fs::file_size(path), 1ull << 31);
  Headless h;
  h.keep_frames();
  ASSERT_EQ(h.run(viewer::qxb, {path}), 0);
  // The last progress line before the first page.
  std::string last_progress;
  for (const auto& f : h.frames())
    if (f.line(1).rfind(progress_text, 0) == 0) last_progress = f.line(1);
  EXPECT_EQ(last_progress, progress_text + " " + std::to_string(total));
  // The first page: lines of zero bytes, shown as blanks.
  std::vector<long long> none(23, 0);
  EXPECT_EQ(window_lines(last_page(h)), none);
  EXPECT_EQ(last_page(h).line(2), std::string(79, '\0'));
}

// ---- the viewed file replaced while it is shown ----

TEST(ChangedFiles, AReplacedFileIsReadAgainByQxbAndNotByQxs) {
  for (const auto& v : both) {
    SCOPED_TRACE(v.name);
    TempDir dir("faults");
    std::string path = dir.file("view.txt"), other = dir.file("other.txt");
    std::string old_bytes, new_bytes;
    for (int n = 1; n <= 50; ++n) {
      old_bytes += numbered(n) + "\r\n";
      new_bytes += "Other " + std::to_string(n) + "\r\n";
    }
    write_bytes(path, old_bytes);
    write_bytes(other, new_bytes);
    Headless h;
    h.at_first_key([&] { fs::rename(other, path); });
    h.key(devio::key::down).keys("q");
    ASSERT_EQ(h.run(v.program, {path}), 0);
    const auto& page = last_page(h);
    if (v.is_qxs) {
      EXPECT_EQ(window_lines(page), lines_from(2, 24));  // its line table, as counted
    } else {
      for (int row = 2; row <= 24; ++row) EXPECT_EQ(page.line(row), "Other " + std::to_string(row)) << row;
    }
  }
}

// ---- binary files ----

// A line of the file as the window shows it: its first Esc and its first
// form feed as "~", at most 79 characters, blanks to the end of the row.
std::string shown(std::string line) {
  if (auto p = line.find('\x1b'); p != std::string::npos) line[p] = '~';
  if (auto p = line.find('\f'); p != std::string::npos) line[p] = '~';
  line.resize(79);
  return line + " ";
}

TEST(BinaryFiles, AreViewedAsTheirGlyphsAndSearchedByteForByte) {
  // 40 lines of 79 bytes of every code but CR and Ctrl-Z, a word in line
  // 30, then Ctrl-Z and more bytes that are no longer part of the text.
  std::vector<std::string> lines;
  std::uint32_t seed = 12345;
  for (int n = 1; n <= 40; ++n) {
    std::string l;
    while (l.size() < 79) {
      seed = seed * 1103515245 + 12345;
      auto c = static_cast<unsigned char>(seed >> 16);
      if (c == '\r' || c == 26 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
      l += static_cast<char>(c);
    }
    lines.push_back(l);
  }
  lines[29].replace(20, 6, "NeeDle");
  std::string bytes;
  for (const auto& l : lines) bytes += l + "\r\n";
  bytes += "\x1a" "needle after the end\r\n";
  for (const auto& v : both) {
    SCOPED_TRACE(v.name);
    TempDir dir("faults");
    std::string path = dir.file("binary.bin");
    write_bytes(path, bytes);
    Headless h;
    h.key("f").line("needle").key(devio::key::end).keys("q");
    ASSERT_EQ(h.run(v.program, {path}), 0);
    std::vector<Headless::Snapshot> pages;
    for (const auto& s : h.snapshots(Show::waiting))
      if (s.line(1).rfind(viewer_testing::status_start, 0) == 0) pages.push_back(s);
    ASSERT_EQ(pages.size(), 3u);
    // The first page, then the found line 30 at the bottom, highlighted.
    for (int row = 2; row <= 24; ++row) EXPECT_EQ(pages[0].screen.text(row), shown(lines[static_cast<std::size_t>(row - 2)])) << row;
    for (int row = 2; row <= 24; ++row) EXPECT_EQ(pages[1].screen.text(row), shown(lines[static_cast<std::size_t>(row + 5)])) << row;
    EXPECT_EQ(pages[1].colour(24, 1), viewer_testing::bar_colour);
    EXPECT_EQ(pages[1].colour(23, 1), viewer_testing::text_colour);
    // End: line 40 is the last; what follows the Ctrl-Z was never counted.
    EXPECT_EQ(pages[2].screen.text(24), shown(lines[39]));
  }
}

// ---- MARVEN's code file on a file system that fills ----

// A 256 KiB file system mounted for the test; skips where mounting is
// not permitted.
struct SmallFileSystem {
  TempDir dir{"faults-fs"};
  bool mounted = false;
  std::string why;
  SmallFileSystem() {
    if (::mount("devio-test", dir.path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k") == 0) {
      mounted = true;
    } else {
      why = std::strerror(errno);
    }
  }
  ~SmallFileSystem() {
    if (mounted) ::umount2(dir.path.c_str(), MNT_DETACH);
  }
  std::uint64_t free_bytes() const {
    struct statvfs st {};
    ::statvfs(dir.path.c_str(), &st);
    return static_cast<std::uint64_t>(st.f_bavail) * st.f_bsize;
  }
};

TEST(FullDisks, MarvensCodeFileKeepsExactlyWhatFitted) {
  SmallFileSystem small;
  if (!small.mounted) GTEST_SKIP() << "cannot mount a 256 KiB tmpfs here (" << small.why << ")";
  TempDir dir("faults");
  // 1000 lines of 200 characters: about 1 MB of codes under the key "KEY".
  std::vector<std::string> lines;
  std::string text;
  for (int n = 0; n < 1000; ++n) {
    std::string line;
    for (int p = 1; p <= 200; ++p) line += static_cast<char>(' ' + (n * 7 + p) % 90);
    text += line + "\r\n";
    lines.push_back(std::move(line));
  }
  const std::string codes = testing_support::code_file_of(lines, "KEY");
  std::string in = dir.file("message.txt"), out = (small.dir.path / "message.cod").string();
  write_bytes(in, text);
  std::uint64_t room = small.free_bytes();
  ASSERT_LT(room, codes.size());

  Headless h;
  h.line("key").line("c").line("f").line(in).line("f").line(out).line("");
  ASSERT_EQ(h.run(marven::program), 1);  // ended by its error handler
  ASSERT_NE(h.find("An error has occurred!!"), nullptr);
  std::string kept = read_bytes(out);
  EXPECT_EQ(kept.size(), room);
  EXPECT_EQ(kept, codes.substr(0, kept.size()));
}

// ---- MARVEN's codes to a printer command that stalls or fails ----

// A printer that takes nothing (its pipe fills: time-out) or ends at once
// with a failure: the error notice, and the end, within seconds.
TEST(Printers, MarvenEndsByItsNoticeWhenThePrinterStallsOrFails) {
  TempDir dir("faults");
  std::string text;
  for (int n = 0; n < 100; ++n) text += std::string(200, static_cast<char>('a' + n % 26)) + "\r\n";
  std::string in = dir.file("message.txt");
  write_bytes(in, text);
  devio::detail::set_printer_timeout(0.5);
  struct Case {
    const char* what;
    std::string command;
  };
  for (const Case& c : {Case{"stalls", "|exec sleep 10"}, Case{"fails", "|exit 3"}}) {
    SCOPED_TRACE(c.what);
    testing_support::PrinterFile printer(c.command);
    Headless h;
    h.line("key").line("c").line("f").line(in).line("p").line("");
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(h.run(marven::program), 1);  // ended by its error handler
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_NE(h.find("An error has occurred!!"), nullptr);
    EXPECT_EQ(h.find("Run again?"), nullptr);
    EXPECT_LT(took, 8);
  }
  devio::detail::set_printer_timeout(30);
}

}  // namespace
