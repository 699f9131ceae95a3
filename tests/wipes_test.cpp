// wipe_in and wipe_out: 75 band steps, one per retrace, in three passes.
#include <gtest/gtest.h>

#include <algorithm>

#include "support.hpp"
#include "transitions/transitions.hpp"

namespace intro {
namespace {

struct WipeRun {
  testing::Machine m;
  testing::Recorder rec;
  WipeRun() {
    for (std::size_t i = 0; i < kScreenBytes; ++i) m.data.picture()[i] = static_cast<std::uint8_t>(1 + i % 250);
    std::fill(m.back->pixels.begin(), m.back->pixels.end(), std::uint8_t{0xEE});
    m.pc.set_video_mode(VideoMode::graphics_320x200);
    m.pc.add_sink(&rec);
  }
  // Rows of every band that show the picture in a snapshot.
  static bool row_written(const testing::Recorder::Frame& f, std::size_t y, std::uint8_t (*want)(std::size_t)) {
    for (std::size_t x = 0; x < 320; ++x) {
      if (f.screen[y * 320 + x] != want(y * 320 + x)) return false;
    }
    return true;
  }
};

std::uint8_t picture_at(std::size_t i) { return static_cast<std::uint8_t>(1 + i % 250); }
std::uint8_t zero_at(std::size_t) { return 0; }

TEST(WipeTest, WipeInShowsRowsZeroToThreeThenFourToSixThenSeven) {
  WipeRun run;
  wipe_in(run.m.intro);
  EXPECT_EQ(run.m.pc.refresh(), 74u) << "75 retrace starts, the first in refresh 0";
  ASSERT_EQ(run.rec.frames.size(), 74u);  // the last step shows in refresh 75
  const auto& after_pass1 = run.rec.frames[24];  // refresh 25: 25 band steps shown
  const auto& after_pass2 = run.rec.frames[49];
  for (std::size_t y = 0; y < 200; ++y) {
    const std::size_t row = y % 8;
    EXPECT_EQ(WipeRun::row_written(after_pass1, y, picture_at), row < 4) << y;
    EXPECT_EQ(WipeRun::row_written(after_pass2, y, picture_at), row < 7) << y;
  }
  EXPECT_TRUE(std::equal(run.m.pc.screen().begin(), run.m.pc.screen().end(), run.m.data.picture().begin()))
      << "from picture, not from the back buffer";
  EXPECT_TRUE(std::all_of(run.m.back->pixels.begin(), run.m.back->pixels.end(), [](auto v) { return v == 0xEE; }));
  EXPECT_EQ(run.m.pc.dac_block_sets(), 0u);
}

TEST(WipeTest, WipeOutClearsEveryPixelAndLeavesTheDacAlone) {
  WipeRun run;
  std::copy(run.m.data.picture().begin(), run.m.data.picture().end(), run.m.pc.screen().begin());
  wipe_out(run.m.intro);
  EXPECT_TRUE(std::all_of(run.m.pc.screen().begin(), run.m.pc.screen().end(), [](auto v) { return v == 0; }));
  EXPECT_EQ(run.m.pc.dac_block_sets(), 0u);
  EXPECT_EQ(run.m.pc.dac_port_writes(), 0u);
  // The step of each refresh wrote one band: the first 25 snapshots clear
  // rows 0-3 of band 0, 1, 2, ... in turn.
  for (std::size_t band = 0; band < 25; ++band) {
    EXPECT_TRUE(WipeRun::row_written(run.rec.frames[band], band * 8 + 3, zero_at));
    if (band + 1 < 25) {
      EXPECT_FALSE(WipeRun::row_written(run.rec.frames[band], (band + 1) * 8, zero_at));
    }
  }
}

}  // namespace
}  // namespace intro
