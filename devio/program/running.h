// The running program's layer state, shared by the layer's own sources.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "devio/screen/console.h"
#include "devio/program.h"
#include "devio/screen.h"

namespace devio::detail {

// What read_key knows of a program that polls: it never waits, unless the
// program does nothing between its polls. That is judged from the program's
// own doing: many empty polls in a row with no other work of the layer
// between them, and (timed only once a block of polls) no more time spent
// between two polls than a few polls themselves take.
struct Polls {
  static constexpr int block = 64;   // polls between two timings
  static constexpr double slack = 3;  // a cycle this many polls long is idle
  std::uint64_t activity = 0;  // the layer's activity count at the last poll
  int quiet = 0;               // empty polls in a row with nothing else between, modulo block
  double block_began = -1;     // when the current block of quiet polls began
  double cost = 1e9;           // the shortest poll timed, in seconds
  bool idle = false;           // judged idle: a poll waits a moment for a key
  double left = 0;             // when the last timed poll returned
};

struct Layer {
  Console* console = nullptr;
  Screen screen;
  Handler handler;
  bool armed = false;
  bool in_handler = false;
  std::optional<int> asked_status;  // end_program(status): the program's own word
  Error last_error{0, {}};
  std::optional<Error> failure;  // the error a handler took or the report told: why the run failed
  bool ended = false;  // the end sequence runs: no handler any more
  int holding = 0;     // HoldErrors alive: raised errors go to no handler
  LazyPaint* lazy = nullptr;
  bool painting = false;  // a deferred paint runs: no frame may show half of it
  std::deque<double> tone_ends;  // end times of the queued tones, in order
  bool ending = false;           // the end sequence runs
  bool break_taken = false;      // Break was taken from the console: every later check ends the program
  std::uint64_t activity = 0;    // counts what the program has the layer show or do
  Polls polls;
  bool typed_unicode = false;  // type_unicode: typed lines are UTF-8
  std::string hint;            // hint_at_end
};

// The layer of the running program; error 5 when none runs.
Layer& layer();
bool running();

// While one lives, a raised error is only thrown, to no handler: the layer
// code that holds it catches the error itself (and may raise its own later).
class HoldErrors {
 public:
  HoldErrors() : layer_(running() ? &layer() : nullptr) {
    if (layer_ != nullptr) ++layer_->holding;
  }
  ~HoldErrors() {
    if (layer_ != nullptr) --layer_->holding;
  }
  HoldErrors(const HoldErrors&) = delete;
  HoldErrors& operator=(const HoldErrors&) = delete;

 private:
  Layer* layer_;
};

// Paints a deferred screen update before anything else touches the screen.
inline void flush_lazy(Layer& l) {
  if (l.lazy != nullptr) l.lazy->flush();
}
// After a change of the model: lets the console draw when a frame is due.
void screen_changed(Layer& l);
// Before the program waits: the user must see the screen as it is.
void show_now(Layer& l, Show why);
// Waits until every queued tone has played.
void wait_tones(Layer& l);
void stop_tones(Layer& l);

}  // namespace devio::detail
