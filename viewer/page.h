// The repaint, the key loop and the notices and exits around them.
#pragma once

#include <string>

#include "viewer/state.h"

namespace viewer {

// Draws the page ending at the bottom line under the status line.
void repaint(ViewerState& s);

// Waits for one key and acts on it; every handled key ends in a repaint.
void handle_key(ViewerState& s, const std::string& key);
[[noreturn]] void key_loop(ViewerState& s);

// "  Invalid Key pressed...", its tone and pause, then the page again.
void invalid_key_notice(ViewerState& s);
[[noreturn]] void quit_exit();

// The error exits; they end the program.
[[noreturn]] void open_failure_exit();
[[noreturn]] void too_big_exit();

}  // namespace viewer
