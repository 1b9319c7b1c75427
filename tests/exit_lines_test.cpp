// Every way out of the three programs and the line each leaves for the
// shell: the status, and the cause line on standard error (none for an end
// that is no failure). The screens of the exits are the viewer and MARVEN
// suites' to check.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "devio/headless/headless.h"
#include "devio/screen.h"
#include "encoder/marven.h"
#include "tests/support.h"
#include "viewer/qxs/line_table.h"
#include "viewer/viewer.h"

namespace {

using devio::Headless;

std::string lines(long long n) {
  std::string bytes;
  for (long long i = 1; i <= n; ++i) bytes += "Line " + std::to_string(i) + "\r\n";
  return bytes;
}

struct Exit {
  const char* name;
  std::function<void()> program;
  std::vector<std::string> args;
  std::function<void(Headless&)> script;
  int status;
  std::string told;
};

void expect_exits(const std::vector<Exit>& exits) {
  for (const Exit& e : exits) {
    SCOPED_TRACE(e.name);
    Headless h;
    if (e.script) e.script(h);
    EXPECT_EQ(h.run(e.program, e.args), e.status);
    EXPECT_EQ(h.told(), e.told);
  }
}

class ExitLines : public ::testing::Test {
 protected:
  testing_support::WorkingDir dir_{"exit-lines"};
};

const std::string too_big_words = " has more than 20000 lines (or more than memory holds): view it with qxb";

TEST_F(ExitLines, TheViewers) {
  testing_support::write_bytes("short.txt", lines(3));
  testing_support::write_bytes("notes.txt", lines(20001));
  testing_support::write_bytes("long.txt", "one\r\n" + std::string(32751, 'x') + "\r\n");
  const auto quit = [](Headless& h) { h.keys("q"); };
  const auto brk = [](Headless& h) { h.press_break(); };
  const std::vector<Exit> exits = {
      {"QXS quit", viewer::qxs, {"short.txt"}, quit, 0, ""},
      {"QXB quit", viewer::qxb, {"short.txt"}, quit, 0, ""},
      {"QXS Break", viewer::qxs, {"short.txt"}, brk, 130, ""},
      {"QXB Break", viewer::qxb, {"short.txt"}, brk, 130, ""},
      {"QXS open failure", viewer::qxs, {"none.txt"}, {}, 1, "error 53 (file not found) opening none.txt"},
      {"QXB open failure", viewer::qxb, {"none.txt"}, {}, 1, "error 53 (file not found) opening none.txt"},
      // The too-big exit: the table full is the user's reason, not error 9.
      {"QXS too big, 20001 lines", viewer::qxs, {"notes.txt"}, {}, 1, "notes.txt" + too_big_words + " (error 9)"},
      {"QXS too big, its name typed at the prompt", viewer::qxs, {}, [](Headless& h) { h.line("notes.txt"); }, 1,
       "notes.txt" + too_big_words + " (error 9)"},
      // Another error while the table fills is no sign of a big file: told
      // as it is, with the line at fault.
      {"QXS too big, a line too long", viewer::qxs, {"long.txt"}, {}, 1,
       "error 15 (string longer than 32750 characters) reading long.txt, line 2"},
      {"QXB open failure, a line too long", viewer::qxb, {"long.txt"}, {}, 1,
       "error 15 (string longer than 32750 characters) reading long.txt, line 2"},
  };
  expect_exits(exits);
}

// The line text's budget full is the too-big exit too, told as memory.
TEST_F(ExitLines, QxsTooBigForItsLineTextBudget) {
  const std::size_t line_size = 32000;
  const std::size_t fit = viewer::line_text_budget / line_size;
  ASSERT_LT(fit, static_cast<std::size_t>(viewer::table_entries));
  {
    std::string bytes;
    const std::string line = std::string(line_size, 'x') + "\r\n";
    bytes.reserve(line.size() * (fit + 1));
    for (std::size_t i = 0; i <= fit; ++i) bytes += line;
    testing_support::write_bytes("wide.txt", bytes);
  }
  expect_exits({{"QXS too big, the budget full", viewer::qxs, {"wide.txt"}, {}, 1,
                 "wide.txt" + too_big_words + " (error 7)"}});
}

// A failure after the table is full is not the file's size: a print that
// fails is told as the layer tells it.
TEST_F(ExitLines, QxsPrintFailureAfterTheCount) {
  struct Unset {
    ~Unset() { unsetenv("DEVIO_PRINTER"); }
  } unset;
  setenv("DEVIO_PRINTER", "none/printer.out", 1);
  testing_support::write_bytes("short.txt", lines(3));
  expect_exits({{"QXS print failure", viewer::qxs, {"short.txt"},
                 [](Headless& h) { h.keys("p").line("e").line("80"); }, 1,
                 "error 57 (device I/O error) printing to none/printer.out: No such file or directory"}});
}

TEST_F(ExitLines, Marven) {
  testing_support::write_bytes("good.cod", " 1 ,888\r\n999\r\n");
  // Under "Z" (90): line 1 decodes, line 2's 185 is past a character.
  testing_support::write_bytes("bad.cod", " 1 ,888\r\n 1 , 185 ,888\r\n999\r\n");
  testing_support::write_bytes("huge.cod", " 1 ,888\r\n888\r\n 1E39 ,888\r\n999\r\n");
  testing_support::write_bytes("short.cod", " 7 ,888\r\n");
  const auto typed = [](std::vector<std::string> answers) {
    return [answers](Headless& h) {
      for (const std::string& a : answers) h.line(a);
    };
  };
  const std::vector<Exit> exits = {
      {"quit at the menu", marven::program, {}, typed({"a", "q"}), 0, ""},
      {"no at run again", marven::program, {}, typed({"a", "d", "f", "good.cod", "f", "out.txt", "", "n"}), 0, ""},
      {"command line refused", marven::program, {"x"}, {}, 2, ""},
      {"Break", marven::program, {}, [](Headless& h) { h.press_break(); }, 130, ""},
      {"missing code file", marven::program, {}, typed({"a", "d", "f", "none.cod", ""}), 1,
       "error 53 (file not found) opening none.cod"},
      {"a code past a character", marven::program, {}, typed({"z", "d", "f", "bad.cod", "f", "out.txt", ""}), 1,
       "error 5 (illegal function call) decoding bad.cod, line 2"},
      {"a code past the number range", marven::program, {}, typed({"a", "d", "f", "huge.cod", "f", "out.txt", ""}),
       1, "error 6 (overflow) reading huge.cod, line 3"},
      {"a code file without its end", marven::program, {}, typed({"a", "d", "f", "short.cod", "f", "out.txt", ""}),
       1, "error 62 (read past the end of a file) reading short.cod"},
      {"a typed code past a character", marven::program, {}, typed({"a", "d", "k", "f", "out.txt", "0", "888.5", ""}),
       1, "error 5 (illegal function call)"},
  };
  expect_exits(exits);
}

}  // namespace
