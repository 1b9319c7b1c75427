// Tones as sound: the probe in a pseudo-terminal with DEVIO_SOUND=pcm and
// ALSA's default device made a file of samples in front of the null device,
// so no sound hardware is needed.
#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "tests/support.h"

namespace {

using e2e::Clock;
using e2e::Options;
using testing_support::TempDir;

constexpr double tick = 1 / 18.2065;  // seconds

struct Played {
  double seconds;  // from the key to the terminal given back
  std::string output;
};

// Runs the probe's "m" key (200 Hz for 2 ticks and 400 Hz for 4 back to
// back, a pause of 0.5 s = 9 ticks, 300 Hz for 1 tick, end) with `env` added.
Played tones(const std::vector<std::string>& env) {
  Options o;
  o.env.insert(o.env.end(), env.begin(), env.end());
  e2e::Term t(PROBE_PATH, {"ways"}, o);
  EXPECT_TRUE(t.wait_row(1, "ready"));
  t.settle();
  auto start = Clock::now();
  t.type("m");
  // The goodbye turns autowrap back on; the welcome turned it off.
  EXPECT_TRUE(t.wait_for([&] { return t.output().find("\x1b[?7h") != std::string::npos; }));
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_TRUE(t.wait_exit().has_value());
  return {seconds, t.output()};
}

// A stretch of sound in the samples: where it starts, and the length of each
// run of samples of one sign in it (half a period each, the last ones cut).
struct Sound {
  std::size_t start = 0;
  std::vector<std::int16_t> samples;
  std::vector<int> halves;
};

std::vector<Sound> sounds(const std::string& bytes) {
  std::vector<std::int16_t> s(bytes.size() / 2);
  std::memcpy(s.data(), bytes.data(), s.size() * 2);  // S16 in the machine's order
  std::vector<Sound> out;
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] == 0) {
      ++i;
      continue;
    }
    Sound snd;
    snd.start = i;
    for (; i < s.size() && s[i] != 0; ++i) {
      if (snd.samples.empty() || (s[i] > 0) != (snd.samples.back() > 0)) snd.halves.push_back(0);
      ++snd.halves.back();
      snd.samples.push_back(s[i]);
    }
    out.push_back(std::move(snd));
  }
  return out;
}

class Sound48k : public ::testing::Test {
 protected:
  TempDir dir_{"sound-e2e"};
  std::string samples_ = dir_.file("samples.raw");
  std::string config_ = dir_.file("asound.conf");

  void SetUp() override {
    testing_support::write_bytes(config_,
                                 "pcm.!default {\n"
                                 "  type file\n"
                                 "  slave.pcm { type null }\n"
                                 "  file \"" + samples_ + "\"\n"
                                 "  format \"raw\"\n"
                                 "}\n");
  }
};

TEST_F(Sound48k, EachToneIsWrittenAsItsSquareWaveAndTheProgramKeepsItsTiming) {
  if (::dlopen("libasound.so.2", RTLD_LAZY) == nullptr) GTEST_SKIP() << "libasound2 is not installed";
  Played pcm = tones({"DEVIO_SOUND=pcm", "ALSA_CONFIG_PATH=" + config_});
  Played off = tones({"DEVIO_SOUND=off"});
  std::printf("key to end: pcm %.3f s, off %.3f s\n", pcm.seconds, off.seconds);

  EXPECT_EQ(pcm.output.find('\a'), std::string::npos) << "the sound replaces the bell";
  std::vector<Sound> heard = sounds(testing_support::read_bytes(samples_));
  ASSERT_EQ(heard.size(), 2u) << "the back-to-back tones as one sound, the one after the pause";

  // 6 ticks at 48 kHz: 15818.5 samples; where the first sample falls on the
  // clock rounds either end by up to half a sample.
  const Sound& first = heard[0];
  EXPECT_NEAR(static_cast<double>(first.samples.size()), 6 * tick * 48000, 1);
  EXPECT_EQ(first.samples.front(), 40) << "from silence up a ramp of 200 steps to 8000";
  EXPECT_EQ(first.samples[119], 4800);
  EXPECT_EQ(first.samples[199], -8000) << "the low half of the first period";
  EXPECT_EQ(std::abs(first.samples.back()), 40);
  // 2 ticks (5272.8 samples) of 200 Hz, half periods of 120 samples, then
  // 400 Hz, half periods of 60.
  ASSERT_GT(first.halves.size(), 44u + 80u);
  for (int i = 0; i < 43; ++i) EXPECT_EQ(first.halves[i], 120) << "half period " << i;
  for (std::size_t i = 45; i + 1 < first.halves.size(); ++i) EXPECT_EQ(first.halves[i], 60) << "half period " << i;

  // 1 tick of 300 Hz: 2636.4 samples, half periods of 80.
  const Sound& last = heard[1];
  EXPECT_NEAR(static_cast<double>(last.samples.size()), tick * 48000, 1);
  ASSERT_GT(last.halves.size(), 30u);
  for (std::size_t i = 0; i + 1 < last.halves.size(); ++i) EXPECT_EQ(last.halves[i], 80) << "half period " << i;

  // The program waits for its tones by the same clock either way: 9 ticks
  // of pause, then the last tone's 1 tick before it ends.
  EXPECT_GE(pcm.seconds, 10 * tick);
  EXPECT_GE(off.seconds, 10 * tick);
  // A player that held the program for its tones would add their 6 ticks (0.33 s).
  EXPECT_NEAR(pcm.seconds, off.seconds, 0.25);
}

TEST_F(Sound48k, AToneOfLengthZeroRampsTheSoundingToneDownAtOnce) {
  if (::dlopen("libasound.so.2", RTLD_LAZY) == nullptr) GTEST_SKIP() << "libasound2 is not installed";
  Options o;
  o.env.insert(o.env.end(), {"DEVIO_SOUND=pcm", "ALSA_CONFIG_PATH=" + config_});
  e2e::Term t(PROBE_PATH, {"ways"}, o);
  ASSERT_TRUE(t.wait_row(1, "ready"));
  t.type("c");  // 10 ticks of 200 Hz, stopped after a pause of 2 ticks
  ASSERT_TRUE(t.wait_exit().has_value());
  std::vector<Sound> heard = sounds(testing_support::read_bytes(samples_));
  ASSERT_EQ(heard.size(), 1u);
  const std::vector<std::int16_t>& s = heard[0].samples;
  std::printf("stopped after %zu samples\n", s.size());
  // About the 2 ticks of the pause (5273 samples), far from the 10 ticks
  // (26364) of the tone.
  EXPECT_GT(s.size(), 2500u);
  EXPECT_LT(s.size(), 14400u);
  // Down a ramp of steps of 40 from where it was: no click.
  ASSERT_GT(s.size(), 200u);
  for (int k = 1; k <= 200; ++k) ASSERT_EQ(std::abs(s[s.size() - k]), 40 * k) << k << " from the end";
}

TEST_F(Sound48k, WithoutLibasoundOrADeviceTheBellStandsInWithoutAWord) {
  // A library path whose libasound.so.2 is no library.
  std::string lib = dir_.file("lib");
  std::filesystem::create_directory(lib);
  testing_support::write_bytes(lib + "/libasound.so.2", "not a library\n");
  std::string no_default = dir_.file("none.conf");
  testing_support::write_bytes(no_default, "pcm.other { type null }\n");
  struct Case {
    const char* what;
    std::vector<std::string> env;
  };
  for (const Case& c : {Case{"no libasound", {"DEVIO_SOUND=pcm", "ALSA_CONFIG_PATH=" + config_, "LD_LIBRARY_PATH=" + lib}},
                        Case{"no default device", {"DEVIO_SOUND=pcm", "ALSA_CONFIG_PATH=" + no_default}}}) {
    SCOPED_TRACE(c.what);
    Options o;
    o.env.insert(o.env.end(), c.env.begin(), c.env.end());
    e2e::Term t(PROBE_PATH, {"ways"}, o);
    auto start = Clock::now();
    ASSERT_TRUE(t.wait_row(1, "ready"));
    double ready = std::chrono::duration<double>(Clock::now() - start).count();
    for (int r = 2; r <= t.rows(); ++r) EXPECT_EQ(t.row(r), "") << "row " << r;
    t.type("t");
    ASSERT_TRUE(t.wait_exit().has_value());
    EXPECT_NE(t.output().find('\a'), std::string::npos);
    EXPECT_EQ(t.output().find("ALSA"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(samples_));
    std::printf("%s: ready after %.3f s\n", c.what, ready);
  }
}

}  // namespace
