// What a platform console must provide to the layer: a view of the screen
// model, decoded keys, a clock and a tone sink.
#pragma once

#include <string>

#include "devio/screen/model.h"

namespace devio {

// How a wait for a slow device ended (Console::wait_device).
enum class DeviceWait { ready, timed_out, brk, ending };

// Why the layer shows the screen: an update may be coalesced; the others
// must reach the user before the program goes on.
enum class Show { update, waiting, pausing, ending };

struct Tone {
  double hz;
  double start;     // clock seconds
  double duration;  // seconds
};

class Console {
 public:
  virtual ~Console() = default;

  // Called once when the program starts and once when it has ended (after
  // the last frame); the console takes and gives back the device here.
  virtual void begin() {}
  virtual void finish() {}
  // The true cause of a failed run, in one line ("error 53 (file not found)
  // opening notes.txt"), told before finish; the screen does not show it.
  virtual void tell(const std::string& line) { (void)line; }
  // A hint for the user (hint_at_end), told after the cause, if any.
  virtual void hint(const std::string& line) { (void)line; }

  // Monotonic seconds; the clock pauses and tones are timed by.
  virtual double now() = 0;
  // Sleeps until `t` (the headless console advances its virtual clock). It
  // may return early once Break is pressed: the layer then ends the program.
  virtual void sleep_until(double t) = 0;

  // Shows the model. With Show::update the console may skip the frame when
  // one was sent only a moment ago.
  virtual void show(const Screen& screen, Show why) = 0;
  // True when a Show::update would be drawn now; cheap.
  virtual bool frame_due() { return false; }

  // Takes the next key string, waiting up to `timeout` seconds for one. A
  // typed character that code page 437 lacks comes as its UTF-8 bytes (two
  // to four, the first 0xC2 or above); every other key as the PC's string.
  // Returns false when none came. Throws Hangup when input is gone.
  virtual bool next_key(std::string& key, double timeout) = 0;
  // True once after Break was pressed; Break is never queued as a key.
  virtual bool take_break() = 0;
  // Drops every key typed ahead.
  virtual void flush_keys() = 0;

  // A queued tone; it starts at `tone.start`, which may lie ahead.
  virtual void play(const Tone& tone) = 0;
  // The tone playing stops and queued ones are dropped.
  virtual void silence() = 0;

  // Waits up to `timeout` seconds (for good when negative) until `fd` is
  // ready for `events` (as poll(2) takes them): a FIFO, a pipe or a device
  // that may keep the program waiting. The console goes on taking keys and
  // signals meanwhile; it stops the wait with `brk` when Break is pressed
  // and with `ending` when the program is asked to end (a signal, a closed
  // terminal). This one only waits.
  virtual DeviceWait wait_device(int fd, short events, double timeout);

  // True when the keys come from elsewhere and standard input holds the
  // text to read (a viewer at the end of a pipe).
  virtual bool text_on_standard_input() const { return false; }
};

// The console's input is gone (end of input, hangup): the program ends
// through the end sequence.
struct Hangup {};

}  // namespace devio
