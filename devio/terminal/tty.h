// Raw mode and the signals around it. The terminal's own settings are saved
// before anything changes, and every way out (end, stop, crash, a signal
// from outside) gives them back from async-signal-safe code.
#pragma once

#include <string_view>

namespace devio::term {

// Saves the settings of the terminals on `in` and `out` and takes the
// terminal: raw (no echo, no line buffering, no signal keys, no output
// processing) and the welcome written. Called once the signals are
// installed; a program in the background is stopped until `fg`, as the
// terminal would stop it. False when the settings cannot be read.
bool enter_raw(int in, int out);
// The end: no handler takes the terminal from now on, and the stop and
// continue signals wait until leave_raw. True when the program holds the
// terminal, so that the goodbye is owed.
bool let_go();
// Puts the saved settings back if the program holds the terminal; then
// the waiting signals come in. After let_go.
void leave_raw();
// Whether the program holds the terminal now: not while it is stopped, nor
// after a continue into the background.
bool holding();

// What to write to the terminal before its settings are given back on an
// unplanned way out (a crash, a stop); kept in a buffer the signal
// handlers may read at any moment.
void set_goodbye(std::string_view text);
// What to write when the terminal is taken again after a stop.
void set_welcome(std::string_view text);

// Installs the handlers (SIGPIPE and SIGXFSZ ignored), before enter_raw;
// `wake` is the write end of a pipe that gets a byte whenever a signal
// wants the console's attention.
void install_signals(int wake);
void remove_signals();

// Stops the program's process group as the terminal's suspend key would
// (SIGTSTP): the terminal is given back until the program is continued.
void suspend();

// The signal that asks the program to end (SIGTERM, SIGHUP, SIGQUIT,
// SIGINT, SIGUSR1 and the others whose default ends the process), or 0.
int end_signal();
// True once after the terminal was resized.
bool take_resized();
// True once after the program was stopped and continued.
bool take_continued();

}  // namespace devio::term
