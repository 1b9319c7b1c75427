// The console of a POSIX terminal: raw keys, a diffed view of the screen
// model, the bell for tones, and the terminal given back on every way out.
#pragma once

#include <functional>
#include <memory>

#include "devio/screen/console.h"

namespace devio {

// Where the keys come from: the terminal on standard input, or, for a
// program that reads its text from standard input, the controlling
// terminal (/dev/tty) whenever standard input is not a terminal.
enum class KeysFrom { standard_input, controlling_terminal };

// Runs `program` on the terminal of stdin/stdout with argv[1..] as its
// arguments and returns the exit status (see run). After signal n it ends
// the process as the signal would, so a shell shows 128 + n. When there is
// no terminal for the keys, stdout is not a terminal, or the terminal
// cannot be used, it writes one line to stderr and returns 2 at once.
int run_terminal(const std::function<void()>& program, int argc, char** argv,
                 KeysFrom keys = KeysFrom::standard_input);

// The console run_terminal uses, on the terminal of `in` and `out`: for a
// caller that drives it itself (the tests, on a pseudo-terminal).
std::unique_ptr<Console> terminal_console(int in, int out);

}  // namespace devio
