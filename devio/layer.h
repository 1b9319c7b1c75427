// The running program's layer state, shared by the layer's own sources.
#pragma once

#include <deque>

#include "devio/console.h"
#include "devio/program.h"
#include "devio/screen.h"

namespace devio::detail {

struct Layer {
  Console* console = nullptr;
  Screen screen;
  Handler handler;
  bool armed = false;
  bool in_handler = false;
  Error last_error{0, {}};
  bool ended = false;  // the end sequence runs: no handler any more
  int holding = 0;     // HoldErrors alive: raised errors go to no handler
  LazyPaint* lazy = nullptr;
  bool painting = false;  // a deferred paint runs: no frame may show half of it
  std::deque<double> tone_ends;  // end times of the queued tones, in order
  double empty_poll_at = -1;     // when read_key last found no key; -1 after a key
  bool ending = false;           // the end sequence runs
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
