// Tones rung as the terminal's bell: the start of each queued tone, rung
// when it is due.
#pragma once

#include <algorithm>
#include <deque>

namespace devio::term {

class BellQueue {
 public:
  void add(double start) { starts_.push_back(start); }
  void clear() { starts_.clear(); }
  bool empty() const { return starts_.empty(); }

  // True when a bell is due by `now`; the due ones are taken, and ring as one.
  bool take_due(double now) {
    bool due = false;
    while (!starts_.empty() && starts_.front() <= now) {
      starts_.pop_front();
      due = true;
    }
    return due;
  }
  // Seconds from `now` until the next bell, or `none` when none is queued.
  double until_next(double now, double none) const {
    return starts_.empty() ? none : std::max(0.0, starts_.front() - now);
  }

 private:
  std::deque<double> starts_;
};

}  // namespace devio::term
