// The music's timeline: which sample begins which refresh, how long the exit
// fade lasts, and the gain it puts on the samples.
#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "audio/music_timeline.hpp"
#include "data/builtin_block.hpp"
#include "platform/sim/exit_watch.hpp"
#include "platform/sim/headless.hpp"
#include "transitions/exit_length.hpp"

namespace intro::audio {
namespace {

TEST(MusicTimelineTest, RefreshesBeginAtTheirSampleWithoutDrift) {
  struct Case {
    std::uint64_t refresh;
    std::uint64_t first_sample;
  };
  // floor((n - 1) x 689,664 / 1,007): 1,007 refreshes are exactly 689,664 samples.
  const Case cases[] = {{1, 0},           {2, 684},           {3, 1369},         {71, 47940},
                        {1008, 689'664},  {1009, 690'348},    {2015, 1'379'328}, {1'000'000, 684'869'225},
                        {4'294'967'295ULL, 2'941'493'866'781ULL}};
  for (const Case& c : cases) {
    EXPECT_EQ(refresh_first_sample(c.refresh), c.first_sample) << "refresh " << c.refresh;
  }
  std::uint64_t total = 0;
  for (std::uint64_t n = 1; n <= 1007; ++n) {
    ASSERT_TRUE(refresh_samples(n) == 684 || refresh_samples(n) == 685) << n;
    total += refresh_samples(n);
  }
  EXPECT_EQ(total, 689'664U);
}

TEST(MusicTimelineTest, EverySampleBelongsToTheRefreshThatBeginsAtOrBeforeIt) {
  for (std::uint64_t n = 1; n <= 3 * 1007; ++n) {
    ASSERT_EQ(sample_refresh(refresh_first_sample(n)), n);
    ASSERT_EQ(sample_refresh(refresh_first_sample(n + 1) - 1), n);
  }
}

// The length counted from the block, as the exit watch tells it, against
// the refreshes the display really shows after the key has been read.
TEST(MusicTimelineTest, TheExitWatchSaysWhereTheExitStartsAndItLastsAsManyRefreshesAsTheDisplayShows) {
  struct Case {
    std::uint8_t exit_mode;
    std::uint8_t fade_out_steps;
    std::uint32_t refreshes;
  };
  const Case cases[] = {{1, 64, 64}, {1, 1, 1}, {1, 0, 256}, {0, 64, 75}, {2, 0, 75}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "exit_mode " << int(c.exit_mode) << ", steps " << int(c.fade_out_steps));
    std::vector<std::uint8_t> block(data::builtin().begin(), data::builtin().end());
    block[layout::exit_mode.offset] = c.exit_mode;
    block[layout::fade_out_steps.offset] = c.fade_out_steps;
    const std::span<const std::uint8_t, kBlockBytes> bytes(block.data(), kBlockBytes);
    EXPECT_EQ(exit_refreshes(ConstIntroData(bytes)), c.refreshes);

    // Counts the snapshots from the one the watch names.
    struct Counter final : platform::sim::SnapshotSink {
      explicit Counter(platform::sim::ExitWatch w) : watch(w) {}
      platform::sim::ExitWatch watch;
      std::optional<platform::sim::ExitStart> exit;
      std::uint32_t told = 0, last = 0;
      void on_snapshot(const platform::sim::Snapshot& s) override {
        last = s.refresh;
        if (const auto e = watch.look(s.refresh)) {
          exit = e;
          ++told;
        }
      }
    };
    platform::sim::SimPc pc;
    Counter counter(platform::sim::ExitWatch(pc, ConstIntroData(bytes)));
    pc.press_key_at(200);
    pc.add_sink(&counter);
    platform::sim::run_headless(bytes, pc);
    ASSERT_TRUE(counter.exit);
    EXPECT_EQ(counter.told, 1U) << "once a show";
    EXPECT_EQ(counter.exit->key_refresh, 200U);
    EXPECT_EQ(counter.exit->first_refresh, 201U);
    EXPECT_EQ(counter.exit->refreshes, c.refreshes);
    EXPECT_EQ(counter.last, 200U + c.refreshes) << "the exit's last refresh is the last snapshot";
  }
}

std::vector<std::int16_t> applied(const MusicEnvelope& e, std::vector<std::int16_t> frames, std::uint64_t first) {
  e.apply(frames, first);
  return frames;
}

TEST(MusicTimelineTest, TheVolumeScalesEverySampleAndTruncatesTowardZero) {
  const std::vector<std::int16_t> in = {32767, -32768, 3, -3, 1, -1};
  EXPECT_EQ(applied(MusicEnvelope(100), in, 0), in);
  EXPECT_EQ(applied(MusicEnvelope(50), in, 0), (std::vector<std::int16_t>{16383, -16384, 1, -1, 0, 0}));
  EXPECT_EQ(applied(MusicEnvelope(0), in, 0), (std::vector<std::int16_t>(6, 0)));
  EXPECT_EQ(applied(MusicEnvelope(250), in, 0), in) << "a volume above 100 is 100";
}

TEST(MusicTimelineTest, TheFadeFallsInAStraightLineOverTheExitsRefreshesToSilence) {
  // One refresh of exit starting with refresh 2: samples 684 to 1368 fade,
  // 685 of them; 1369, refresh 3's first, is silent.
  MusicEnvelope e(100);
  EXPECT_FALSE(e.silent_from());
  e.exit_starts(2, 1);
  e.exit_starts(3, 1);  // a show has one exit: a second call changes nothing
  ASSERT_EQ(e.fade_from(), 684U);
  ASSERT_EQ(e.silent_from(), 1369U);
  const std::vector<std::int16_t> full(2, 20'000);
  EXPECT_EQ(applied(e, full, 683), full);
  EXPECT_EQ(applied(e, full, 684), full);                                       // 685 / 685
  EXPECT_EQ(applied(e, full, 685), (std::vector<std::int16_t>(2, 19'970)));      // 684 / 685
  EXPECT_EQ(applied(e, full, 1026), (std::vector<std::int16_t>(2, 10'014)));     // 343 / 685
  EXPECT_EQ(applied(e, full, 1368), (std::vector<std::int16_t>(2, 29)));         // 1 / 685
  EXPECT_EQ(applied(e, full, 1369), (std::vector<std::int16_t>(2, 0)));
  EXPECT_EQ(applied(e, full, 90'000), (std::vector<std::int16_t>(2, 0)));
  // Volume and fade are one product: 30 x 343 / 685 of 20,000, not two roundings.
  MusicEnvelope quiet(30);
  quiet.exit_starts(2, 1);
  EXPECT_EQ(applied(quiet, full, 1026), (std::vector<std::int16_t>(2, 3004)));
}

}  // namespace
}  // namespace intro::audio
