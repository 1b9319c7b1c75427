// Typed bytes to keys for the terminal console: the decoder, the keys typed
// ahead, the Break request, the wait for the rest of an escape sequence,
// and the terminal's answer to the keyboard protocol's query.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "devio/terminal/keys.h"

namespace devio::term {

class KeyInput {
 public:
  // How long the rest of an escape sequence may take to come: a slow link
  // may part an arrow's bytes by tens of milliseconds.
  static constexpr double escape_wait = 0.1;

  explicit KeyInput(bool utf8) : decoder_(utf8) {}

  // Bytes typed, read at `now`.
  void take(std::string_view bytes, double now);
  // Decides an unfinished sequence once its wait is over at `now`.
  void expire(double now);
  // Seconds from `now` until an unfinished sequence is decided, or `none`.
  double until_decided(double now, double none) const;

  bool has_key() const { return !keys_.empty(); }
  // Takes the next key typed.
  bool next(std::string& key);
  // Drops every key typed ahead.
  void clear() { keys_.clear(); }

  bool break_pending() const { return break_; }
  // True once after Break (Ctrl+C) was typed.
  bool take_break();
  // True once after the suspend key (Ctrl+Z) was typed.
  bool take_suspend();
  // True once after the terminal answered the keyboard protocol's query.
  bool take_protocol_answer();

 private:
  void queue();

  KeyDecoder decoder_;
  std::vector<KeyEvent> events_;
  std::deque<std::string> keys_;
  double deadline_ = 0;
  bool break_ = false;
  bool answered_ = false;
  bool suspend_ = false;
};

}  // namespace devio::term
