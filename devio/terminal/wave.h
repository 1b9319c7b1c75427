// Queued tones as a square wave: 16-bit mono samples on a timeline that
// begins at sample 0. Pure; the player feeds it and sends what it makes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace devio::term {

class Wave {
 public:
  // Peak of the square wave: a quarter of full scale, loud enough without
  // the harshness of a full-scale square.
  static constexpr int level = 8000;

  explicit Wave(int rate);

  int rate() const { return rate_; }
  // Samples of each ramp: sound starts from silence and ends into silence
  // through a ramp of 1/240 s, so no edge clicks.
  int fade() const { return fade_; }

  // A tone of `hz` from `start` for `duration` seconds of the timeline.
  // One that would begin before the samples already made, or before the
  // tone ahead of it ends, begins then and keeps its length. A frequency
  // of 0, or one of half the rate or more, is a rest.
  void add(double hz, double start, double duration);
  // The queue was emptied: the tone sounding fades out now, the ones
  // waiting are dropped.
  void stop();
  // Makes the next `n` samples.
  void render(std::int16_t* out, std::size_t n);

  // The next sample to make.
  std::int64_t position() const { return pos_; }
  // The sample after the last one that sounds (`position` when nothing will).
  std::int64_t sound_end() const;
  bool quiet() const { return sound_end() <= pos_; }

 private:
  struct Span {
    double hz;
    std::int64_t begin, end;  // samples [begin, end)
  };
  bool sounding(const Span& s) const { return s.hz > 0 && s.hz < rate_ / 2.0; }
  void prune();

  int rate_;
  int fade_;
  std::deque<Span> spans_;
  std::int64_t pos_ = 0;
  int env_ = 0;  // ramp step of the sample before pos_, 0 (silent) to fade_
};

}  // namespace devio::term
