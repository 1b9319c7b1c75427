// Whether the program must end because the terminal is gone or a signal
// asked it to, and whether the console has told the layer so (by throwing
// Hangup) yet.
#pragma once

#include "devio/screen/console.h"

namespace devio::term {

class HangupState {
 public:
  // `signal` reports the signal that asks the program to end, or 0.
  explicit HangupState(int (*signal)()) : signal_(signal) {}

  // Input ended or the terminal is gone: nothing more is written to it.
  void lose_terminal() { lost_ = true; }
  bool terminal_lost() const { return lost_; }
  bool ending() const { return lost_ || signal_() != 0; }

  // Tells the layer: the program ends through the end sequence.
  [[noreturn]] void hang_up() {
    thrown_ = true;
    throw Hangup{};
  }
  // Tells it once; later calls (the end sequence's own) go on.
  void hang_up_once() {
    if (!thrown_) hang_up();
  }
  // The layer ends the program by itself: nothing more to throw.
  void told() { thrown_ = true; }
  bool was_told() const { return thrown_; }

 private:
  int (*signal_)();
  bool lost_ = false;
  bool thrown_ = false;
};

}  // namespace devio::term
