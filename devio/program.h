// Numbered errors, the error trap, program start, end, restart and Break.
#pragma once

#include <functional>
#include <initializer_list>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace devio {

class Console;

using Loc = std::source_location;

// Error numbers the layer raises.
namespace err {
inline constexpr int illegal_call = 5;
inline constexpr int overflow = 6;
inline constexpr int out_of_memory = 7;
inline constexpr int subscript = 9;
inline constexpr int division_by_zero = 11;
inline constexpr int string_too_long = 15;
inline constexpr int printer_timeout = 24;
inline constexpr int out_of_paper = 27;
inline constexpr int file_not_open = 52;
inline constexpr int file_not_found = 53;
inline constexpr int bad_file_mode = 54;
inline constexpr int file_already_open = 55;
inline constexpr int device_io = 57;
inline constexpr int disk_full = 61;
inline constexpr int input_past_end = 62;
inline constexpr int bad_file_name = 64;
inline constexpr int too_many_files = 67;
inline constexpr int device_unavailable = 68;
inline constexpr int write_protected = 70;
inline constexpr int drive_not_ready = 71;
inline constexpr int disk_media = 72;
inline constexpr int access_denied = 75;
inline constexpr int path_not_found = 76;
}  // namespace err

// What an error number means, in a few words ("file not found"); the
// layer's one table of them.
std::string_view error_meaning(int number);

// A failing service throws this; the program frame hands it to the trap.
struct Error {
  int number;
  Loc where;  // the program statement that failed; line 0 when unknown
  // What the layer was doing to which file or device, and the system's
  // reason where there was one ("opening notes.txt", "printing to |lp: the
  // command exited with status 1"); empty when there is nothing to add.
  std::string what_failed = {};
  // The program's own words for it (explain_failure); empty when it gave none.
  std::string own_words = {};
};

[[noreturn]] void raise(int number, Loc where = Loc::current());
[[noreturn]] void raise(int number, std::string what_failed, Loc where = Loc::current());

// The program's handler. It runs where the error was raised, before the
// failing step is left, so it may use the program's variables, locals of
// the failing function included, as they were at that moment:
//
//   std::string name = input_text("File");
//   on_error([&] { print_text("Can't open " + name); end_program(); });
//   open_input(name, 1);
//
// It never returns into the failed step: it ends with end_program or
// restart_program (one that returns ends the program). An error inside it
// is reported, never trapped again.
//
// An exception the program throws itself reaches the trap as a numbered
// error: std::out_of_range as 9, std::bad_alloc and std::length_error as 7,
// any other as 5. It is taken only once it has reached the program frame,
// after the program's functions are left: a handler that may meet one must
// use only what outlives them.
using Handler = std::function<void()>;

// Arms the trap with `handler`, or disarms it when `handler` is empty.
void on_error(Handler handler);
[[noreturn]] void end_program();
// Ends the same way, telling the shell `status` instead of what the way
// out would: 2 for a program that refuses how it was started.
[[noreturn]] void end_program(int status);
[[noreturn]] void restart_program();

// From a handler: the program's own words for the failure it is taking,
// where its reason is not an error of the layer ("notes.txt has more than
// 20000 lines"), when the error's number is one of `numbers` (any, when
// none is given). The line that tells the failure says them, with the
// number after them in brackets. Nothing outside a handler.
void explain_failure(std::string words, std::initializer_list<int> numbers = {});
// From a handler: what the program was doing when the failure came, for a
// failure whose error did not say ("decoding codes.txt, line 3"); the
// line that tells it names this after the error's meaning. Both take the
// program's own characters (code page 437), as a name is.
void failure_context(std::string what_failed);

// A line the user is told once the program has ended, below its last
// screen, on every way out (after the cause of a failed run): a hint its
// screens have no room for. In the program's own characters (code page
// 437), as a name is; the last one given is told, an empty one none.
void hint_at_end(std::string words);

// Runs `program` as one program on `console` with the given arguments
// (the command tail is built from them) until it ends, restarting it when
// it asks to. Returns the process exit status:
//   0    a normal end;
//   1    an end from inside an error handler (the program's own notice of
//        a failure), or the error report; or a normal end whose files
//        could not all be written out when they were closed. The console
//        is then told the error in one line (Console::tell);
//   130  Break, as a shell tells an interrupt (128 + SIGINT);
//   the status given to end_program(status), where the program ends so.
// The terminal console adds 2 for a program that cannot start (no
// terminal, or one it cannot use), and a shell sees 128 + n after signal n.
int run(Console& console, const std::function<void()>& program,
        std::vector<std::string> args = {});

// Checked arithmetic for the programs' numbers.
float divide(float a, float b, Loc where = Loc::current());
float to_number(double x, Loc where = Loc::current());  // error 6 past the single range

namespace detail {
// Acts on a pending Break request: empties the key queue and ends the program.
void check_break();
// The program's name as its lines on standard error begin: argv[0] without
// its directories ("devio" when there is none).
const char* program_name(int argc, char** argv);
}  // namespace detail

}  // namespace devio
