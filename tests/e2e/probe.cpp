// A small program on the terminal console, for the end-to-end tests. The
// first argument picks what it does; every mode runs until the test ends it.
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "devio/files.h"
#include "devio/printer.h"
#include "devio/program/threads.h"
#include "devio/program.h"
#include "devio/screen.h"
#include "devio/terminal/terminal.h"

namespace {

std::string mode;
std::string helper;  // the helper thread that faults, in the mode "fault"

// Waits for a key as the viewers do, polling with nothing between the
// polls; a Break ends the program at once.
std::string wait_key() {
  for (;;) {
    std::string k = devio::read_key();
    if (!k.empty()) return k;
  }
}

void show_at(int row, const std::string& text) {
  devio::locate(row, 1);
  devio::print_text(text);
}

// All 256 codes, 16 to a row, on rows 1 to 16.
void glyphs() {
  for (int r = 0; r < 16; ++r) {
    std::string line;
    for (int c = 0; c < 16; ++c) line += static_cast<char>(r * 16 + c);
    show_at(r + 1, line);
  }
  show_at(18, "ready");
  wait_key();
}

// The colour settings the programs use.
void colours() {
  devio::set_colours(15, 1, 1);
  devio::clear_screen();
  show_at(1, "text");
  devio::set_colours(15, 0, 1);
  show_at(2, "bar");
  devio::set_colours(7, 0, 1);
  show_at(3, "grey");
  devio::set_colours(31, 1, 1);
  show_at(4, "blink");
  devio::set_colours(15, 1, 1);
  devio::locate(25, 1);
  devio::print_text("bottom");
  devio::locate(25, 7, 1);
  wait_key();
}

// Shows every key as its codes: "n=<count> k=<code>,<code>".
void keys() {
  show_at(1, "ready");
  for (int n = 1;; ++n) {
    std::string k = wait_key();
    std::string text = "n=" + std::to_string(n) + " k=";
    for (std::size_t i = 0; i < k.size(); ++i) {
      if (i > 0) text += ',';
      text += std::to_string(static_cast<unsigned char>(k[i]));
    }
    devio::locate(1, 1);
    devio::print_text(text + std::string(40 - text.size(), ' '));
  }
}

void progress() {
  for (int i = 1; i <= 1000000; ++i) {
    devio::locate(1, 1);
    devio::print_text("Counting " + std::to_string(i));
  }
  show_at(2, "done");
  wait_key();
}

// A full screen, then one row changed on each key.
void rows() {
  devio::set_colours(15, 1, 1);
  devio::clear_screen();
  for (int r = 1; r <= 24; ++r) show_at(r, "row " + std::to_string(r) + std::string(70, '.'));
  show_at(25, "ready");
  for (int n = 1;; ++n) {
    wait_key();
    show_at(10, "changed " + std::to_string(n) + std::string(60, '#'));
  }
}

// Full pages as a viewer pages: each key shows a bar through a pause, then
// the screen is cleared and the next page written, one letter to a page.
void pages() {
  std::string bar = "ready";
  for (char letter = 'a';; ++letter) {
    devio::clear_screen();
    show_at(1, bar);
    for (int r = 2; r <= 25; ++r) show_at(r, std::string(70, letter));
    wait_key();
    show_at(1, "working");
    devio::pause(0.5);
    bar = std::string("page ") + static_cast<char>(letter + 1);
  }
}

// Keys that pick a way out.
void ways_out() {
  show_at(1, "ready");
  for (;;) {
    std::string k = wait_key();
    if (k == "e") devio::end_program();
    if (k == "r") devio::raise(devio::err::file_not_found);
    if (k == "a") std::abort();
    if (k == "o") (void)std::vector<int>(1).at(5);  // the program's own exception
    if (k == "t") {
      devio::tone(200, 2);
      devio::end_program();
    }
    if (k == "m") {  // two tones back to back, then a pause that one more sounds through
      devio::tone(200, 2);
      devio::tone(400, 4);
      devio::pause(0.5);
      devio::tone(300, 1);
      devio::end_program();
    }
    if (k == "c") {  // a long tone stopped by a tone of length 0
      devio::tone(200, 10);
      devio::pause(0.1);
      devio::tone(200, 0);
      devio::end_program();
    }
    if (k == "s") devio::print_text("seen");
  }
}

// Writes lines to a file that stays open, then waits.
void file() {
  devio::open_output("OUT.TXT", 1);
  for (int i = 1; i <= 1000; ++i) {
    devio::write_text(1, "line " + std::to_string(i));
    devio::write_line_end(1);
  }
  show_at(1, "written");
  wait_key();
}

// Shown, then blocked in a system call the layer knows nothing of: a read
// of a pipe nobody writes to.
void stuck() {
  show_at(1, "stuck");
  devio::read_key();  // shows the screen
  int p[2];
  if (::pipe(p) != 0) return;
  for (char b;;) {
    [[maybe_unused]] ssize_t n = ::read(p[0], &b, 1);
  }
}

// Clears in blue, writes on row 1 and ends.
void blue_end() {
  devio::set_colours(15, 1, 1);
  devio::clear_screen();
  devio::print_text("the first row");
  devio::end_program();
}

// Once the screen is shown, the helper named on the command line faults on
// its own thread as soon as it runs: the count's, the read-ahead's, the
// printer command's watcher, or the sound player (started with the console).
void fault() {
  show_at(1, "ready");
  devio::read_key();  // shows the screen
  devio::detail::seam::fault_now();
  if (helper == "count" || helper == "read-ahead") {
    devio::open_output("BIG.TXT", 1);
    for (int i = 1; i <= 40000; ++i) {
      devio::write_text(1, "line " + std::to_string(i) + std::string(40, '.'));
      devio::write_line_end(1);
    }
    devio::close_all();
    devio::open_input("BIG.TXT", 1);
    if (helper == "count") devio::count_plain_lines(1, 1000, [](long long) {}, [](long long) {});
    for (;;) devio::read_line(1);  // a second buffer's worth starts the read-ahead
  }
  if (helper == "printer") {
    devio::printer_text("printed");
    devio::printer_line_end();
  }
  wait_key();
}

void program() {
  if (mode == "glyphs") glyphs();
  if (mode == "colours") colours();
  if (mode == "keys") keys();
  if (mode == "progress") progress();
  if (mode == "rows") rows();
  if (mode == "pages") pages();
  if (mode == "ways") ways_out();
  if (mode == "file") file();
  if (mode == "stuck") stuck();
  if (mode == "blue_end") blue_end();
  if (mode == "fault") fault();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) mode = argv[1];
  if (mode == "fault" && argc > 2) {
    helper = argv[2];
    devio::detail::seam::fault_helper(helper.c_str());
  }
  return devio::run_terminal(program, argc, argv);
}
