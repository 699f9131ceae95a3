// LiveMusic: what a real-time player's audio device gets, on the picture's
// schedule, without a device: the calls are made here with their times.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "audio/live_music.hpp"
#include "audio/music_support.hpp"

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
    LiveMusic live(music, 64, first);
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
    LiveMusic live(music, 64, 1);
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
  LiveMusic live(music, 5, 1);
  live.schedule(1, kStart);
  Device device{live, kInStep, {}};
  device.play(20);
  live.exit_starts(30);  // the exit shows refreshes 30 to 34: samples 19,861 to 23,284
  ASSERT_EQ(live.silent_from(), 23'285U);
  device.play(40);
  const std::vector<std::int16_t> own = intro::testing::libopenmpt_render(music.module, 60);
  for (std::size_t s = 19'861; s < 23'285; ++s) {
    ASSERT_EQ(device.heard[2 * s], own[2 * s] * std::int64_t(23'285 - s) / (23'285 - 19'861)) << "sample " << s;
  }
  for (std::size_t i = 23'285 * 2; i < device.heard.size(); ++i) ASSERT_EQ(device.heard[i], 0) << "sample " << i / 2;

  LiveMusic stopped(music, 64, 1);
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
    LiveMusic live(music, 64, 1);
    std::vector<std::int16_t> buffer(kBuffer * 2, 1);
    live.fill(buffer, kStart);  // not scheduled yet
    EXPECT_EQ(buffer, std::vector<std::int16_t>(kBuffer * 2, 0));
    live.schedule(1, kStart + 5'000'000);  // due 5 ms (240 samples) after the device's call
    live.fill(buffer, kStart);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.begin() + 480, [](std::int16_t v) { return v == 0; }));
    EXPECT_TRUE(std::equal(buffer.begin() + 480, buffer.end(), own.begin()));
  }
  {
    LiveMusic live(music, 64, 1);
    live.schedule(1, kStart - 100'000'000);  // the device's first call comes 100 ms (4,800 samples) late
    std::vector<std::int16_t> buffer(kBuffer * 2);
    live.fill(buffer, kStart);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), own.begin() + 4'800 * 2));
  }
}

}  // namespace
}  // namespace intro::audio
