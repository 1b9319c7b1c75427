// Tones played as sound through ALSA's default device, from a thread of the
// player's own. libasound is loaded when the player opens, so the programs
// run where it is missing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "devio/screen/console.h"

namespace devio::term {

// The calls the player makes of a sound device, 16-bit mono at
// PcmPlayer::rate; closed when destroyed.
class PcmDevice {
 public:
  virtual ~PcmDevice() = default;
  // Readies the device to play; false when it cannot.
  virtual bool prepare() = 0;
  // Frames taken of the `n` given (maybe fewer), or a negative errno.
  virtual long write(const std::int16_t* samples, std::size_t n) = 0;
  // After a write that failed with `err` (an underrun): false when the
  // device cannot go on.
  virtual bool recover(int err) = 0;
  // Stops at once, dropping what it holds.
  virtual void drop() = 0;
};

class PcmPlayer {
 public:
  static constexpr unsigned rate = 48000;

  // Opens the default device at once or not at all (a busy device is not
  // waited for); nullptr when libasound or the device is missing. `clock`
  // is the console's clock, which the tones' starts are given in.
  static std::unique_ptr<PcmPlayer> open(std::function<double()> clock);
  // Plays on `device`, whose buffer holds `buffer` frames and which takes
  // them `period` at a time.
  static std::unique_ptr<PcmPlayer> open(std::unique_ptr<PcmDevice> device, std::size_t buffer, std::size_t period,
                                         std::function<double()> clock);
  // What is sounding ramps down, the tones queued are dropped, and the
  // player ends and closes the device, on its own thread: returns at once.
  void finish();
  // Finishes, and waits for that (a device that hangs is left behind).
  ~PcmPlayer();
  PcmPlayer(const PcmPlayer&) = delete;
  PcmPlayer& operator=(const PcmPlayer&) = delete;

  // Never waits for the device.
  void play(const Tone& tone);
  // The tone sounding ramps down now; the queued ones are dropped.
  void silence();

  struct Shared;

 private:
  explicit PcmPlayer(std::shared_ptr<Shared> shared);
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace devio::term
