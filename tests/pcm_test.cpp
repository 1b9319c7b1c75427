// The sound player's thread on a stand-in device: the samples it writes,
// where on the clock each tone lands, and what silence and the end drop.
// The device takes writes whole or in part, can run dry once, and can hold
// a write; the clock is the test's, moved by hand.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "devio/terminal/pcm.h"

namespace {

using devio::Tone;
using devio::term::PcmDevice;
using devio::term::PcmPlayer;

constexpr std::size_t never = std::numeric_limits<std::size_t>::max();
// At 48 kHz each ramp is 1/240 s = 200 samples, in steps of 8000 / 200 = 40.
constexpr int ramp = 200;
constexpr int step = 40;
// The stand-in's buffer and period: 10 ms each, so the player writes 20 ms
// ahead of the clock.
constexpr std::size_t device_buffer = 480;
constexpr std::size_t device_period = 480;

// What the stand-in device saw; the test keeps it past the device.
struct Seen {
  std::mutex m;
  std::condition_variable changed;
  std::vector<std::int16_t> taken;  // every frame written, in order
  int prepares = 0;
  int drops = 0;
  int recovers = 0;
  int recovered_from = 0;
  bool closed = false;

  std::size_t most = never;         // frames one write takes at most
  std::size_t run_dry_at = never;   // once this many are taken, the next write is an underrun
  double clock_after_dry = 0;       // where the clock stands after it
  bool ran_dry = false;
  std::size_t hold_at = never;      // once this many are taken, a write waits for `released`
  bool held = false;
  bool released = false;
};

class StandIn : public PcmDevice {
 public:
  StandIn(std::shared_ptr<Seen> seen, std::shared_ptr<std::atomic<double>> clock)
      : seen_(std::move(seen)), clock_(std::move(clock)) {}
  ~StandIn() override {
    std::lock_guard lock(seen_->m);
    seen_->closed = true;
    seen_->changed.notify_all();
  }
  bool prepare() override {
    std::lock_guard lock(seen_->m);
    ++seen_->prepares;
    seen_->changed.notify_all();
    return true;
  }
  long write(const std::int16_t* samples, std::size_t n) override {
    std::unique_lock lock(seen_->m);
    Seen& s = *seen_;
    if (s.taken.size() >= s.hold_at && !s.released) {
      s.held = true;
      s.changed.notify_all();
      s.changed.wait(lock, [&] { return s.released; });
    }
    if (s.taken.size() == s.run_dry_at && !s.ran_dry) {
      s.ran_dry = true;
      clock_->store(s.clock_after_dry);
      s.changed.notify_all();
      return -EPIPE;
    }
    std::size_t k = std::min(n, s.most);
    if (s.run_dry_at > s.taken.size()) k = std::min(k, s.run_dry_at - s.taken.size());
    s.taken.insert(s.taken.end(), samples, samples + k);
    s.changed.notify_all();
    return static_cast<long>(k);
  }
  bool recover(int err) override {
    std::lock_guard lock(seen_->m);
    ++seen_->recovers;
    seen_->recovered_from = err;
    return true;
  }
  void drop() override {
    std::lock_guard lock(seen_->m);
    ++seen_->drops;
    seen_->changed.notify_all();
  }

 private:
  std::shared_ptr<Seen> seen_;
  std::shared_ptr<std::atomic<double>> clock_;
};

class Player : public ::testing::Test {
 protected:
  void TearDown() override { end_player(); }

  void open() {
    player_ = PcmPlayer::open(std::make_unique<StandIn>(seen_, clock_), device_buffer, device_period, [c = clock_] { return c->load(); });
  }

  // Waits, the clock standing still, until `ok` holds of what the device
  // saw. (The player reads the clock for its sample 0 between preparing
  // the device and the first write.)
  bool wait(const std::function<bool(const Seen&)>& ok, double seconds = 10) {
    std::unique_lock lock(seen_->m);
    return seen_->changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return ok(*seen_); });
  }
  // Moves the clock on 2 ms at a time until `ok` holds.
  bool run_until(const std::function<bool(const Seen&)>& ok, double seconds = 20) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      {
        std::lock_guard lock(seen_->m);
        if (ok(*seen_)) return true;
      }
      if (std::chrono::steady_clock::now() > until) return false;
      clock_->store(clock_->load() + 0.002);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Ends the player, the clock moving on while its last sound is heard.
  bool end_player() {
    if (!player_) return true;
    std::atomic<bool> ended{false};
    std::thread end([&] {
      player_.reset();
      ended = true;
    });
    bool ok = run_until([&](const Seen&) { return ended.load(); });
    end.join();
    return ok;
  }
  static std::function<bool(const Seen&)> taken(std::size_t n) {
    return [n](const Seen& s) { return s.taken.size() >= n; };
  }
  std::vector<std::int16_t> samples() {
    std::lock_guard lock(seen_->m);
    return seen_->taken;
  }

  std::shared_ptr<Seen> seen_ = std::make_shared<Seen>();
  std::shared_ptr<std::atomic<double>> clock_ = std::make_shared<std::atomic<double>>(0.0);
  std::unique_ptr<PcmPlayer> player_;
};

// Checks samples [begin, end) of `s` as one tone of `period` samples that
// starts at `begin`: high in the first half of each period, low in the
// other, up its ramp from 40 and down to 40 at its last sample.
void expect_tone(const std::vector<std::int16_t>& s, int begin, int end, int period) {
  ASSERT_LE(static_cast<std::size_t>(end), s.size());
  for (int k = begin; k < end; ++k) {
    int size = step * std::min({ramp, k - begin + 1, end - k});
    int sign = (k - begin) % period < period / 2 ? 1 : -1;
    ASSERT_EQ(s[k], sign * size) << "sample " << k;
  }
}

void expect_silent(const std::vector<std::int16_t>& s, int begin, int end) {
  ASSERT_LE(static_cast<std::size_t>(end), s.size());
  for (int k = begin; k < end; ++k) ASSERT_EQ(s[k], 0) << "sample " << k;
}

// A tone due later starts the device shortly before it; sample 0 is the
// clock's time then, and the tone lands at its own time from there. A
// device that takes each write in part gets the rest of it next, the same
// samples in the same places.
TEST_F(Player, EachToneLandsAtItsTimeHoweverTheDeviceTakesTheWrites) {
  for (std::size_t most : {never, std::size_t{100}, std::size_t{7}}) {
    SCOPED_TRACE("the device takes at most " + std::to_string(most) + " frames a write");
    seen_ = std::make_shared<Seen>();
    seen_->most = most;
    clock_->store(0);
    open();
    player_->play(Tone{200, 0.05, 0.1});
    clock_->store(0.04);  // 20 ms ahead of the tone is due now
    ASSERT_TRUE(wait([](const Seen& s) { return s.prepares == 1 && !s.taken.empty(); }));
    ASSERT_TRUE(run_until(taken(6000)));
    auto s = samples();
    // The clock stood at 0.04: the tone from 0.05 to 0.15 is samples 480 to 5280.
    expect_silent(s, 0, 480);
    expect_tone(s, 480, 5280, 240);
    expect_silent(s, 5280, 6000);
    ASSERT_TRUE(end_player());
  }
}

// After an underrun the sound goes on from now: the sample that was next
// is heard at the clock's time when the device ran dry, and the tones
// queued after it land at their own times from there.
TEST_F(Player, AfterAnUnderrunTheNextTonesLandAtTheirTimes) {
  seen_->run_dry_at = 1000;  // in the middle of the third block, which it takes in part
  seen_->clock_after_dry = 0.1;
  open();
  player_->play(Tone{200, 0, 0.2});
  ASSERT_TRUE(wait([](const Seen& s) { return s.ran_dry && s.taken.size() >= 1440; }));
  EXPECT_EQ(seen_->recovers, 1);
  EXPECT_EQ(seen_->recovered_from, -EPIPE);
  // Sample 1000 is heard at 0.1, so 0.3 is sample 1000 + 0.2 * 48000.
  player_->play(Tone{400, 0.3, 0.05});
  ASSERT_TRUE(run_until(taken(13500)));
  auto s = samples();
  expect_tone(s, 0, 9600, 240);  // the first tone goes on unbroken
  expect_silent(s, 9600, 10600);
  expect_tone(s, 10600, 13000, 120);
  expect_silent(s, 13000, 13500);
}

// Silence while the device is idle: a tone queued for later never plays,
// and one queued after the silence plays alone.
TEST_F(Player, SilenceDropsTheTonesQueuedForLater) {
  open();
  player_->play(Tone{200, 0.5, 0.1});
  player_->silence();
  clock_->store(1.0);
  player_->play(Tone{400, 1.0, 0.05});
  ASSERT_TRUE(wait([](const Seen& s) { return s.prepares == 1 && !s.taken.empty(); }));
  ASSERT_TRUE(run_until(taken(3000)));
  auto s = samples();
  expect_tone(s, 0, 2400, 120);
  expect_silent(s, 2400, 3000);
}

// Silence while a tone sounds: it ramps down from the next sample made,
// the tone queued just before the silence is dropped with it, and the
// device stops once the quiet has been heard.
TEST_F(Player, SilenceRampsTheSoundingToneDownAndDropsTheQueuedOnes) {
  seen_->hold_at = 960;  // the third block's write waits
  open();
  player_->play(Tone{200, 0, 1.0});
  ASSERT_TRUE(wait([](const Seen& s) { return s.held; }));
  player_->play(Tone{400, 0.05, 0.1});
  player_->silence();
  {
    std::lock_guard lock(seen_->m);
    seen_->released = true;
    seen_->changed.notify_all();
  }
  ASSERT_TRUE(run_until([](const Seen& s) { return s.drops == 1; }));
  auto s = samples();
  ASSERT_GE(s.size(), 1640u);
  // Made before the silence: full; then down over 200 samples from 1440.
  for (int k = 1240; k < 1440; ++k) ASSERT_EQ(std::abs(s[k]), 8000) << "sample " << k;
  for (int k = 1440; k < 1640; ++k) ASSERT_EQ(std::abs(s[k]), step * (1640 - k)) << "sample " << k;
  expect_silent(s, 1640, static_cast<int>(s.size()));
}

// The end: the sounding tone ramps down, the ones queued for later never
// play, and the device is stopped and closed.
TEST_F(Player, TheEndRampsDownDropsTheRestAndClosesTheDevice) {
  seen_->hold_at = 960;  // the third block's write waits
  open();
  player_->play(Tone{200, 0, 1.0});
  player_->play(Tone{400, 1.0, 1.0});
  ASSERT_TRUE(wait([](const Seen& s) { return s.held; }));
  player_->finish();
  {
    std::lock_guard lock(seen_->m);
    seen_->released = true;
    seen_->changed.notify_all();
  }
  // The player's own end closes the device, however long the machine
  // takes; the end of the player then finds it done.
  ASSERT_TRUE(run_until([](const Seen& s) { return s.closed; }, 120));
  ASSERT_TRUE(end_player());
  auto s = samples();
  EXPECT_TRUE(seen_->closed);
  EXPECT_EQ(seen_->drops, 1);
  ASSERT_GE(s.size(), 1640u);
  ASSERT_LT(s.size(), 48000u) << "the second tone was never written";
  for (int k = 1440; k < 1640; ++k) ASSERT_EQ(std::abs(s[k]), step * (1640 - k)) << "sample " << k;
  expect_silent(s, 1640, static_cast<int>(s.size()));
}

}  // namespace
