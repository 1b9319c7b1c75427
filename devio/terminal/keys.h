// Turns the bytes a terminal sends into PC key strings. Pure: it sees only
// bytes and is told when the wait for the rest of a sequence is over.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace devio::term {

struct KeyEvent {
  bool is_break = false;  // Ctrl+C
  // The key string, empty for Break and replies. A character code page 437
  // lacks comes as its UTF-8 bytes (two to four, the first 0xC2 or above).
  std::string key;
  // The terminal's answer to the keyboard protocol's query (CSI ? flags u):
  // it speaks the protocol.
  bool protocol_reply = false;
  bool is_suspend = false;  // Ctrl+Z: the terminal's suspend key, never a key string
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

class KeyDecoder {
 public:
  // `utf8`: input is UTF-8; otherwise bytes above 127 are taken as Latin-1
  // (a Latin-1 character code page 437 lacks then comes in UTF-8 all the
  // same, and a C1 control byte not at all).
  explicit KeyDecoder(bool utf8) : utf8_(utf8) {}

  // Decodes what it can of `bytes` (with what was left over before) and
  // appends the keys to `out`; an unfinished sequence is kept.
  void feed(std::string_view bytes, std::vector<KeyEvent>& out);
  // True while an unfinished sequence waits for more bytes.
  bool pending() const { return !pending_.empty(); }
  // No more bytes came in time: a lone Esc is Esc, Esc with "[" or "O" is
  // that Alt key, anything else unfinished is dropped.
  void expire(std::vector<KeyEvent>& out);
  void clear() { pending_.clear(); }

 private:
  bool utf8_;
  std::string pending_;
};

// Decodes a whole burst at once, as if no more bytes came after it.
std::vector<KeyEvent> decode_all(std::string_view bytes, bool utf8 = true);

}  // namespace devio::term
