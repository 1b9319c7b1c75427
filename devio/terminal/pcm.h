// Tones played as sound through ALSA's default device, from a thread of the
// player's own. libasound is loaded when the player opens, so the programs
// run where it is missing.
#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "devio/console.h"

namespace devio::term {

class PcmPlayer {
 public:
  // Opens the default device at once or not at all (a busy device is not
  // waited for); nullptr when libasound or the device is missing. `clock`
  // is the console's clock, which the tones' starts are given in.
  static std::unique_ptr<PcmPlayer> open(std::function<double()> clock);
  // What is sounding ends with its ramp; then the device is closed.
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
