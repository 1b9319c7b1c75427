// Files by number: the line, end and field rules, writing, the errors of
// opening, reading and writing, DOS names and the command tail.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "devio/files.h"
#include "devio/headless/headless.h"
#include "devio/text.h"
#include "tests/support.h"

using namespace devio;
namespace fs = std::filesystem;

namespace {

// A fresh directory per test, made the working directory for its length.
class Files : public ::testing::Test {
 protected:
  void SetUp() override { detail::files_start({}); }
  void TearDown() override { detail::files_end(); }

  std::string make(const std::string& name, const std::string& bytes) {
    fs::path p = dir_ / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  std::string contents(const std::string& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  testing_support::WorkingDir work_{"devio_files"};
  fs::path dir_ = work_.dir.path;
};

using testing_support::error_of;

// Reads every line while at_end is false; a final error number follows
// when reading past the end raises one.
std::vector<std::string> lines_of(const std::string& name) {
  open_input(name, 1);
  std::vector<std::string> lines;
  while (!at_end(1)) lines.push_back(read_line(1));
  lines.push_back("error " + std::to_string(error_of([] { read_line(1); })));
  close_all();
  return lines;
}

using Lines = std::vector<std::string>;

TEST_F(Files, LineRuleCases) {
  struct Case {
    const char* what;
    std::string bytes;
    Lines lines;  // then the error of one read more
  };
  const std::string long_line(32750, 'x');
  const std::vector<Case> cases = {
      {"last line without CR LF", "A\r\nB", {"A", "B"}},
      {"CR LF at the end", "A\r\n", {"A"}},
      {"LF-only line ends", "A\nB\nC\n", {"A\nB\nC\n"}},
      {"Ctrl-Z in the middle", "A\r\n\x1a" "B\r\n", {"A"}},
      {"Ctrl-Z inside a line", "AB\x1a" "CD", {"AB"}},
      {"empty file", "", {}},
      {"only Ctrl-Z", "\x1a", {}},
      {"empty lines", "\r\n\r\nA\r\n\r\n", {"", "", "A", ""}},
      {"CR alone", "A\rB\r\rC", {"A", "B", "", "C"}},
      {"LF CR", "A\n\r\nB", {"A\n", "B"}},
      {"CR then LF after a blank", "A\r \nB", {"A", " \nB"}},
      {"line of 32750 characters", long_line + "\r\nB", {long_line, "B"}},
      {"last line of 32750 characters", long_line, {long_line}},
      {"bytes above 127 and NUL", std::string("\xff\x00\x80\r\n", 5), {std::string("\xff\x00\x80", 3)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    make("case.txt", c.bytes);
    Lines want = c.lines;
    want.push_back("error 62");
    EXPECT_EQ(lines_of("case.txt"), want);
  }
}

// As Linux text a Ctrl-Z ends nothing: it is a character of its line, in
// the lines read, the lines counted and a peek; the DOS rule still ends the
// text there.
TEST_F(Files, LinuxTextReadsOnPastACtrlZ) {
  struct Case {
    const char* what;
    bool linux_text;
    std::string bytes;
    Lines lines;  // then error 62
    std::string peek;
  };
  const std::vector<Case> cases = {
      {"in a line", true, "one\nt\x1awo\nthree\n", {"one", "t\x1awo", "three"}, "one\nt\x1awo\nthree\n"},
      {"in a line, DOS rule", false, "one\nt\x1awo\nthree\n", {"one\nt"}, "one\nt"},
      {"at a line's start", true, "A\r\n\x1a" "B\r\n", {"A", "\x1a" "B"}, "A\r\n\x1a" "B\r\n"},
      {"only a Ctrl-Z", true, "\x1a", {"\x1a"}, "\x1a"},
      {"two, the last at the end", true, "a\x1a\x1a\n\x1a", {"a\x1a\x1a", "\x1a"}, "a\x1a\x1a\n\x1a"},
      {"two, DOS rule", false, "a\x1a\x1a\n\x1a", {"a"}, "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    read_as_linux_text(c.linux_text);
    make("case.txt", c.bytes);
    Lines want = c.lines;
    want.push_back("error 62");
    EXPECT_EQ(lines_of("case.txt"), want);
    open_input("case.txt", 1);
    EXPECT_EQ(peek_input(1, 100), c.peek);
    long long counted = 0;
    while (!at_end(1)) counted += skip_lines(1, 1000);
    EXPECT_EQ(counted, static_cast<long long>(c.lines.size()));
    close_all();
  }
  read_as_linux_text(false);
}

// An open file that turns to Linux text reads on past the Ctrl-Z that had
// ended its text; one that turns to the DOS rule ends at the next one.
TEST_F(Files, TheCtrlZRuleChangesOnAnOpenFile) {
  make("z.txt", "one\r\nt\x1awo\r\nthree\r\n");
  open_input("z.txt", 1);
  EXPECT_EQ(read_line(1), "one");
  EXPECT_EQ(peek_input(1, 100), "t");
  read_as_linux_text(true);
  EXPECT_EQ(peek_input(1, 100), "t\x1awo\r\nthree\r\n");
  EXPECT_EQ(read_line(1), "t\x1awo");
  EXPECT_EQ(read_line(1), "three");
  EXPECT_TRUE(at_end(1));
  close_all();

  open_input("z.txt", 1);
  EXPECT_EQ(read_line(1), "one");
  read_as_linux_text(false);
  EXPECT_EQ(read_line(1), "t");
  EXPECT_TRUE(at_end(1));
  close_all();
}

TEST_F(Files, LineLongerThanTheStringLimit) {
  for (const std::string& bytes : {std::string(32751, 'x'), std::string(32751, 'x') + "\r\n",
                                   "A\r\n" + std::string(100000, 'y')}) {
    make("long.txt", bytes);
    open_input("long.txt", 1);
    if (bytes[0] == 'A') {
      EXPECT_EQ(read_line(1), "A");
    }
    EXPECT_EQ(error_of([] { read_line(1); }), err::string_too_long);
    close_all();
  }
}

// Lines that straddle the reading buffer, with their CR LF cut apart.
TEST_F(Files, LinesAcrossBufferBoundaries) {
  std::string bytes;
  Lines want;
  for (int i = 0; bytes.size() < 3'500'000; ++i) {
    std::string line(static_cast<std::size_t>(i * 7919 % 3001), static_cast<char>('a' + i % 26));
    want.push_back(line);
    bytes += line;
    bytes += i % 3 == 0 ? "\r" : "\r\n";
  }
  make("big.txt", bytes);
  Lines got;
  open_input("big.txt", 1);
  std::string line;
  while (!at_end(1)) {
    read_line(1, line);
    got.push_back(line);
  }
  close_all();
  ASSERT_EQ(got.size(), want.size());
  EXPECT_EQ(got, want);

  // A CR at each offset around every power of two from 64 KiB to 1 MiB,
  // where reads of the file end.
  std::vector<std::size_t> offsets;
  for (std::size_t power = 1u << 16; power <= (1u << 20); power *= 2)
    for (std::size_t at = power - 2; at <= power + 1; ++at) offsets.push_back(at);
  for (std::size_t at : offsets) {
    SCOPED_TRACE(at);
    const std::string filler(1000, 'f');
    std::string edge;
    Lines edge_lines;
    while (edge.size() + 2 * 1002 < at) {
      edge += filler + "\r\n";
      edge_lines.push_back(filler);
    }
    edge_lines.push_back(std::string(at - edge.size(), 'q'));
    edge += edge_lines.back() + "\r\nZ\r\n";
    edge_lines.push_back("Z");
    edge_lines.push_back("error 62");
    make("edge.txt", edge);
    EXPECT_EQ(lines_of("edge.txt"), edge_lines);
  }
}

// The longest line there is, its CR on the last byte of a read and its LF
// on the first byte of the next, for reads of any power of two in size.
TEST_F(Files, LongestLineAcrossABufferBoundary) {
  for (std::size_t power = 1u << 16; power <= (1u << 20); power *= 2) {
    SCOPED_TRACE(power);
    const std::size_t cr_at = power - 1;
    const std::string filler(998, 'f');
    std::string bytes;
    Lines want;
    while (bytes.size() + 1000 + max_string < cr_at) {
      bytes += filler + "\r\n";
      want.push_back(filler);
    }
    want.push_back(std::string(cr_at - max_string - bytes.size() - 2, 'g'));
    bytes += want.back() + "\r\n";
    want.push_back(std::string(max_string, 'h'));
    bytes += want.back() + "\r\nlast";
    ASSERT_EQ(bytes.find("\r\nlast"), cr_at);
    want.push_back("last");
    want.push_back("error 62");
    make("longest.txt", bytes);
    EXPECT_EQ(lines_of("longest.txt"), want);
  }
}

// The line rule at its plainest, to hold long files against.
Lines plain_lines(const std::string& bytes) {
  const std::string data = bytes.substr(0, bytes.find('\x1a'));
  Lines out;
  std::size_t i = 0;
  while (i < data.size()) {
    std::size_t cr = data.find('\r', i);
    if (cr == std::string::npos) {
      out.push_back(data.substr(i));
      break;
    }
    out.push_back(data.substr(i, cr - i));
    i = cr + 1;
    if (i < data.size() && data[i] == '\n') ++i;
  }
  return out;
}

// A Ctrl-Z far into the file, at and around where reads end.
TEST_F(Files, CtrlZInALaterRead) {
  std::string lines;
  for (int i = 0; lines.size() < 800000; ++i) lines += std::string(static_cast<std::size_t>(i % 97), 'c') + "\r\n";
  for (std::size_t z_at : {65535, 65536, 262143, 262144, 262145, 700001}) {
    SCOPED_TRACE(z_at);
    std::string bytes = lines;
    bytes.insert(z_at, 1, '\x1a');
    Lines want = plain_lines(bytes);
    ASSERT_GT(want.size(), 1000u);
    want.push_back("error 62");
    make("z.txt", bytes);
    EXPECT_EQ(lines_of("z.txt"), want);
  }
}

TEST_F(Files, LineEndsAtBufferBoundary) {
  // Short lines so that some CR falls on the last byte of every fill.
  std::string bytes;
  Lines want;
  for (int i = 0; bytes.size() < (3u << 20); ++i) {
    std::string line(static_cast<std::size_t>(i % 5), 'k');
    want.push_back(line);
    bytes += line + "\r\n";
  }
  make("short.txt", bytes);
  open_input("short.txt", 1);
  Lines got;
  std::string line;
  while (!at_end(1)) {
    read_line(1, line);
    got.push_back(line);
  }
  close_all();
  EXPECT_EQ(got, want);
}

TEST_F(Files, SkipLineCountsTheSameLines) {
  make("count.txt", "a\r\nb\rc\nd\r\n\r\ne");
  open_input("count.txt", 1);
  int n = 0;
  while (!at_end(1)) {
    skip_line(1);
    ++n;
  }
  EXPECT_EQ(n, 5);
  EXPECT_EQ(error_of([] { skip_line(1); }), err::input_past_end);
}

TEST_F(Files, AtEndReadsNothing) {
  make("ab.txt", "A\r\nB");
  open_input("ab.txt", 1);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(at_end(1));
  EXPECT_EQ(read_line(1), "A");
  EXPECT_FALSE(at_end(1));
  EXPECT_EQ(read_line(1), "B");
  EXPECT_TRUE(at_end(1));
  EXPECT_TRUE(at_end(1));
}

TEST_F(Files, ReopeningStartsAtTheFirstLine) {
  make("re.txt", "one\r\ntwo\r\n");
  for (int i = 0; i < 3; ++i) {
    open_input("re.txt", 1);
    EXPECT_EQ(read_line(1), "one");
    close_all();
  }
}

// A peek shows the data from the read position, up to a Ctrl-Z, and reads
// nothing away: the lines come from the start after it, and a large file
// is still counted many pieces at once.
TEST_F(Files, PeekReadsNothingAway) {
  std::string big;
  for (int i = 0; big.size() < 600000; ++i) big += "line " + std::to_string(i) + "\r\n";
  const long long big_lines = static_cast<long long>(std::count(big.begin(), big.end(), '\n'));
  make("big.txt", big);
  open_input("big.txt", 1);
  EXPECT_EQ(peek_input(1, 65536), big.substr(0, 65536));
  EXPECT_EQ(peek_input(1, 10), "line 0\r\nli");
  const long long counted = count_plain_lines(1, 1000, [](long long) {}, [](long long) {});
  EXPECT_GT(counted, 0);
  long long rest = 0;
  while (!at_end(1)) rest += skip_lines(1, 1LL << 40);
  EXPECT_EQ(counted + rest, big_lines);
  close_all();

  make("small.txt", "one\r\ntwo\x1athree");
  open_input("small.txt", 1);
  EXPECT_EQ(peek_input(1, 65536), "one\r\ntwo");
  EXPECT_EQ(read_line(1), "one");
  EXPECT_EQ(peek_input(1, 65536), "two");
  EXPECT_EQ(read_line(1), "two");
  EXPECT_EQ(peek_input(1, 65536), "");
  EXPECT_TRUE(at_end(1));
  close_all();
}

// Each case: the file's bytes and what successive field reads give; a
// value of -999 stands for error 62.
TEST_F(Files, FieldRuleCases) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<float> values;
  };
  const float past = -999;
  const std::vector<Case> cases = {
      {"number texts with commas", " 32 , 97 ,", {32, 97, past}},
      {"x field", "  12,x,3", {12, 0, 3, past}},
      {"blank ends a field", "1 2", {1, 2, past}},
      {"CR LF ends a field", "5\r\n6\r\n", {5, 6, past}},
      {"CR alone ends a field", "5\r6", {5, 6}},
      {"CR then LF ends only one field", "5\r\n\r\n6", {5, 0, 6}},
      {"TAB and LF inside a field are skipped", "1\t2\n3,4", {123, 4, past}},
      {"blanks TABs LFs after a field", "7 \t\n ,8", {7, 8, past}},
      {"two commas give an empty field", "1,,2", {1, 0, 2}},
      {"empty field before a comma", ",5", {0, 5}},
      {"hex and octal", "&H1F,&O17,&777", {31, 15, 511}},
      {"negative and fractions", "-5 ,-.5 ,1.5E+2", {-5, -0.5f, 150}},
      {"code file line", " 12 ,-3 , 888 \r\n 999 \r\n", {12, -3, 888, 999, past}},
      {"Ctrl-Z ends the data", "1,\x1a" "2", {1, past}},
      {"Ctrl-Z ends a field", "1\x1a" "2", {1, past}},
      {"only blanks", "   ", {past}},
      {"empty file", "", {past}},
      {"text after a CR is kept", "1\rx2", {1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& bytes : testing_support::across_first_read(c.bytes)) {
      SCOPED_TRACE("after " + std::to_string(bytes.size() - c.bytes.size()) + " blanks");
      make("fields.txt", bytes);
      open_input("fields.txt", 1);
      std::vector<float> got = testing_support::number_fields(c.values.size(), past);
      close_all();
      EXPECT_EQ(got, c.values);
    }
  }
}

TEST_F(Files, FieldOf255Characters) {
  // 255 characters are one field; the 256th starts the next.
  make("wide.txt", std::string(254, '0') + "12,");
  open_input("wide.txt", 1);
  EXPECT_EQ(read_number_field(1), 1.0f);
  EXPECT_EQ(read_number_field(1), 2.0f);
  EXPECT_EQ(error_of([] { read_number_field(1); }), err::input_past_end);
  close_all();

  // Skipped TABs do not count towards the 255.
  make("tabs.txt", std::string(254, '0') + "\t\t" + "7,9");
  open_input("tabs.txt", 1);
  EXPECT_EQ(read_number_field(1), 7.0f);
  EXPECT_EQ(read_number_field(1), 9.0f);
  close_all();
}

TEST_F(Files, FieldsAndLinesShareTheReadPosition) {
  make("mixed.txt", "1,2\r\nrest of line\r\n3");
  open_input("mixed.txt", 1);
  EXPECT_EQ(read_number_field(1), 1.0f);
  EXPECT_EQ(read_number_field(1), 2.0f);
  EXPECT_EQ(read_line(1), "rest of line");
  EXPECT_EQ(read_number_field(1), 3.0f);
  EXPECT_TRUE(at_end(1));
}

TEST_F(Files, WritingGivesTheExactBytes) {
  make("out.txt", "old contents that must go");
  open_output("out.txt", 1);
  EXPECT_EQ(fs::file_size(dir_ / "out.txt"), 0u);
  write_number(1, -5);
  write_line_end(1);
  write_number(1, 32);
  write_text(1, ",");
  write_text(1, std::string("\x1a\r\n\t\xff", 5));
  write_text(1, "");
  close_all();
  EXPECT_EQ(contents("out.txt"), std::string("-5 \r\n 32 ,\x1a\r\n\t\xff", 15));
}

TEST_F(Files, BigWritesArriveWhole) {
  open_output("big.out", 2);
  std::string expect;
  for (int i = 0; i < 20000; ++i) {
    std::string piece(static_cast<std::size_t>(i % 17), static_cast<char>('a' + i % 26));
    write_text(2, piece);
    write_line_end(2);
    expect += piece + "\r\n";
  }
  const std::string huge(300000, 'h');
  write_text(2, huge);
  expect += huge;
  close_all();
  EXPECT_EQ(contents("big.out"), expect);
}

TEST_F(Files, WrittenFileReadsBack) {
  open_output("round.txt", 2);
  for (float x : {12.0f, -3.0f, 888.0f}) {
    write_number(2, x);
    write_text(2, ",");
  }
  write_line_end(2);
  close_all();
  open_input("round.txt", 1);
  EXPECT_EQ(read_number_field(1), 12.0f);
  EXPECT_EQ(read_number_field(1), -3.0f);
  EXPECT_EQ(read_number_field(1), 888.0f);
  // The line end is still there: one empty field takes it.
  EXPECT_FALSE(at_end(1));
  EXPECT_EQ(read_number_field(1), 0.0f);
  EXPECT_TRUE(at_end(1));
}

TEST_F(Files, TwoFilesAtOnce) {
  make("in.txt", "a\r\nb\r\n");
  open_input("in.txt", 1);
  open_output("out.txt", 2);
  while (!at_end(1)) {
    write_text(2, read_line(1) + "!");
    write_line_end(2);
  }
  close_all();
  EXPECT_EQ(contents("out.txt"), "a!\r\nb!\r\n");
}

TEST_F(Files, BookkeepingErrors) {
  make("in.txt", "x\r\n");
  EXPECT_EQ(error_of([] { read_line(1); }), err::file_not_open);
  EXPECT_EQ(error_of([] { at_end(2); }), err::file_not_open);
  EXPECT_EQ(error_of([] { write_text(1, "a"); }), err::file_not_open);
  EXPECT_EQ(error_of([] { read_number_field(3); }), err::file_not_open);
  EXPECT_EQ(error_of([] { read_line(0); }), err::file_not_open);
  EXPECT_EQ(error_of([] { read_line(-1); }), err::file_not_open);
  EXPECT_EQ(error_of([] { read_line(100000); }), err::file_not_open);
  EXPECT_EQ(error_of([] { open_input("in.txt", 0); }), err::file_not_open);

  open_input("in.txt", 1);
  open_output("out.txt", 2);
  EXPECT_EQ(error_of([] { write_text(1, "a"); }), err::bad_file_mode);
  EXPECT_EQ(error_of([] { write_line_end(1); }), err::bad_file_mode);
  EXPECT_EQ(error_of([] { write_number(1, 1); }), err::bad_file_mode);
  EXPECT_EQ(error_of([] { read_line(2); }), err::bad_file_mode);
  EXPECT_EQ(error_of([] { skip_line(2); }), err::bad_file_mode);
  EXPECT_EQ(error_of([] { read_number_field(2); }), err::bad_file_mode);
  EXPECT_EQ(error_of([] { at_end(2); }), err::bad_file_mode);
  EXPECT_EQ(error_of([] { open_input("in.txt", 1); }), err::file_already_open);
  EXPECT_EQ(error_of([] { open_output("other.txt", 2); }), err::file_already_open);
  EXPECT_FALSE(fs::exists(dir_ / "other.txt"));
  // The failed calls changed nothing.
  EXPECT_EQ(read_line(1), "x");
  close_all();
  EXPECT_EQ(error_of([] { read_line(1); }), err::file_not_open);
  close_all();  // nothing open: nothing happens
  open_input("in.txt", 1);  // the numbers are free again
}

TEST_F(Files, OpenErrors) {
  fs::create_directory(dir_ / "sub");
  make("there.txt", "x");
  struct Case {
    const char* what;
    std::function<void()> open;
    int error;
  };
  const std::vector<Case> cases = {
      {"missing file", [] { open_input("missing.txt", 1); }, err::file_not_found},
      {"missing file in a directory", [] { open_input("sub\\missing.txt", 1); }, err::file_not_found},
      {"missing directory", [] { open_input("nodir\\x.txt", 1); }, err::path_not_found},
      {"missing directory, output", [] { open_output("nodir/x.txt", 1); }, err::path_not_found},
      {"a file used as a directory", [] { open_input("there.txt\\x", 1); }, err::path_not_found},
      {"directory for input", [] { open_input("sub", 1); }, err::access_denied},
      {"directory for output", [] { open_output("sub", 1); }, err::access_denied},
      {"empty name", [] { open_input("", 1); }, err::bad_file_name},
      {"empty name, output", [] { open_output("", 1); }, err::bad_file_name},
      {"star", [] { open_input("*.txt", 1); }, err::bad_file_name},
      {"question mark", [] { open_output("a?b.txt", 1); }, err::bad_file_name},
      {"NUL in the name", [] { open_output(std::string("a\0b", 3), 1); }, err::bad_file_name},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(error_of(c.open), c.error);
    // A failed open leaves the number free.
    EXPECT_EQ(error_of([] { at_end(1); }), err::file_not_open);
  }
  EXPECT_FALSE(fs::exists(dir_ / "a?b.txt"));
}

TEST_F(Files, BadNameBeforeNumberInUse) {
  make("in.txt", "x");
  open_input("in.txt", 1);
  EXPECT_EQ(error_of([] { open_input("", 1); }), err::bad_file_name);
}

TEST_F(Files, DiskFullAtTheWriteThatFails) {
  // A write bigger than the buffer goes out at once.
  open_output("/dev/full", 1);
  EXPECT_EQ(error_of([] { write_text(1, std::string(200000, 'a')); }), err::disk_full);
  close_all();  // reported once, not again at the close

  // Small writes fill the buffer; the one that sends it out fails.
  open_output("/dev/full", 1);
  int failed_at = -1;
  for (int i = 0; i < 100000 && failed_at < 0; ++i)
    if (error_of([] { write_text(1, "0123456789"); }) == err::disk_full) failed_at = i;
  EXPECT_GT(failed_at, 0);
  close_all();

  // What is still waiting fails at close_all, and the numbers are free after it.
  open_output("/dev/full", 1);
  open_output("fine.txt", 2);
  write_text(1, "abc");
  write_text(2, "kept");
  EXPECT_EQ(error_of([] { close_all(); }), err::disk_full);
  EXPECT_EQ(contents("fine.txt"), "kept");
  EXPECT_EQ(error_of([] { write_text(1, "a"); }), err::file_not_open);
}

TEST_F(Files, TooManyFilesOpen) {
  make("in.txt", "x");
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  rlimit low = old;
  low.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> taken;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) taken.push_back(fd);
  int in = error_of([] { open_input("in.txt", 1); });
  int out = error_of([] { open_output("new.txt", 2); });
  for (int fd : taken) ::close(fd);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
  EXPECT_EQ(in, err::too_many_files);
  EXPECT_EQ(out, err::too_many_files);
}

TEST_F(Files, DosNames) {
  make("Docs/Letters/Fred.TXT", "found\r\n");
  fs::create_directories(dir_ / "drive_d" / "Data");
  std::ofstream(dir_ / "drive_d" / "Data" / "codes.txt") << "on d\r\n";
  ::setenv("DEVIO_DRIVE_D", (dir_ / "drive_d").c_str(), 1);
  ::unsetenv("DEVIO_DRIVE_C");
  struct Case {
    const char* name;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"Docs\\Letters\\Fred.TXT", "found"},
      {"docs\\letters\\fred.txt", "found"},
      {"DOCS/LETTERS/FRED.TXT", "found"},
      {"docs/Letters\\fReD.tXt", "found"},
      {"c:docs\\letters\\fred.txt", "found"},
      {"C:Docs/Letters/Fred.TXT", "found"},
      {"d:\\data\\CODES.TXT", "on d"},
      {"D:data\\codes.txt", "on d"},
      {"d:/DATA/codes.txt", "on d"},
      {".\\DOCS\\..\\docs\\letters\\fred.txt", "found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open_input(c.name, 1);
    EXPECT_EQ(read_line(1), c.line);
    close_all();
  }
  std::string root = dir_.string();
  std::string dos_root = root;
  for (char& ch : dos_root)
    if (ch == '/') ch = '\\';
  EXPECT_EQ(host_path("c:" + dos_root + "\\DOCS\\letters\\FRED.txt"), root + "/Docs/Letters/Fred.TXT");
  EXPECT_EQ(host_path("c:\\dos\\fred.txt"), "/dos/fred.txt");
  EXPECT_EQ(host_path("c:fred.txt"), "fred.txt");
  EXPECT_EQ(host_path("d:\\data\\codes.txt"), (dir_ / "drive_d" / "Data" / "codes.txt").string());
  EXPECT_EQ(host_path("d:new\\x.txt"), (dir_ / "drive_d" / "new" / "x.txt").string());
  ::unsetenv("DEVIO_DRIVE_D");
  EXPECT_EQ(host_path("d:docs"), "Docs");
}

TEST_F(Files, NewFileTakesTheNameAsWritten) {
  fs::create_directory(dir_ / "Out");
  open_output("out\\New File.TXT", 1);
  write_text(1, "hi");
  close_all();
  EXPECT_EQ(contents("Out/New File.TXT"), "hi");
  // An existing file is found ignoring case and emptied, not doubled.
  open_output("OUT\\NEW FILE.txt", 1);
  write_text(1, "again");
  close_all();
  EXPECT_EQ(contents("Out/New File.TXT"), "again");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_ / "Out")) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"New File.TXT"});
}

TEST_F(Files, TrailingBlanksOfANameAreIgnoredWhenItIsMissing) {
  make("view.txt", "shown\r\n");
  open_input("VIEW.TXT  ", 1);
  EXPECT_EQ(read_line(1), "shown");
  close_all();
  EXPECT_EQ(error_of([] { open_input("view.txt  more", 1); }), err::file_not_found);
}

TEST_F(Files, CommandTail) {
  struct Case {
    std::vector<std::string> args;
    std::string tail;
  };
  const std::vector<Case> cases = {
      {{}, ""},
      {{"fred.txt"}, "fred.txt"},
      {{"   fred.txt  "}, "fred.txt  "},
      {{"c:\\dos\\Fred.txt", "two", "words"}, "c:\\dos\\Fred.txt two words"},
      {{"", "", "x"}, "x"},
      {{"   "}, ""},
      {{std::string(300, 'a')}, std::string(300, 'a')},
  };
  for (const auto& c : cases) {
    detail::files_start(c.args);
    EXPECT_EQ(command_tail(), c.tail);
  }
}

TEST_F(Files, ProgramEndWritesOutAndRestartCloses) {
  Headless h;
  int runs = 0;
  h.run([&] {
    ++runs;
    if (runs == 1) {
      open_output("first.txt", 1);
      write_text(1, "written before the restart");
      restart_program();
    }
    open_output("second.txt", 1);  // number 1 is free after the restart
    write_text(1, "never closed by the program");
    end_program();
  });
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(contents("first.txt"), "written before the restart");
  EXPECT_EQ(contents("second.txt"), "never closed by the program");
}

TEST_F(Files, UntrappedOpenErrorIsReported) {
  Headless h;
  int line = 0;
  int status = h.run([&] { line = __LINE__; open_input("nothere.txt", 1); });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(h.last().line(2), "Error 53 at pgm-ctr: " + std::to_string(line));
}

TEST_F(Files, CommandTailFromTheProgramArguments) {
  Headless h;
  std::string seen;
  h.run([&] { seen = command_tail(); }, {"  notes.txt", "x"});
  EXPECT_EQ(seen, "notes.txt x");
}

// Opening never waits: a FIFO that nobody writes reads as an empty file,
// one that nobody reads is refused at once, and one that a writer feeds
// gives its lines as they come.
TEST_F(Files, FifosOpenAtOnce) {
  ASSERT_EQ(::mkfifo((dir_ / "p").c_str(), 0600), 0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(lines_of("p"), (Lines{"error 62"}));
  EXPECT_EQ(error_of([] { open_output("P", 1); }), err::device_unavailable);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1);

  // The writer is there before the reader, as a shell's `yes > q &` is (a
  // FIFO of its own: what a FIFO gave once it gives again, from a copy).
  ASSERT_EQ(::mkfifo((dir_ / "q").c_str(), 0600), 0);
  int fd = ::open((dir_ / "q").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  std::thread writer([fd] {
    for (const char* piece : {"first\r", "\nsec", "ond\r\n", "last"}) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      [[maybe_unused]] ssize_t n = ::write(fd, piece, std::strlen(piece));
    }
    ::close(fd);
  });
  Lines got = lines_of("q");
  writer.join();
  EXPECT_EQ(got, (Lines{"first", "second", "last", "error 62"}));
}

// A file open under one number is not opened for output under another,
// whatever name reaches it: error 55, and the file keeps every byte.
TEST_F(Files, FileOpenElsewhereIsNotOpenedForOutput) {
  make("sub/msg.cod", "keep me\r\n");
  ASSERT_EQ(::link((dir_ / "sub/msg.cod").c_str(), (dir_ / "linked.cod").c_str()), 0);
  for (const char* other : {"sub\\msg.cod", "SUB/MSG.COD", "sub/../sub/msg.cod", "linked.cod"}) {
    SCOPED_TRACE(other);
    open_input("sub/msg.cod", 1);
    EXPECT_EQ(error_of([&] { open_output(other, 2); }), err::file_already_open);
    EXPECT_EQ(read_line(1), "keep me");
    close_all();
    EXPECT_EQ(contents("sub/msg.cod"), "keep me\r\n");
  }
  open_output("sub/msg.cod", 1);
  EXPECT_EQ(error_of([] { open_output("linked.cod", 2); }), err::file_already_open);
  close_all();
  // Closed, it opens for output and is emptied as usual; another file opens
  // while the first is open.
  open_input("sub/msg.cod", 1);
  open_output("other.cod", 2);
  close_all();
  open_output("linked.cod", 1);
  close_all();
  EXPECT_EQ(contents("sub/msg.cod"), "");
}

// Blanks at the end of a name are no part of it, when creating as when
// looking up: what one name does never depends on what is on disk.
TEST_F(Files, TrailingBlanksAreNoPartOfAName) {
  fs::create_directory(dir_ / "dir");
  for (int round = 1; round <= 2; ++round) {  // x.cod missing, then there
    SCOPED_TRACE(round);
    open_output("x.cod ", 1);
    write_text(1, "round " + std::to_string(round));
    open_output("dir \\y.txt  ", 2);
    close_all();
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"dir", "x.cod"}));
    EXPECT_EQ(contents("x.cod"), "round " + std::to_string(round));
    EXPECT_TRUE(fs::exists(dir_ / "dir" / "y.txt"));
  }
  EXPECT_EQ(error_of([] { open_output("   ", 1); }), err::bad_file_name);
  EXPECT_EQ(error_of([] { open_input(" ", 1); }), err::bad_file_name);
}

// Names are code page 437 in the program and UTF-8 on the host: the
// command tail comes in as code page 437, a name goes out as UTF-8, and a
// character code page 437 lacks passes through as its UTF-8 bytes.
TEST_F(Files, NamesInCodePage437AndOnTheHostInUtf8) {
  struct Case {
    const char* what;
    std::string argument;  // on the command line, UTF-8
    std::string tail;      // what the program gets, code page 437
  };
  const std::vector<Case> cases = {
      {"a-umlaut", "b\xC3\xA4r.txt", "b\x84r.txt"},
      {"capitals and sharp s", "\xC3\x84\xC3\x96\xC3\x9C\xC3\x9F", "\x8E\x99\x9A\xE1"},
      {"box drawing and shade", "\xE2\x94\x80\xE2\x94\x82\xE2\x96\x91", "\xC4\xB3\xB0"},
      {"no-break space", "a\xC2\xA0" "b", "a\xFF" "b"},
      {"no code page 437 form", "\xE6\x97\xA5\xE6\x9C\xAC.txt", "\xE6\x97\xA5\xE6\x9C\xAC.txt"},
      {"a picture of the low codes stays", "\xE2\x98\xBA", "\xE2\x98\xBA"},
      {"mixed", "\xC3\xA4\xE2\x82\xAC\xC3\xB1", "\x84\xE2\x82\xAC\xA4"},
      {"not UTF-8 stays", "b\xE4r", "b\xE4r"},
  };
  // Each file, named on the host in UTF-8, opens by its command tail.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    make(c.argument, std::string(c.what) + "\r\n");
    detail::files_start({c.argument});
    EXPECT_EQ(command_tail(), c.tail);
    open_input(command_tail(), 1);
    EXPECT_EQ(read_line(1), c.what);
    close_all();
  }
  detail::files_start({});
  // Typed in code page 437, as the keyboard gives it: the same file.
  for (const std::string& name : {std::string("b\x84r.txt"), std::string("B\x84R.TXT"), std::string("B\x8eR.TXT")}) {
    open_input(name, 1);
    EXPECT_EQ(read_line(1), "a-umlaut");
    close_all();
  }
  open_input("\xC4\xB3\xB0", 1);
  EXPECT_EQ(read_line(1), "box drawing and shade");
  close_all();
  // A new file gets its name in UTF-8.
  open_output("n\x81.txt", 1);
  close_all();
  EXPECT_TRUE(fs::exists(dir_ / "n\xC3\xBC.txt"));
}

// Only the letters of code page 437 have case. A character it lacks stays in
// its UTF-8 bytes, and those bytes are no letters even where they equal the
// code of one: Ś is not Ł because the last byte of one is the code of ü and
// of the other that of Ü.
TEST_F(Files, CharactersCodePage437LacksHaveNoCase) {
  make("\xC5\x81" "aki.txt", "L stroke\r\n");  // Łaki.txt
  make("\xC5\x91" "x.txt", "o double acute\r\n");  // őx.txt
  struct Case {
    const char* what;
    std::string name;  // in code page 437, as a program has it
    std::string line;  // empty: no such file
  };
  const std::vector<Case> cases = {
      {"as on the host", "\xC5\x81" "aki.txt", "L stroke"},
      {"ASCII around it in capitals", "\xC5\x81" "AKI.TXT", "L stroke"},
      {"S acute is another letter", "\xC5\x9A" "aki.txt", ""},      // Śaki.txt
      {"O double acute", "\xC5\x91" "X.TXT", "o double acute"},
      {"OE is another letter", "\xC5\x92" "x.txt", ""},             // Œx.txt
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.line.empty()) {
      EXPECT_EQ(error_of([&] { open_input(c.name, 1); }), err::file_not_found);
    } else {
      open_input(c.name, 1);
      EXPECT_EQ(read_line(1), c.line);
    }
    close_all();
  }
}

}  // namespace
