/*
 * Sorts decoded events into a queue of keys and three flags, each held until its take call clears
 * it. Unless expire is called once until_decided reaches 0, a lone Esc waits for the next byte.
 */
#include "devio/terminal/key_input.h"

#include <algorithm>

namespace devio::term {

void KeyInput::take(std::string_view bytes, double now) {
  decoder_.feed(bytes, events_);
  // Each read restarts the wait: bytes at 2.00 and 2.06 put the decision at 2.16, not 2.10.
  deadline_ = now + escape_wait;
  queue();
}

void KeyInput::expire(double now) {
  if (!decoder_.pending() || now < deadline_) return;
  decoder_.expire(events_);
  queue();
}

double KeyInput::until_decided(double now, double none) const {
  return decoder_.pending() ? std::max(0.0, deadline_ - now) : none;
}

bool KeyInput::next(std::string& key) {
  if (keys_.empty()) return false;
  key = std::move(keys_.front());
  keys_.pop_front();
  return true;
}

bool KeyInput::take_break() {
  // Several Breaks typed between two calls count as one.
  bool b = break_;
  break_ = false;
  return b;
}

bool KeyInput::take_suspend() {
  bool s = suspend_;
  suspend_ = false;
  return s;
}

bool KeyInput::take_protocol_answer() {
  bool a = answered_;
  answered_ = false;
  return a;
}

// Break and the suspend key are requests, never keys; the protocol's
// answer is neither.
void KeyInput::queue() {
  for (KeyEvent& e : events_) {
    if (e.protocol_reply) {
      answered_ = true;
    } else if (e.is_break) {
      break_ = true;
    } else if (e.is_suspend) {
      suspend_ = true;
    } else {
      keys_.push_back(std::move(e.key));
    }
  }
  // The decoder appends, so events left here would be queued again next time.
  events_.clear();
}

}  // namespace devio::term
