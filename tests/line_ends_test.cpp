// Passing over lines many at a time (`skip_lines`) against the line rule
// read one line at a time, under the DOS rule, under DEVIO_LINE_END=lf and
// as Linux text (where a Ctrl-Z ends nothing), and the LF rule itself in
// line, end and field reading.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "devio/files.h"
#include "devio/text.h"
#include "tests/support.h"

using namespace devio;

namespace {

using Lines = std::vector<std::string>;
constexpr long long all = std::numeric_limits<long long>::max();

// The line rule at its plainest: the data stops at the first Ctrl-Z (but
// in Linux text); a CR ends a line and takes an LF right after it along;
// under the LF rule a lone LF ends a line too.
Lines plain_lines(const std::string& bytes, bool lf, bool ctrl_z_ends = true) {
  const std::string data = ctrl_z_ends ? bytes.substr(0, bytes.find('\x1a')) : bytes;
  Lines out;
  std::string line;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const char c = data[i];
    if (c == '\r' || (lf && c == '\n')) {
      out.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < data.size() && data[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) out.push_back(line);
  return out;
}

int error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.number;
  }
  return 0;
}

// Each test runs under both rules and as Linux text (the LF rule, a Ctrl-Z
// a character like any other), with the AVX2 scans (where the processor
// has them) and with the SSE2 ones.
struct Setting {
  bool lf;
  bool sse2;
  bool linux_text = false;
};

class LineEnds : public ::testing::TestWithParam<Setting> {
 protected:
  void SetUp() override {
    if (lf() && !linux_text()) setenv("DEVIO_LINE_END", "lf", 1);
    else unsetenv("DEVIO_LINE_END");
    detail::use_sse2_scans(GetParam().sse2);
    detail::files_start({});
    if (linux_text()) read_as_linux_text(true);
  }
  void TearDown() override {
    detail::files_end();
    unsetenv("DEVIO_LINE_END");
    detail::use_sse2_scans(false);
  }
  bool lf() const { return GetParam().lf; }
  bool linux_text() const { return GetParam().linux_text; }
  Lines plain(const std::string& bytes) const { return plain_lines(bytes, lf(), !linux_text()); }

  void make(const std::string& bytes) { testing_support::write_bytes(path_, bytes); }

  // How many lines skip_lines passes over, taking all it can each call.
  long long count_by_blocks() {
    open_input(path_, 1);
    long long n = 0;
    while (!at_end(1)) {
      long long k = skip_lines(1, all);
      EXPECT_GT(k, 0) << "no progress before the end";
      if (k <= 0) break;
      n += k;
    }
    EXPECT_EQ(skip_lines(1, all), 0);
    close_all();
    return n;
  }

  // Skips `k` lines in steps of `step`, then reads the next line.
  std::string line_after(long long k, long long step) {
    open_input(path_, 1);
    long long left = k;
    while (left > 0) {
      long long got = skip_lines(1, std::min(left, step));
      EXPECT_GT(got, 0);
      if (got <= 0) break;
      left -= got;
    }
    std::string line = at_end(1) ? "(at end)" : read_line(1);
    close_all();
    return line;
  }

  // Counting, and reaching a few lines by skipping, both agree with the
  // plain rule on these bytes.
  void check(const std::string& bytes, const std::vector<long long>& targets) {
    make(bytes);
    const Lines want = plain(bytes);
    ASSERT_EQ(count_by_blocks(), static_cast<long long>(want.size()));
    for (long long k : targets) {
      if (k < 0 || k > static_cast<long long>(want.size())) continue;
      SCOPED_TRACE("line " + std::to_string(k + 1));
      const std::string expected = k < static_cast<long long>(want.size()) ? want[static_cast<std::size_t>(k)] : "(at end)";
      EXPECT_EQ(line_after(k, all), expected);
      EXPECT_EQ(line_after(k, 7), expected);
    }
  }

  testing_support::WorkingDir work_{"devio_line_ends"};
  std::string path_ = work_.dir.file("lines.txt");
};

// A CR (or CR LF, or LF) at every position of a 64-byte block, in files
// that go on for many blocks after it.
TEST_P(LineEnds, EndAtEveryPositionOfABlock) {
  for (const char* end : {"\r", "\r\n", "\n", "\n\r"}) {
    for (std::size_t first = 0; first < 130; ++first) {
      SCOPED_TRACE(testing::Message() << "first line " << first << " bytes, end " << static_cast<int>(end[0]));
      std::string bytes(first, 'a');
      bytes += end;
      for (int i = 0; i < 40; ++i) bytes += std::string(static_cast<std::size_t>(i * 13 % 71), 'b') + end;
      check(bytes, {0, 1, 2, 39, 40, 41});
    }
  }
}

// Line ends around the ends of reads (the file is read in pieces of a
// power of two in size), a CR LF cut apart among them.
TEST_P(LineEnds, EndsAroundTheEndsOfReads) {
  const std::string filler(997, 'f');
  for (std::size_t power = 1u << 16; power <= (1u << 20); power *= 2) {
    for (std::size_t at = power - 3; at <= power + 2; ++at) {
      for (const char* end : {"\r\n", "\r", "\n"}) {
        SCOPED_TRACE(testing::Message() << "end at " << at << " kind " << static_cast<int>(end[1]));
        std::string bytes;
        while (bytes.size() + 999 + 999 < at) bytes += filler + "\r\n";
        bytes += std::string(at - bytes.size(), 'q') + end + "next\r\n\r\nlast";
        const long long before = static_cast<long long>(plain(bytes.substr(0, at)).size());
        check(bytes, {before - 1, before, before + 1, before + 2, before + 3});
      }
    }
  }
}

// Ctrl-Z ends the data wherever it stands: in a line, right after a CR,
// between CR and LF, and around the ends of reads.
TEST_P(LineEnds, CtrlZInEveryPosition) {
  const std::string small = "ab\r\ncd\re\n\r\n\rfg\n\nh";
  for (std::size_t z = 0; z <= small.size(); ++z) {
    SCOPED_TRACE(z);
    std::string bytes = small;
    bytes.insert(z, 1, '\x1a');
    check(bytes + "\r\nafter\r\n", {0, 1, 2, 3, 4, 5, 6, 7, 8});
  }
  std::string big;
  for (int i = 0; big.size() < 600000; ++i) big += std::string(static_cast<std::size_t>(i % 89), 'c') + (i % 5 == 0 ? "\n" : "\r\n");
  // Under the LF rule also a file without a CR, as a Linux text file.
  std::string big_lf;
  for (int i = 0; big_lf.size() < 600000; ++i) big_lf += std::string(static_cast<std::size_t>(i % 89), 'c') + "\n";
  for (const std::string* file : {&big, &big_lf}) {
    if (file == &big_lf && !lf()) continue;
    for (std::size_t z : {63, 64, 65, 65535, 65536, 262143, 262144, 262145, 524288, 599999}) {
      SCOPED_TRACE(testing::Message() << z << (file == &big ? "" : ", LF alone"));
      std::string bytes = *file;
      bytes.insert(z, 1, '\x1a');
      const long long before = static_cast<long long>(plain(bytes.substr(0, z)).size());
      check(bytes, {before - 2, before - 1, before, before + 1});
    }
  }
}

// One CR LF among lines of LF alone, wherever it stands around the ends of
// the windows the counting takes at once: under the LF rule its LF ends no
// second line; under the DOS rule the CR alone ends a line, the one before
// the rest.
TEST_P(LineEnds, OneCrLfAmongLfLines) {
  for (std::size_t shift = 0; shift < 8; ++shift) {
    // 2500 lines of 8 bytes (the first `shift` longer).
    std::string lines = std::string(shift, 'x');
    while (lines.size() < 20000) lines += "0123456\n";
    for (std::size_t at : {4096, 8192, 12288}) {
      for (std::size_t lf_at = at - 9; lf_at <= at + 9; ++lf_at) {
        if (lines[lf_at] != '\n') continue;
        SCOPED_TRACE(testing::Message() << "CR LF at " << lf_at);
        std::string bytes = lines;
        bytes.insert(lf_at, 1, '\r');
        make(bytes);
        EXPECT_EQ(count_by_blocks(), lf() ? 2500 : 2);
      }
    }
  }
}

// Random files of short and long lines, lone CRs, lone LFs and empty lines,
// reached in random steps.
TEST_P(LineEnds, RandomFilesAgreeWithTheLineRule) {
  std::mt19937 rng(12);
  for (int file = 0; file < 12; ++file) {
    SCOPED_TRACE(file);
    std::string bytes;
    const std::size_t size = file < 6 ? 3000 : 700000;
    while (bytes.size() < size) {
      switch (rng() % 8) {
        case 0: bytes += "\r"; break;
        case 1: bytes += "\n"; break;
        case 2: bytes += "\r\n\r\n"; break;
        case 3: bytes += std::string(rng() % 3000, 'L'); break;
        default: bytes += std::string(rng() % 80, static_cast<char>('a' + rng() % 26)) + "\r\n";
      }
    }
    const long long n = static_cast<long long>(plain(bytes).size());
    std::vector<long long> targets = {0, n - 1, n};
    for (int i = 0; i < 6; ++i) targets.push_back(static_cast<long long>(rng() % static_cast<unsigned>(n)));
    check(bytes, targets);

    // Skipping and reading by turns, and at_end in between, read the same
    // lines as reading them all.
    const Lines want = plain(bytes);
    open_input(path_, 1);
    std::size_t next = 0;
    while (!at_end(1)) {
      long long k = static_cast<long long>(rng() % 40);
      long long got = skip_lines(1, k);
      ASSERT_LE(got, k);
      next += static_cast<std::size_t>(got);
      if (at_end(1)) break;
      ASSERT_LT(next, want.size());
      ASSERT_EQ(read_line(1), want[next]);
      ++next;
    }
    EXPECT_EQ(next, want.size());
    close_all();
  }
}

// The longest line a string holds is passed over; one character more is
// error 15 at that line, raised by a call that skipped nothing, so the
// lines before it are counted exactly.
TEST_P(LineEnds, LinesOfTheStringLimit) {
  for (const char* end : {"\r\n", "\r", "\n"}) {
    for (std::size_t before : {0, 1, 500, 5000}) {
      SCOPED_TRACE(testing::Message() << before << " lines before, end " << static_cast<int>(end[0]));
      std::string head;
      for (std::size_t i = 0; i < before; ++i) head += "x\r\n";
      const bool ends_line = end[0] == '\r' || lf();
      // A line of exactly 32750 characters, then one more line.
      std::string ok = head + std::string(max_string, 'k') + end + "z\r\n";
      if (ends_line) {
        check(ok, {static_cast<long long>(before), static_cast<long long>(before) + 1});
      }
      // 32751 characters: error 15 once the counting reaches it.
      for (const std::string& tail : {std::string(end) + "z", std::string()}) {
        make(head + std::string(max_string + 1, 'k') + tail);
        open_input(path_, 1);
        long long counted = 0;
        int error = 0;
        while (error == 0 && !at_end(1)) {
          long long k = 0;
          error = error_of([&] { k = skip_lines(1, all); });
          counted += k;
        }
        EXPECT_EQ(error, err::string_too_long);
        EXPECT_EQ(counted, static_cast<long long>(before));
        close_all();
      }
    }
  }
}

// Skipping the lines that do not hold a text, in any case, stops exactly
// before each line that does, across blocks and reads; near misses (the
// text cut short, or cut by a line end) are passed over.
TEST_P(LineEnds, SkipsToEachLineThatHoldsAText) {
  auto holds = [](std::string line) {
    for (char& c : line)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return line.find("QUA") != std::string::npos;
  };
  const std::vector<std::string> pieces = {"qua", "QuA", "qu", "q", "uqa", "qu\rA", "qu\nA", "kqua"};
  std::mt19937 rng(3);
  for (int file = 0; file < 8; ++file) {
    SCOPED_TRACE(file);
    std::string bytes;
    while (bytes.size() < (file < 4 ? 5000u : 900000u)) {
      std::size_t length = rng() % 9 == 0 ? rng() % 5000 : rng() % 90;
      std::string line(length, 'k');
      if (rng() % 5 == 0) line.insert(length ? rng() % length : 0, pieces[rng() % pieces.size()]);
      bytes += line + (rng() % 4 == 0 ? "\r" : rng() % 3 == 0 ? "\n" : "\r\n");
    }
    if (file % 2) bytes += "tail qua";
    make(bytes);
    const Lines want = plain(bytes);
    open_input(path_, 1);
    std::size_t next = 0;
    for (;;) {
      long long k = skip_lines_without(1, all, "QUA");
      for (long long i = 0; i < k; ++i, ++next) {
        ASSERT_LT(next, want.size());
        ASSERT_FALSE(holds(want[next])) << "line " << next + 1;
      }
      if (k > 0) continue;
      if (at_end(1)) break;
      ASSERT_LT(next, want.size());
      EXPECT_TRUE(holds(want[next])) << "line " << next + 1;
      ASSERT_EQ(read_line(1), want[next]);
      ++next;
    }
    EXPECT_EQ(next, want.size());
    close_all();
  }
}

// Found by fuzzing: a read that ends inside the text's first bytes ("qu" of
// QUA) in the first line stopped the skip there, as if that line held the
// text. The rest comes in a second read of a FIFO; the line is passed over.
TEST_P(LineEnds, ANearMissAtTheEndOfAReadIsReadOn) {
  testing_support::TempDir dir("line-ends");
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "kkkqu", 5), 5);
  open_input(fifo, 1);
  std::thread rest([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(::write(writer, "x\r\nkqua\r\n", 9), 9);
    ::close(writer);
  });
  EXPECT_EQ(skip_lines_without(1, all, "QUA"), 1);
  rest.join();
  EXPECT_EQ(skip_lines_without(1, all, "QUA"), 0);
  EXPECT_EQ(read_line(1), "kqua");
  EXPECT_EQ(skip_lines_without(1, all, "QUA"), 0);
  EXPECT_TRUE(at_end(1));
  close_all();
}

// A line that comes in reads of a few bytes is searched as it grows, each
// place once: a text across reads, or begun at the end of one, is found,
// and a near miss at the end of each read is passed over.
TEST_P(LineEnds, ALineInSmallReadsIsSearchedAsItComes) {
  auto repeated = [](const std::string& piece, int times, const std::string& last) {
    std::vector<std::string> pieces(static_cast<std::size_t>(times), piece);
    pieces.push_back(last);
    return pieces;
  };
  struct Case {
    const char* what;
    std::vector<std::string> pieces;  // each read only once the one before is taken
    long long skipped;                // by the first skip_lines_without(all, "QUA")
    std::string line;                 // the line read after it
  };
  const std::vector<Case> cases = {
      {"across two reads", {"kkq", "ua", "k\r\n"}, 0, "kkquak"},
      {"across three reads", {"kkkkq", "u", "ak\r\n"}, 0, "kkkkquak"},
      {"a near miss at the end of each read", {"kkqu", "kq", "kkqu", "x\r\n", "kqua\r\n"}, 1, "kqua"},
      {"at the end of a line in 400 reads", repeated("kqu", 400, "a\r\n"), 0, ""},
      {"not in a line of 400 reads", repeated("kqu", 400, "x\r\nqua\r\n"), 1, "qua"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::TempDir dir("line-ends");
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    open_input(fifo, 1);
    std::thread feeder([&] {
      for (const std::string& piece : c.pieces) {
        EXPECT_EQ(::write(writer, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
        // Until the reader has taken it, for at most a few seconds.
        int queued = 1;
        for (int wait = 0; wait < 3000 && ::ioctl(writer, FIONREAD, &queued) == 0 && queued > 0; ++wait)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      ::close(writer);
    });
    std::string first;
    for (const std::string& piece : c.pieces) first += piece;
    first.resize(first.find('\r'));
    const std::string want_line = c.line.empty() ? first : c.line;
    EXPECT_EQ(skip_lines_without(1, all, "QUA"), c.skipped);
    EXPECT_EQ(read_line(1), want_line);
    feeder.join();
    close_all();
  }
}

TEST_P(LineEnds, SkipPastTheEnd) {
  make("a\r\nb");
  open_input(path_, 1);
  long long skipped = 0;
  while (long long k = skip_lines(1, 5 - skipped)) skipped += k;
  EXPECT_EQ(skipped, 2);
  EXPECT_TRUE(at_end(1));
  EXPECT_EQ(skip_lines(1, 5), 0);
  EXPECT_EQ(error_of([] { skip_line(1); }), err::input_past_end);
  EXPECT_EQ(skip_lines(1, 0), 0);
  close_all();
  EXPECT_EQ(error_of([] { skip_lines(1, 1); }), err::file_not_open);
}

// Where each line of the plain rule starts.
std::vector<std::size_t> line_starts(const std::string& bytes, bool lf, bool ctrl_z_ends) {
  const std::size_t size = ctrl_z_ends ? std::min(bytes.find('\x1a'), bytes.size()) : bytes.size();
  std::vector<std::size_t> out;
  bool at_start = true;
  for (std::size_t i = 0; i < size; ++i) {
    if (at_start) out.push_back(i);
    at_start = false;
    const char c = bytes[i];
    if (c == '\r' || (lf && c == '\n')) {
      if (c == '\r' && i + 1 < size && bytes[i + 1] == '\n') ++i;
      at_start = true;
    }
  }
  return out;
}

// Counting many pieces at once on three threads, then skip_lines for the
// rest, counts what the rule counts, notes where the lines after every
// thousandth start, and leaves the next line to read; where a line is too
// long, error 15 comes at that line. Line ends stand on both sides of
// every 4 KiB (pieces and their windows end there).
TEST_P(LineEnds, CountingPiecesOnThreads) {
  struct Case {
    const char* what;
    const char* before;  // the bytes just before and at every 4 KiB
    const char* at;
    std::size_t odd_at;  // where `odd` goes, 0: nowhere
    std::string odd;
    std::size_t size;
  };
  const std::vector<Case> cases = {
      {"CR LF across", "\r", "\n", 0, "", 1'300'000},
      {"CR, then a letter", "\r", "x", 0, "", 1'300'000},
      {"LF, then CR", "\n", "\r", 0, "", 1'300'000},
      {"a Ctrl-Z", "\r", "\n", 900'001, "\x1a", 1'300'000},
      {"a line of 6000", "\n", "\r", 500'003, std::string(6000, 'w'), 1'300'000},
      {"a line too long", "\r", "\n", 600'007, std::string(40000, 'w'), 1'300'000},
      {"two pieces of 240 KiB", "\r", "\n", 0, "", 2 * 245'760},
      {"shorter than a piece", "\r", "\n", 0, "", 100'000},
  };
  std::mt19937 rng(23);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes;
    while (bytes.size() < c.size) {
      bytes += std::string(rng() % 60, static_cast<char>('a' + rng() % 26));
      const char* ends[] = {"\r\n", "\r", "\n"};
      bytes += ends[rng() % 3];
    }
    bytes.resize(c.size);
    for (std::size_t b = 4096; b < bytes.size(); b += 4096) {
      bytes[b - 1] = c.before[0];
      bytes[b] = c.at[0];
    }
    if (c.odd_at > 0) bytes.replace(c.odd_at, c.odd.size(), c.odd);
    make(bytes);
    const std::vector<std::size_t> starts = line_starts(bytes, lf(), !linux_text());
    const Lines want = plain(bytes);
    std::size_t too_long = want.size();  // the first line longer than a string
    for (std::size_t i = want.size(); i-- > 0;)
      if (want[i].size() > max_string) too_long = i;

    open_input(path_, 1);
    std::vector<long long> places;
    long long shown = 0;
    long long n = count_plain_lines(1, 1000, [&](long long at) { places.push_back(at); },
                                    [&](long long k) { shown = k; });
    EXPECT_LE(shown, n);
    if (c.size >= 2 * 245'760 && c.odd_at == 0) {
      EXPECT_GT(n, 0);
    }
    if (linux_text() && c.odd == "\x1a") {
      // As Linux text the count goes on past the Ctrl-Z.
      EXPECT_GT(n, static_cast<long long>(plain(bytes.substr(0, c.odd_at)).size()));
    }
    ASSERT_LE(n, static_cast<long long>(too_long));
    if (n < static_cast<long long>(want.size())) {
      EXPECT_EQ(read_line(1), want[static_cast<std::size_t>(n)]);
      ++n;
    }
    int error = 0;
    while (error == 0 && !at_end(1)) error = error_of([&] { n += skip_lines(1, all); });
    close_all();
    if (too_long < want.size()) {
      EXPECT_EQ(error, err::string_too_long);
      EXPECT_EQ(n, static_cast<long long>(too_long));
      continue;
    }
    EXPECT_EQ(error, 0);
    EXPECT_EQ(n, static_cast<long long>(want.size()));
    for (std::size_t k = 0; k < places.size(); ++k)
      EXPECT_EQ(places[k], static_cast<long long>(starts[(k + 1) * 1000])) << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Rules, LineEnds,
                         testing::Values(Setting{false, false}, Setting{true, false}, Setting{false, true},
                                         Setting{true, true}, Setting{true, false, true}, Setting{true, true, true}),
                         [](const testing::TestParamInfo<Setting>& p) {
                           return std::string(p.param.linux_text ? "LinuxText" : p.param.lf ? "Lf" : "Dos") +
                                  (p.param.sse2 ? "Sse2" : "Fastest");
                         });

// A Ctrl-Z early in a file of several MiB: as Linux text it is a character
// of its line, and every way of passing over lines goes on past it (the
// count on threads, the skip, Find's skip, line by line), with the AVX2
// scans and the SSE2 ones; under the DOS rule the text still ends there.
TEST(CtrlZInLinuxText, EveryWayOfReadingGoesOnPastIt) {
  testing_support::WorkingDir work{"devio_ctrl_z"};
  const std::string path = work.dir.file("big.txt");
  // "one", "t^Zwo", then 524288 lines of "abcdef", the 400000th line of
  // the file "needle": line k from the third on starts at 11 + 8 (k - 3).
  std::string bytes = "one\r\nt\x1awo\r\n";
  for (int k = 3; k < 3 + 524288; ++k) bytes += k == 400000 ? "needle\r\n" : "abcdef\r\n";
  testing_support::write_bytes(path, bytes);

  struct Rule {
    bool linux_text;
    long long lines;
    std::vector<long long> places;  // of the lines after every 100000th
    std::string second_line;
  };
  const std::vector<Rule> rules = {
      {true, 524290, {799995, 1599995, 2399995, 3199995, 3999995}, "t\x1awo"},
      {false, 2, {}, "t"},
  };
  for (const bool sse2 : {false, true}) {
    for (const Rule& r : rules) {
      SCOPED_TRACE(testing::Message() << (r.linux_text ? "Linux text" : "DOS rule") << (sse2 ? ", SSE2" : ""));
      unsetenv("DEVIO_LINE_END");
      detail::use_sse2_scans(sse2);
      detail::files_start({});
      read_as_linux_text(r.linux_text);

      // Counted on threads, the rest skipped.
      open_input(path, 1);
      std::vector<long long> places;
      long long n = count_plain_lines(1, 100000, [&](long long at) { places.push_back(at); }, [](long long) {});
      if (r.linux_text) {
        EXPECT_GT(n, 2) << "the count stopped at the Ctrl-Z";
      }
      while (!at_end(1)) n += skip_lines(1, all);
      EXPECT_EQ(n, r.lines);
      EXPECT_EQ(places, r.places);
      close_all();

      // Skipped from the start alone.
      open_input(path, 1);
      long long skipped = 0;
      while (!at_end(1)) skipped += skip_lines(1, all);
      EXPECT_EQ(skipped, r.lines);
      close_all();

      // Line by line.
      open_input(path, 1);
      long long read = 0;
      std::string line, second, needle;
      while (!at_end(1)) {
        read_line(1, line);
        if (++read == 2) second = line;
        if (read == 400000) needle = line;
      }
      EXPECT_EQ(read, r.lines);
      EXPECT_EQ(second, r.second_line);
      EXPECT_EQ(needle, r.linux_text ? "needle" : "");
      close_all();

      // Find's skip, to the line with "needle" and to the one with "wo":
      // the lines passed, and the line read then.
      auto find = [&](std::string_view upper) {
        open_input(path, 1);
        long long passed = 0;
        while (long long k = skip_lines_without(1, all, upper)) passed += k;
        const std::string found = at_end(1) ? "(at end)" : read_line(1);
        close_all();
        return std::to_string(passed) + " " + found;
      };
      EXPECT_EQ(find("NEEDLE"), r.linux_text ? "399999 needle" : "2 (at end)");
      EXPECT_EQ(find("WO"), r.linux_text ? "1 t\x1awo" : "2 (at end)");
      detail::files_end();
    }
  }
  detail::use_sse2_scans(false);
}

// The LF rule in every reading operation; the DOS rule stays as it was.
class LfRule : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("DEVIO_LINE_END", "lf", 1);
    detail::files_start({});
  }
  void TearDown() override {
    detail::files_end();
    unsetenv("DEVIO_LINE_END");
    detail::files_start({});
    detail::files_end();
  }
  testing_support::WorkingDir work_{"devio_lf_rule"};
  std::string path_ = work_.dir.file("lf.txt");
};

TEST_F(LfRule, LinesEndAtLfCrLfAndCr) {
  testing_support::write_bytes(path_, "one\ntwo\r\nthree\rfour\n\nsix\n\r\nseven\x1a" "eight\n");
  open_input(path_, 1);
  Lines got;
  while (!at_end(1)) got.push_back(read_line(1));
  EXPECT_EQ(got, (Lines{"one", "two", "three", "four", "", "six", "", "seven"}));
  EXPECT_EQ(error_of([] { read_line(1); }), err::input_past_end);
  close_all();

  // A file that ends with LF has no extra empty last line.
  testing_support::write_bytes(path_, "a\nb\n");
  open_input(path_, 1);
  EXPECT_EQ(read_line(1), "a");
  EXPECT_EQ(read_line(1), "b");
  EXPECT_TRUE(at_end(1));
  close_all();
}

// An LF ends a field like a CR: it is not skipped inside the field and is
// taken as the field's end.
TEST_F(LfRule, FieldsEndAtLf) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<float> values;  // -999: error 62
  };
  const float past = -999;
  const std::vector<Case> cases = {
      {"LF ends a field", "5\n6\n", {5, 6, past}},
      {"CR LF still ends one field", "5\r\n6", {5, 6, past}},
      {"LF then LF: an empty field", "5\n\n6", {5, 0, 6}},
      {"code file line with LF", " 12 ,-3 , 888 \n 999 \n", {12, -3, 888, 999, past}},
      {"TAB inside a field is still skipped", "1\t2\n3", {12, 3, past}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& bytes : testing_support::across_first_read(c.bytes)) {
      SCOPED_TRACE("after " + std::to_string(bytes.size() - c.bytes.size()) + " blanks");
      testing_support::write_bytes(path_, bytes);
      open_input(path_, 1);
      std::vector<float> got = testing_support::number_fields(c.values.size(), past);
      close_all();
      EXPECT_EQ(got, c.values);
    }
  }
}

TEST_F(LfRule, WritingStaysCrLf) {
  open_output(path_, 1);
  write_text(1, "a");
  write_line_end(1);
  close_all();
  EXPECT_EQ(testing_support::read_bytes(path_), "a\r\n");
}

TEST_F(LfRule, OnlyLfChoosesIt) {
  for (const char* value : {"dos", "crlf", "", "lf "}) {
    SCOPED_TRACE(value);
    setenv("DEVIO_LINE_END", value, 1);
    detail::files_start({});
    testing_support::write_bytes(path_, "a\nb\r\n");
    open_input(path_, 1);
    EXPECT_EQ(read_line(1), "a\nb");
    EXPECT_TRUE(at_end(1));
    close_all();
  }
}

}  // namespace
