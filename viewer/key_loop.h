// The key loop: each key to the step it names, and the notice for the rest.
#pragma once

#include <string>

#include "viewer/state.h"

namespace viewer {

// Acts on one key; every handled key ends in a repaint or an exit.
void handle_key(ViewerState& s, const std::string& key);
[[noreturn]] void key_loop(ViewerState& s);

// "  Invalid Key pressed...", its tone and pause, then the page again.
void invalid_key_notice(ViewerState& s);

}  // namespace viewer
