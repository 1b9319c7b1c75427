// The square wave of queued tones, sample by sample, without a sound device.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "devio/terminal/wave.h"

namespace {

using devio::term::Wave;

constexpr double tick = 1 / 18.2065;  // seconds
// At 48 kHz: each ramp is 1/240 s = 200 samples, in steps of 8000 / 200 = 40.
constexpr int rate = 48000;
constexpr int ramp = 200;
constexpr int step = 40;
constexpr int full = 8000;

std::vector<std::int16_t> render(Wave& w, std::size_t n) {
  std::vector<std::int16_t> s(n);
  w.render(s.data(), n);
  return s;
}

// Checks samples [from, to) of `s`, where sample `origin` began a tone of
// `period` samples: high in the first half of each period, low in the other,
// at the loudness `size(k)` gives for sample k.
template <class Size>
void expect_square(const std::vector<std::int16_t>& s, int from, int to, int origin, int period, Size size) {
  for (int k = from; k < to; ++k) {
    int sign = (k - origin) % period < period / 2 ? 1 : -1;
    ASSERT_EQ(s[k], sign * size(k)) << "sample " << k;
  }
}

void expect_silent(const std::vector<std::int16_t>& s, int from, int to) {
  for (int k = from; k < to; ++k) ASSERT_EQ(s[k], 0) << "sample " << k;
}

TEST(Wave, ATwoTickToneAt200HzIs5273SamplesOfA240SamplePeriodWithRampsAtBothEnds) {
  Wave w(rate);
  EXPECT_EQ(w.fade(), ramp);
  w.add(200, 0, 2 * tick);  // 2 ticks = 5272.84 samples
  EXPECT_EQ(w.sound_end(), 5273);
  auto s = render(w, 6000);
  // Up from 40 over the first 200 samples, full, and down to 40 at the last.
  expect_square(s, 0, 5273, 0, 240, [](int k) {
    if (k < ramp) return step * (k + 1);
    if (k >= 5273 - ramp) return step * (5273 - k);
    return full;
  });
  EXPECT_EQ(s[0], 40);
  EXPECT_EQ(s[119], 4800);
  EXPECT_EQ(s[120], -4840);
  EXPECT_EQ(s[239], -8000);
  EXPECT_EQ(s[240], 8000);
  EXPECT_EQ(std::abs(s[5272]), 40);
  expect_silent(s, 5273, 6000);
  EXPECT_TRUE(w.quiet());
}

TEST(Wave, BackToBackTonesSoundAsOneRunAndAGapIsSilence) {
  Wave w(rate);
  w.add(200, 0, 2 * tick);            // samples 0 to 5272
  w.add(400, 2 * tick, tick);         // 5273 to 7908, period 120
  w.add(200, 0.2, 0.05);              // 9600 to 11999 after a gap
  auto s = render(w, 13000);
  expect_square(s, 0, 5273, 0, 240, [](int k) { return k < ramp ? step * (k + 1) : full; });
  // No ramp at the seam: the second tone starts high at full loudness.
  expect_square(s, 5273, 7909, 5273, 120, [](int k) { return k >= 7909 - ramp ? step * (7909 - k) : full; });
  expect_silent(s, 7909, 9600);
  expect_square(s, 9600, 12000, 9600, 240, [](int k) {
    if (k < 9600 + ramp) return step * (k - 9600 + 1);
    if (k >= 12000 - ramp) return step * (12000 - k);
    return full;
  });
  expect_silent(s, 12000, 13000);
}

TEST(Wave, AnEmptiedQueueRampsTheSoundingToneDownAtOnceAndDropsTheRest) {
  struct Case {
    const char* when;
    int cut;       // samples made before the queue is emptied
    int loudness;  // ramp steps of the last sample before the cut
    int origin;    // start of the tone sounding at the cut
    int period;
  };
  for (Case c : {Case{"mid-tone", 1000, ramp, 0, 240}, Case{"while ramping up", 50, 50, 0, 240},
                 Case{"at the seam of two tones", 5273, ramp, 5273, 120}}) {
    SCOPED_TRACE(c.when);
    Wave w(rate);
    w.add(200, 0, 2 * tick);
    w.add(400, 2 * tick, tick);
    w.add(200, 0.2, 0.05);
    render(w, static_cast<std::size_t>(c.cut));
    w.stop();
    EXPECT_EQ(w.sound_end(), c.cut + c.loudness);
    std::vector<std::int16_t> s(static_cast<std::size_t>(c.cut));
    auto rest = render(w, 13000);
    s.insert(s.end(), rest.begin(), rest.end());
    expect_square(s, c.cut, c.cut + c.loudness, c.origin, c.period,
                  [&](int k) { return step * (c.loudness - (k - c.cut)); });
    expect_silent(s, c.cut + c.loudness, c.cut + 13000);
    EXPECT_TRUE(w.quiet());
  }
}

TEST(Wave, AToneQueuedAfterItsStartPlaysLateAtItsFullLength) {
  Wave w(rate);
  render(w, 1000);
  w.add(200, 0, 2 * tick);        // due at sample 0: begins at 1000
  w.add(200, 2 * tick, 2 * tick);  // due when the first ends: follows it
  EXPECT_EQ(w.sound_end(), 1000 + 2 * 5273);
  std::vector<std::int16_t> s(1000);
  auto rest = render(w, 12000);
  s.insert(s.end(), rest.begin(), rest.end());
  expect_square(s, 1000, 6273, 1000, 240, [](int k) { return k < 1000 + ramp ? step * (k - 1000 + 1) : full; });
  expect_square(s, 6273, 11546, 6273, 240, [](int k) { return k >= 11546 - ramp ? step * (11546 - k) : full; });
  expect_silent(s, 11546, 13000);
}

TEST(Wave, RestsAndFrequenciesAboveWhatTheRateCarriesAreSilent) {
  Wave w(rate);
  w.add(0, 0, 0.01);
  w.add(24000, 0.01, 0.01);
  EXPECT_TRUE(w.quiet());
  auto s = render(w, 1000);
  expect_silent(s, 0, 1000);
}

}  // namespace
