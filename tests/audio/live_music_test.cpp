// LiveMusic: what a real-time player's audio device gets, on the picture's
// schedule, without a device: the calls are made here with their times.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "audio/live_music.hpp"
#include "audio/music_support.hpp"
#include "data/builtin_block.hpp"
#include "platform/sim/headless.hpp"
#include "platform/sim/music_track.hpp"

namespace intro::audio {
namespace {

constexpr Nanos kStart = 5'000'000'000;  // wherever the steady clock happens to be
constexpr std::size_t kBuffer = 512;

Music small_music() {
  Music m;
  m.module = intro::testing::small_module();
  return m;
}

// A device that asks for 512 frames each time `period` has passed, the
// first as refresh `first` is due; the frames, in order.
struct Device {
  LiveMusic& music;
  double period_ns;
  std::vector<std::int16_t> heard;
  std::uint64_t calls = 0;
  void play(std::uint64_t count) {
    std::vector<std::int16_t> buffer(kBuffer * 2);
    for (std::uint64_t i = 0; i < count; ++i, ++calls) {
      music.fill(buffer, kStart + static_cast<Nanos>(static_cast<double>(calls) * period_ns));
      heard.insert(heard.end(), buffer.begin(), buffer.end());
    }
  }
};

constexpr double kInStep = 512.0 * 1e9 / 48'000;  // a device whose clock is the display's

TEST(LiveMusicTest, InStepTheDeviceGetsTheTimelinesSamplesUntouchedFromTheFirstRefreshShown) {
  // From the start, and from refresh 1000 (--from 1000): the run's own samples from that refresh's first on.
  for (const std::uint64_t first : {1ULL, 1000ULL}) {
    const Music music = small_music();
    LiveMusic live(music, first);
    live.schedule(first, kStart);
    Device device{live, kInStep, {}};
    device.play(200);
    const std::vector<std::int16_t> own = intro::testing::libopenmpt_render(music.module, first + 160);
    const std::size_t from = refresh_first_sample(first) * 2;
    ASSERT_GE(own.size(), from + device.heard.size());
    EXPECT_TRUE(std::equal(device.heard.begin(), device.heard.end(), own.begin() + static_cast<std::ptrdiff_t>(from)))
        << "from refresh " << first;
    EXPECT_LE(live.drift().most, 1) << "samples: the calls' times are whole nanoseconds";
  }
}

TEST(LiveMusicTest, ADeviceThatRunsFastOrSlowStaysWithinARefreshOfThePicture) {
  for (const double rate : {0.96, 0.999, 1.001, 1.04}) {
    SCOPED_TRACE(rate);
    const Music music = small_music();
    LiveMusic live(music, 1);
    live.schedule(1, kStart);
    Device device{live, kInStep / rate, {}};
    device.play(100);  // settling
    std::int64_t most = 0;
    for (int i = 0; i < 1900; ++i) {  // 20 s
      device.play(1);
      most = std::max(most, std::abs(live.drift().last));
    }
    EXPECT_LE(most, 685) << "samples away from the picture";
    EXPECT_EQ(live.drift().jumps, 0U) << "the sound stays continuous";
  }
}

TEST(LiveMusicTest, TheKeyFadesTheMusicOverTheExitAndAStopSilencesIt) {
  const Music music = small_music();
  LiveMusic live(music, 1);
  live.schedule(1, kStart);
  Device device{live, kInStep, {}};
  device.play(20);
  live.exit_starts(30, 5);  // the exit shows refreshes 30 to 34: samples 19,861 to 23,284
  ASSERT_EQ(live.silent_from(), 23'285U);
  live.exit_starts(40, 5);  // a show has one exit: a later word of it changes nothing
  ASSERT_EQ(live.silent_from(), 23'285U);
  device.play(40);
  // Exactly what headless --audio makes of the same show: a key read in
  // refresh 29, an exit of 5 fade steps (the fade's shape is the envelope's
  // own test; this is one rule on two hosts).
  std::vector<std::uint8_t> block(data::builtin().begin(), data::builtin().end());
  block[layout::fade_in_steps.offset] = 1;
  block[layout::fade_out_steps.offset] = 5;
  block[layout::exit_mode.offset] = kModeFade;
  const std::span<const std::uint8_t, kBlockBytes> bytes(block.data(), kBlockBytes);
  platform::sim::SimPc pc;
  pc.press_key_at(29);
  std::vector<std::int16_t> headless;
  platform::sim::MusicTrack track(pc, music, ConstIntroData(bytes), [&](std::span<const std::int16_t> f) {
    headless.insert(headless.end(), f.begin(), f.end());
  });
  pc.add_sink(&track);
  platform::sim::run_headless(bytes, pc);
  ASSERT_EQ(track.envelope().fade_from(), 19'861U) << "the key must be read in refresh 29 for the case to hold";
  ASSERT_EQ(headless.size(), 23'285U * 2);
  ASSERT_GE(device.heard.size(), headless.size());
  EXPECT_TRUE(std::equal(headless.begin(), headless.end(), device.heard.begin()));
  for (std::size_t i = 23'285 * 2; i < device.heard.size(); ++i) ASSERT_EQ(device.heard[i], 0) << "sample " << i / 2;

  LiveMusic stopped(music, 1);
  stopped.schedule(1, kStart);
  Device other{stopped, kInStep, {}};
  other.play(4);
  stopped.stop();
  other.heard.clear();
  other.play(4);
  EXPECT_EQ(other.heard, std::vector<std::int16_t>(4 * kBuffer * 2, 0));
}

TEST(LiveMusicTest, NothingPlaysBeforeTheFirstRefreshIsDueAndALateDeviceJoinsWhereTheScheduleIs) {
  const Music music = small_music();
  const std::vector<std::int16_t> own = intro::testing::libopenmpt_render(music.module, 200);
  {
    LiveMusic live(music, 1);
    std::vector<std::int16_t> buffer(kBuffer * 2, 1);
    live.fill(buffer, kStart);  // not scheduled yet
    EXPECT_EQ(buffer, std::vector<std::int16_t>(kBuffer * 2, 0));
    live.schedule(1, kStart + 5'000'000);  // due 5 ms (240 samples) after the device's call
    live.fill(buffer, kStart);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.begin() + 480, [](std::int16_t v) { return v == 0; }));
    EXPECT_TRUE(std::equal(buffer.begin() + 480, buffer.end(), own.begin()));
  }
  {
    LiveMusic live(music, 1);
    live.schedule(1, kStart - 100'000'000);  // the device's first call comes 100 ms (4,800 samples) late
    std::vector<std::int16_t> buffer(kBuffer * 2);
    live.fill(buffer, kStart);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), own.begin() + 4'800 * 2));
  }
}

TEST(LiveMusicTest, TheLargestDriftIsKeptWhileTheLastOneIsBackInStep) {
  const Music music = small_music();
  LiveMusic live(music, 1);
  live.schedule(1, kStart);
  Device device{live, kInStep, {}};
  device.play(10);
  device.calls += 9;  // the device stalls for 9 buffers (96 ms, 4,608 frames): the music jumps after the picture
  device.play(10);
  EXPECT_EQ(live.drift().jumps, 1U);
  EXPECT_EQ(live.drift().most, 4'607) << "4,608 less the part of a sample the whole-nanosecond call time drops";
  EXPECT_LE(std::abs(live.drift().last), 1);
}

// The drift policy, case by case (samples; positive: the music is ahead).
TEST(DriftPolicyTest, ADriftCountsAnEighthAtATimeAndBeyondTwoRefreshesTheMusicJumps) {
  struct Case {
    std::int64_t drift;
    double smoothed;
    bool jump;
    double after;
  };
  const Case cases[] = {
      {0, 0, false, 0},          {800, 0, false, 100},        {-800, 100, false, -12.5},
      {1'370, 0, false, 171.25}, {1'371, 300, true, 0},       {-1'371, -300, true, 0},
      {-1'370, 80, false, -101.25},
  };
  for (const Case& c : cases) {
    const drift_policy::Step step = drift_policy::next(c.drift, c.smoothed);
    EXPECT_EQ(step.jump, c.jump) << c.drift;
    EXPECT_DOUBLE_EQ(step.smoothed, c.after) << c.drift;
  }
}

TEST(DriftPolicyTest, InStepABufferPlaysItsFramesAndOtherwiseUpToASixteenthMoreOrFewer) {
  struct Case {
    double smoothed;
    std::size_t frames;
    bool jumped;
    std::size_t taken;
  };
  const Case cases[] = {
      {0, 512, false, 512},     {96, 512, false, 512},    {-96, 512, false, 512},  {96.5, 512, false, 499},
      {-200, 512, false, 537},  {1'000, 512, false, 480}, {-1'000, 512, false, 544}, {1'000, 512, true, 512},
      {1'000, 31, false, 31},   {1'000, 32, false, 30},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(drift_policy::frames_to_take(c.smoothed, c.frames, c.jumped), c.taken)
        << "smoothed " << c.smoothed << ", " << c.frames << " frames";
  }
}

TEST(DriftPolicyTest, AStretchedBufferGoesFromTheFirstFrameToTheLastSoTheNextFollowsWithoutAGap) {
  // A ramp of 4 frames, 300 apart, onto 7 frames: the same ramp at 150.
  const std::vector<std::int16_t> in = {0, 0, 300, -300, 600, -600, 900, -900};
  std::vector<std::int16_t> out(14);
  drift_policy::stretch(in, out);
  EXPECT_EQ(out, (std::vector<std::int16_t>{0, 0, 150, -150, 300, -300, 450, -450, 600, -600, 750, -750, 900, -900}));
  // And 7 onto 4: every second frame.
  std::vector<std::int16_t> fewer(8);
  drift_policy::stretch(out, fewer);
  EXPECT_EQ(fewer, in);
  // The smallest buffers: one frame is the first, and one frame fills them all.
  std::vector<std::int16_t> one(2);
  drift_policy::stretch(std::vector<std::int16_t>{5, -5, 300, -300, 600, -600}, one);
  EXPECT_EQ(one, (std::vector<std::int16_t>{5, -5}));
  std::vector<std::int16_t> three(6);
  drift_policy::stretch(std::vector<std::int16_t>{7, -7}, three);
  EXPECT_EQ(three, (std::vector<std::int16_t>{7, -7, 7, -7, 7, -7}));
}

}  // namespace
}  // namespace intro::audio
