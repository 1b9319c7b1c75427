/*
 * Lays tones on a sample timeline and renders them block by block. Adding keeps the spans ordered
 * and free of overlap, so rendering works from the front and drops each span once passed. The
 * position and ramp step carry over between calls, so block size does not change the sound, and
 * stopping fades from that step.
 */
#include "devio/terminal/wave.h"

#include <algorithm>
#include <cmath>

namespace devio::term {

Wave::Wave(int rate) : rate_(rate), fade_(std::max(1, static_cast<int>(std::lround(rate / 240.0)))) {}

void Wave::add(double hz, double start, double duration) {
  // Both edges round absolute times, so a tone starting exactly where another ends shares its
  // sample and leaves no gap.
  std::int64_t begin = std::llround(start * rate_);
  std::int64_t end = std::llround((start + duration) * rate_);
  std::int64_t earliest = spans_.empty() ? pos_ : std::max(pos_, spans_.back().end);
  if (begin < earliest) {
    end += earliest - begin;
    begin = earliest;
  }
  if (end > begin) spans_.push_back(Span{hz, begin, end});
}

void Wave::stop() {
  prune();
  if (!spans_.empty() && spans_.front().begin <= pos_ && sounding(spans_.front())) {
    Span s = spans_.front();
    // Fading takes as many samples as the ramp has climbed: from step 50, 50 down to 1. At step 0
    // the span is dropped.
    s.end = std::min(s.end, pos_ + env_);
    spans_.clear();
    if (s.end > pos_) spans_.push_back(s);
  } else {
    spans_.clear();
  }
}

std::int64_t Wave::sound_end() const {
  // Searches backwards because trailing rests do not count as sound.
  for (auto s = spans_.rbegin(); s != spans_.rend(); ++s) {
    if (sounding(*s)) return std::max(pos_, s->end);
  }
  return pos_;
}

void Wave::prune() {
  while (!spans_.empty() && spans_.front().end <= pos_) spans_.pop_front();
}

void Wave::render(std::int16_t* out, std::size_t n) {
  while (n > 0) {
    prune();
    if (spans_.empty() || spans_.front().begin > pos_ || !sounding(spans_.front())) {
      std::int64_t until = spans_.empty() ? pos_ + static_cast<std::int64_t>(n)
                           : spans_.front().begin > pos_ ? spans_.front().begin
                                                         : spans_.front().end;
      std::size_t count = static_cast<std::size_t>(std::min<std::int64_t>(until - pos_, static_cast<std::int64_t>(n)));
      std::fill_n(out, count, std::int16_t{0});
      out += count;
      n -= count;
      pos_ += static_cast<std::int64_t>(count);
      env_ = 0;
      continue;
    }
    const Span& s = spans_.front();
    // Back-to-back tones sound as one: the ramp down comes where the run ends.
    std::int64_t run_end = s.end;
    for (std::size_t i = 1; i < spans_.size() && spans_[i].begin == run_end && sounding(spans_[i]); ++i) {
      run_end = spans_[i].end;
    }
    std::size_t count = static_cast<std::size_t>(std::min<std::int64_t>(s.end - pos_, static_cast<std::int64_t>(n)));
    const double half = rate_ / 2.0;
    for (std::size_t k = 0; k < count; ++k, ++pos_) {
      // Climbs, holds, then follows the samples left. At rate 48000 fade_ is 200, so a run from
      // silence starts and ends at amplitude 40.
      env_ = static_cast<int>(std::min<std::int64_t>({fade_, env_ + 1, run_end - pos_}));
      int v = level * env_ / fade_;
      bool high = std::fmod(static_cast<double>(pos_ - s.begin) * s.hz, static_cast<double>(rate_)) < half;
      *out++ = static_cast<std::int16_t>(high ? v : -v);
    }
    n -= count;
  }
}

}  // namespace devio::term
