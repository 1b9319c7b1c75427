// The viewers on Linux text in a real terminal: Cyrillic, Greek and CJK as
// a terminal shows them, git's colours and man's overstrikes on a pipe,
// Find of Unicode typed in the terminal; and the hint on standard error
// when the DOS rule meets a Linux file.
#include <fcntl.h>
#include <unistd.h>
#include <vterm.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "tests/support.h"

namespace {

using e2e::Feed;
using e2e::Options;
using e2e::Term;
using testing_support::TempDir;

const std::string& status_line = e2e::viewer_status_line;

struct Rgb {
  int red, green, blue;
  friend bool operator==(Rgb, Rgb) = default;
};
void PrintTo(Rgb c, std::ostream* os) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", c.red, c.green, c.blue);
  *os << buf;
}
Rgb rgb(const VTermColor& c) {
  if (!VTERM_COLOR_IS_RGB(&c)) return {-1, -1, -1};
  return {c.rgb.red, c.rgb.green, c.rgb.blue};
}
Rgb fg(const Term& t, int row, int col) { return rgb(t.cell(row, col).fg); }
Rgb bg(const Term& t, int row, int col) { return rgb(t.cell(row, col).bg); }

// The PC's colours as the terminal gets them.
constexpr Rgb black{0x00, 0x00, 0x00}, blue{0x00, 0x00, 0xAA}, brown{0xAA, 0x55, 0x00},
    light_cyan{0x55, 0xFF, 0xFF}, yellow{0xFF, 0xFF, 0x55}, white{0xFF, 0xFF, 0xFF};

Options linux_text(const std::string& dir, const char* setting = "auto") {
  Options o;
  o.dir = dir;
  o.env.push_back(std::string("DEVIO_TEXT=") + setting);
  return o;
}

// 60 lines: the first three of every script, then numbered ones.
std::string unicode_file() {
  std::string text =
      "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80 \xE2\x80\x94 "  // Привет, мир —
      "\xCE\xBA\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1 \xCE\xBA\xCF\x8C\xCF\x83\xCE\xBC\xCE\xB5\n"  // καλημέρα κόσμε
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE7\xAB\xA0\n"  // 日本語の文章
      "\xE2\x80\x9Cyes\xE2\x80\x9D \xE2\x80\x94 \xE2\x82\xAC" "5 \xE2\x80\xA6 cafe\xCC\x81\n";  // “yes” — €5 … café
  for (int n = 4; n <= 60; ++n) {
    text += "\xD1\x81\xD1\x82\xD1\x80\xD0\xBE\xD0\xBA\xD0\xB0 " + std::to_string(n) + " \xE8\xA1\x8C\n";  // строка N 行
  }
  return text;
}

class UnicodeFile : public testing::TestWithParam<const char*> {};

// First page, Right (the offset cuts the first wide character), End.
TEST_P(UnicodeFile, ShowsEveryCharacterByItsWidth) {
  TempDir dir("unicode-e2e");
  testing_support::write_bytes(dir.file("text.txt"), unicode_file());
  Term t(GetParam(), {"text.txt"}, linux_text(dir.path.string()));
  ASSERT_TRUE(t.wait_row(1, status_line)) << t.row(1);
  ASSERT_TRUE(t.wait_row(4, "\xE2\x80\x9Cyes")) << t.row(4);
  EXPECT_EQ(t.row(2), "Привет, мир — καλημέρα κόσμε");
  EXPECT_EQ(t.row(3), "日本語の文章");
  EXPECT_EQ(t.row(4), "“yes” — €5 … cafe\u0301");
  // 日 fills columns 1 and 2, 本 3 and 4.
  EXPECT_EQ(t.cell(3, 1).width, 2);
  EXPECT_EQ(t.cell(3, 3).chars[0], U'本');
  EXPECT_EQ(t.cell(3, 13).chars[0], U' ') << "the row ends after six wide characters";
  EXPECT_EQ(fg(t, 2, 1), white);
  EXPECT_EQ(bg(t, 2, 1), blue);
  EXPECT_EQ(t.row(24), "строка 23 行");

  t.type("\x1b[C");  // Right: the window starts at column 2, the right half of 日
  ASSERT_TRUE(t.wait_row(2, "ривет")) << t.row(2);
  EXPECT_EQ(t.row(3), " 本語の文章");
  EXPECT_EQ(t.row(4), "yes” — €5 … cafe\u0301");

  t.type("\x1b[F");  // End
  ASSERT_TRUE(t.wait_row(24, "трока 60 行")) << t.row(24);
  EXPECT_EQ(t.row(2), "трока 38 行");
  t.type("q");
  ASSERT_TRUE(t.wait_exit().has_value());
}

INSTANTIATE_TEST_SUITE_P(Viewers, UnicodeFile, testing::Values(QXS_PATH, QXB_PATH),
                         [](const testing::TestParamInfo<const char*>& i) {
                           return std::string(i.param) == QXS_PATH ? "Qxs" : "Qxb";
                         });

// A file's C1 control, its direction changes and its private-use
// character show as the square; none of them reaches the terminal.
TEST(QxsOnLinuxText, SendsNoControlOfTheFile) {
  TempDir dir("controls-e2e");
  testing_support::write_bytes(dir.file("text.txt"),
                               "a\xC2\x85" "b\xE2\x80\xAE" "c\xE2\x81\xA6" "d\xEE\x80\x80" "e\x1b[2Jf\n");
  Term t(QXS_PATH, {"text.txt"}, linux_text(dir.path.string()));
  ASSERT_TRUE(t.wait_row(2, "a■b■c■d■e~[2Jf")) << t.row(2);
  t.type("q");
  ASSERT_TRUE(t.wait_exit().has_value());
  const std::string& sent = t.output();
  for (const std::string bytes : {"\xC2\x85", "\xE2\x80\xAE", "\xE2\x81\xA6", "\xEE\x80\x80", "\x1b[2J"}) {
    EXPECT_EQ(sent.find(bytes), std::string::npos) << "sent " << testing::PrintToString(bytes);
  }
}

// What a command prints, run by the shell in `dir`.
std::string output_of(const std::string& dir, const std::string& command) {
  std::string out;
  FILE* p = ::popen(("cd '" + dir + "' && " + command).c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ::pclose(p);
  return out;
}

// `git log --color=always | qxb`: git's yellow commit lines in the PC's
// yellow (brown), nothing of the sequences shown.
TEST(QxbAsAPager, ShowsGitsColours) {
  TempDir dir("git-e2e");
  const std::string repo = dir.path.string();
  const std::string git =
      "GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1 GIT_AUTHOR_NAME=Ann GIT_AUTHOR_EMAIL=ann@example.org "
      "GIT_COMMITTER_NAME=Ann GIT_COMMITTER_EMAIL=ann@example.org GIT_AUTHOR_DATE='2026-05-01T10:00:00Z' "
      "GIT_COMMITTER_DATE='2026-05-01T10:00:00Z' git";
  output_of(repo, git + " init -q . && " + git + " commit -q --allow-empty -m 'First: \xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82' && " +
                      git + " commit -q --allow-empty -m 'Second'");
  const std::string log = output_of(repo, git + " log --color=always");
  ASSERT_NE(log.find("\x1b[33mcommit "), std::string::npos) << "git sent no colours: " << log;

  Feed feed(log);
  Options o;
  o.dir = repo;
  o.input = feed.read_end();
  o.env.push_back("DEVIO_TEXT=auto");
  Term t(QXB_PATH, {}, o);
  ASSERT_TRUE(t.wait_row(2, "commit ")) << t.row(2);
  ASSERT_TRUE(t.wait_row(8, "commit ")) << t.row(8);
  EXPECT_EQ(t.row(3), "Author: Ann <ann@example.org>");
  EXPECT_EQ(t.row(6), "    Second");
  EXPECT_EQ(t.row(12), "    First: привет");
  for (int row : {2, 8}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(t.row(row).size(), 47u) << "commit and 40 hex digits, nothing more: " << t.row(row);
    EXPECT_EQ(fg(t, row, 1), brown);
    EXPECT_EQ(fg(t, row, 47), brown);
    EXPECT_EQ(bg(t, row, 1), blue);
  }
  EXPECT_EQ(fg(t, 3, 1), white) << "the colour ends with its line";
  t.type("q");
  ASSERT_TRUE(t.wait_exit().has_value());
}

// `man ls | qxb`, as man sends its page to a pager: bold and underline as
// overstrikes.
TEST(QxbAsAPager, ShowsMansOverstrikes) {
  const std::string page =
      "N\bNA\bAM\bME\bE\n"
      "       ls - list directory contents\n"
      "\n"
      "S\bSY\bYN\bNO\bOP\bPS\bSI\bIS\bS\n"
      "       l\bls\bs [_\bO_\bP_\bT_\bI_\bO_\bN]...\n";
  Feed feed(page);
  Options o;
  o.input = feed.read_end();
  o.env.push_back("DEVIO_TEXT=auto");
  Term t(QXB_PATH, {}, o);
  ASSERT_TRUE(t.wait_row(6, "       ls [OPTION]...")) << t.row(6);
  EXPECT_EQ(t.row(2), "NAME");
  EXPECT_EQ(t.row(5), "SYNOPSIS");
  EXPECT_EQ(fg(t, 2, 1), yellow) << "bold";
  EXPECT_EQ(fg(t, 2, 4), yellow);
  EXPECT_EQ(fg(t, 3, 8), white);
  EXPECT_EQ(fg(t, 6, 8), yellow) << "ls in bold";
  EXPECT_EQ(fg(t, 6, 11), white) << "the bracket";
  EXPECT_EQ(fg(t, 6, 12), light_cyan) << "OPTION underlined";
  EXPECT_EQ(fg(t, 6, 17), light_cyan);
  EXPECT_EQ(fg(t, 6, 18), white);
  t.type("q");
  ASSERT_TRUE(t.wait_exit().has_value());
}

// Find typed in the terminal in Cyrillic and in CJK: the line found in
// another case is highlighted, the others are not.
TEST(QxsFindsUnicode, TypedInTheTerminalAndFoundInAnyCase) {
  TempDir dir("find-e2e");
  std::string text;
  for (int n = 1; n <= 30; ++n) {
    text += "line " + std::to_string(n);
    if (n == 5) text += " \xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2";  // ПРИВЕТ
    if (n == 9) text += " \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";              // 日本語
    text += "\n";
  }
  testing_support::write_bytes(dir.file("text.txt"), text);
  Term t(QXS_PATH, {"text.txt"}, linux_text(dir.path.string()));
  ASSERT_TRUE(t.wait_row(1, status_line)) << t.row(1);
  struct Case {
    const char* typed;
    int row;  // of the found line on the page that shows it
  };
  for (const Case& c : {Case{"привет", 6}, Case{"日本語", 10}}) {
    SCOPED_TRACE(c.typed);
    t.type("f");
    ASSERT_TRUE(t.wait_row(1, "Enter Search String :")) << t.row(1);
    t.type(c.typed);
    ASSERT_TRUE(t.wait_row(1, std::string("Enter Search String : ") + c.typed)) << t.row(1);
    t.type("\r");
    ASSERT_TRUE(t.wait_for([&] { return t.row(1) == status_line && bg(t, c.row, 1) == black; })) << t.row(c.row);
    EXPECT_EQ(fg(t, c.row, 1), white);
    EXPECT_EQ(bg(t, c.row - 1, 1), blue) << "the line before is not highlighted";
    EXPECT_EQ(bg(t, c.row + 1, 1), blue);
  }
  EXPECT_EQ(t.row(6), "line 5 ПРИВЕТ");
  EXPECT_EQ(t.row(10), "line 9 日本語");
  t.type("q");
  ASSERT_TRUE(t.wait_exit().has_value());
}

// ---- the hint ----

struct HintCase {
  const char* name;
  const char* setting;  // null: unset
  bool big;             // one LF file of 49 KB that the DOS rule cannot read
  bool hinted;
};
void PrintTo(const HintCase& c, std::ostream* os) { *os << c.name; }

class Hint : public testing::TestWithParam<HintCase> {};

TEST_P(Hint, TellsOfTheSettingOnlyWhenNoneIsGiven) {
  const HintCase& c = GetParam();
  TempDir dir("hint-e2e");
  std::string text;
  const int lines = c.big ? 2000 : 40;
  for (int n = 1; n <= lines; ++n) text += "service " + std::to_string(n) + "\ttcp " + std::to_string(n) + "\n";
  testing_support::write_bytes(dir.file("services"), text);
  Options o;
  o.dir = dir.path.string();
  o.error_file = dir.file("stderr");
  if (c.setting != nullptr) o.env.push_back(std::string("DEVIO_TEXT=") + c.setting);
  Term t(QXS_PATH, {"services"}, o);
  if (!c.big) {
    ASSERT_TRUE(t.wait_row(1, status_line)) << t.row(1);
    t.type("q");
  }
  std::optional<int> st = t.wait_exit();
  ASSERT_TRUE(st.has_value()) << "QXS did not end: row 2 " << t.row(2);
  const std::string said = testing_support::read_bytes(dir.file("stderr"));
  const std::string hint = "qxs: services looks like Linux text; DEVIO_TEXT=auto shows it as such\n";
  if (c.big && c.setting == nullptr) {
    EXPECT_EQ(said,
              "qxs: error 15 (string longer than 32750 characters) reading services, line 1\n" + hint);
  } else if (c.hinted) {
    EXPECT_EQ(said, hint);
  } else {
    EXPECT_EQ(said.find("looks like Linux text"), std::string::npos) << said;
  }
}

// Text on a pipe is judged once it is counted, from its copy.
TEST(Hint, OfTextOnAPipe) {
  TempDir dir("hint-pipe-e2e");
  Feed feed("tcpmux\t1/tcp\necho\t7/tcp\n");
  Options o;
  o.dir = dir.path.string();
  o.input = feed.read_end();
  o.error_file = dir.file("stderr");
  o.env.push_back("TMPDIR=" + dir.path.string());
  Term t(QXB_PATH, {}, o);
  ASSERT_TRUE(t.wait_row(1, status_line)) << t.row(1);
  t.type("q");
  ASSERT_TRUE(t.wait_exit().has_value());
  EXPECT_EQ(testing_support::read_bytes(dir.file("stderr")), "qxb: standard input looks like Linux text; DEVIO_TEXT=auto shows it as such\n");
}

INSTANTIATE_TEST_SUITE_P(Settings, Hint,
                         testing::Values(HintCase{"Unset", nullptr, false, true},
                                         HintCase{"UnsetTooLongALine", nullptr, true, true},
                                         HintCase{"Dos", "dos", false, false},
                                         HintCase{"DosTooLongALine", "dos", true, false},
                                         HintCase{"Auto", "auto", false, false}),
                         [](const testing::TestParamInfo<HintCase>& i) { return i.param.name; });

}  // namespace
