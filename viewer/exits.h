// The ways out of a viewer; each ends the program.
#pragma once

namespace viewer {

// Q, q or Esc: "  Quitting....", then the exit colours.
[[noreturn]] void quit_exit();

// The error exits, armed as handlers.
[[noreturn]] void open_failure_exit();
[[noreturn]] void too_big_exit();

}  // namespace viewer
