// Rounded frame times and the GIF schedule.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/sim/sim_pc.hpp"
#include "record/timing.hpp"

namespace intro::record {
namespace {

// Checks the integer timing of refreshes against the same times worked out in floating point.
// refresh_start turns a refresh number into a rounded start time in a given number of units a
// second, and refresh_shown_at goes the other way, from a time to a refresh number. The GIF tests
// then hold every frame of a schedule against those refresh times, in centiseconds. The tests
// share no state beyond this constant.
constexpr double kHz = vga::kRefreshHz;

TEST(RecordTimingTest, MillisecondsAreTheRoundedCumulativeTimeSoDurationsAlternate14And15) {
  EXPECT_EQ(refresh_start(0, 1000), 0u);
  EXPECT_EQ(refresh_start(1, 1000), 14u);
  EXPECT_EQ(refresh_start(2, 1000), 29u);
  EXPECT_EQ(refresh_start(3, 1000), 43u);
  for (std::uint64_t k = 0; k < 200'000; ++k) {
    const double exact = static_cast<double>(k) * 1000.0 / kHz;
    ASSERT_LE(std::abs(static_cast<double>(refresh_start(k, 1000)) - exact), 0.5 + 1e-6) << k;
    // A refresh lasts 359,200 / 25,175,000 s, about 14.268 ms, so two neighbouring rounded starts
    // can only be 14 or 15 apart.
    const std::uint64_t d = refresh_start(k + 1, 1000) - refresh_start(k, 1000);
    ASSERT_TRUE(d == 14 || d == 15) << k;
  }
}

TEST(RecordTimingTest, LongRecordingsDoNotDrift) {
  // Refresh 252,310 begins 3,599.990 s in and 252,311 at 3,600.004 s.
  EXPECT_EQ(refresh_start(252'310, 1000), 3'599'990u);
  EXPECT_EQ(refresh_start(252'311, 1000), 3'600'004u);
  // 360,000.4 centiseconds, rounded down.
  EXPECT_EQ(refresh_start(252'311, 100), 360'000u);
}

TEST(RecordTimingTest, TheSnapshotShownAtATimeIsTheLastOneBegunByThen) {
  for (std::uint64_t k = 0; k < 5'000; ++k) {
    // For k = 1 this is 14,268.12 rounded up to 14,269 us, when refresh 1 is on screen; one
    // microsecond earlier it is still refresh 0.
    const std::uint64_t begins_us = (k * 359'200 * 1'000'000 + 25'175'000 - 1) / 25'175'000;  // rounded up
    EXPECT_EQ(refresh_shown_at(begins_us, 1'000'000), k);
    // Refresh 0 has no predecessor, and the unsigned subtraction would wrap.
    if (begins_us > 0) {
      EXPECT_EQ(refresh_shown_at(begins_us - 1, 1'000'000), k - 1);
    }
  }
}

TEST(RecordTimingTest, GifRatesAreThoseWithWholeCentisecondStepsOfAtLeastTwoOrEverySecondRefresh) {
  struct Case {
    std::uint32_t rate;
    bool accepted;
  };
  // 50 gives steps of 2 cs and 20 gives 5, but 100 gives only 1 and 40 gives 2.5. 35 passes as
  // half of the 70.09 Hz refresh rate.
  for (const Case c : {Case{50, true}, Case{25, true}, Case{20, true}, Case{10, true}, Case{1, true},
                       Case{35, true}, Case{0, false}, Case{100, false}, Case{70, false}, Case{30, false},
                       Case{40, false}, Case{51, false}}) {
    EXPECT_EQ(check_gif_rate(c.rate).empty(), c.accepted) << c.rate;
  }
}

TEST(RecordTimingTest, GifSchedulesKeepEveryDelayVisibleAndTheTotalRight) {
  for (const std::uint32_t rate : {50u, 35u, 25u, 10u}) {
    for (std::uint32_t n = 1; n < 800; ++n) {
      const std::vector<GifFrame> frames = gif_schedule(n, rate);
      ASSERT_FALSE(frames.empty());
      const double true_cs = n * 100.0 / kHz;
      std::uint64_t total = 0;
      for (std::size_t i = 0; i < frames.size(); ++i) {
        const GifFrame& f = frames[i];
        ASSERT_GE(f.delay_cs, 2u) << rate << " " << n << " " << i;
        ASSERT_EQ(f.start_cs, total);
        ASSERT_LT(f.snapshot, n);
        if (rate == 35) {
          // Every second refresh, starting at its own rounded time.
          ASSERT_EQ(f.snapshot, 2 * i);
          ASSERT_LE(std::abs(f.start_cs - f.snapshot * 100.0 / kHz), 0.5 + 1e-9);
        } else {
          // Fixed steps, each showing what the display shows at that moment.
          ASSERT_EQ(f.start_cs, i * (100 / rate));
          ASSERT_LE(f.snapshot * 100.0 / kHz, f.start_cs + 1e-9);
          ASSERT_GT((f.snapshot + 1) * 100.0 / kHz, f.start_cs - 1e-9);
        }
        total += f.delay_cs;
      }
      // Only n = 1, at 1.43 cs, falls short. For n = 2 the 2.85 cs must come out as 3, and with no
      // delay under 2 that means one frame of 3.
      if (true_cs >= 2) {
        ASSERT_LE(std::abs(static_cast<double>(total) - true_cs), 0.5 + 1e-9) << rate << " " << n;
      } else {
        ASSERT_EQ(total, 2u);  // too short to show: one frame, as short as a browser allows
      }
    }
  }
}

TEST(RecordTimingTest, FiftyFramesASecondAreEvenTwoCentisecondSteps) {
  const std::vector<GifFrame> frames = gif_schedule(701, 50);  // 10.002 s
  ASSERT_EQ(frames.size(), 500u);
  for (std::size_t i = 0; i + 1 < frames.size(); ++i) EXPECT_EQ(frames[i].delay_cs, 2u);
  EXPECT_EQ(frames.back().delay_cs, 2u);
  EXPECT_EQ(frames[1].snapshot, 1u);   // 20 ms: refresh 1 began at 14.3 ms
  EXPECT_EQ(frames[7].snapshot, 9u);   // 140 ms: refresh 9 began at 128.4 ms, 10 begins at 142.7
}

}  // namespace
}  // namespace intro::record
