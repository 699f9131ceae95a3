// fade_in and fade_out: one DAC unit per component per step, one refresh per step.
#include <gtest/gtest.h>

#include <algorithm>

#include "support.hpp"
#include "transitions/transitions.hpp"

namespace intro {
namespace {

// Runs fade_in and fade_out on a simulated machine and compares each recorded frame with a value
// computed from the picture palette. FadeRun fills that palette from colour 1 on with values from
// 0 to top_component, and gives the back buffer a non-black picture. It adds the recorder last, so
// frames[0] is the first thing the fade itself shows. The sink points into the object, so a
// FadeRun must stay where it was built.
struct FadeRun {
  testing::Machine m;
  testing::Recorder rec;
  explicit FadeRun(std::uint8_t top_component) {
    IntroData d = m.data;
    for (std::size_t i = 3; i < kPaletteBytes; ++i) {
      d.picture_palette()[i] = static_cast<std::uint8_t>(i % (top_component + 1u));
    }
    for (std::size_t i = 0; i < kScreenBytes; ++i) m.back->pixels[i] = static_cast<std::uint8_t>(i);
    m.pc.set_video_mode(VideoMode::graphics_320x200);
    m.pc.add_sink(&rec);
  }
};

TEST(FadeInTest, AfterStepNEveryComponentIsTheSmallerOfNAndItsTarget) {
  for (const std::uint8_t steps : {std::uint8_t{20}, std::uint8_t{64}, std::uint8_t{1}}) {
    SCOPED_TRACE(static_cast<int>(steps));
    FadeRun run(62);
    run.m.data.fade_in_steps() = steps;
    fade_in(run.m.intro);
    ASSERT_EQ(run.rec.frames.size(), steps + 1u) << "black, then one refresh per step";
    EXPECT_TRUE(std::all_of(run.rec.frames[0].dac.begin(), run.rec.frames[0].dac.end(), [](auto v) { return v == 0; }));
    EXPECT_TRUE(std::all_of(run.rec.frames[0].screen.begin(), run.rec.frames[0].screen.end(),
                            [](auto v) { return v == 0; }))
        << "the picture is copied after the black DAC is shown";
    for (std::size_t n = 1; n <= steps; ++n) {
      const auto& frame = run.rec.frames[n];
      EXPECT_EQ(frame.screen, std::vector<std::uint8_t>(run.m.back->pixels.begin(), run.m.back->pixels.end()));
      for (std::size_t i = 0; i < kPaletteBytes; ++i) {
        // With 20 steps a target of 62 stops at 20, while a target of 5 is reached in frame 5 and
        // then holds.
        ASSERT_EQ(frame.dac[i], std::min<std::size_t>(n, run.m.data.picture_palette()[i])) << n << "," << i;
      }
    }
    EXPECT_EQ(run.m.data.fade_in_steps(), 0) << "the field is counted down to 0";
  }
}

TEST(FadeInTest, ZeroStepsMeans256AndAPaletteOf20IsDoneAfter20) {
  FadeRun run(20);
  run.m.data.fade_in_steps() = 0;
  fade_in(run.m.intro);
  // One black palette and 256 steps: a count of 0 goes the whole way round the byte.
  EXPECT_EQ(run.m.pc.dac_block_sets(), 257u);
  EXPECT_EQ(run.rec.frames[20].dac, run.rec.frames[256].dac);
  // The component at index 20 has the target 20, so it is still at 19 in frame 19.
  EXPECT_NE(run.rec.frames[19].dac, run.rec.frames[20].dac);
}

TEST(FadeOutTest, StartsOneBelowThePicturePaletteAndDropsRotation) {
  for (const std::uint8_t steps : {std::uint8_t{64}, std::uint8_t{20}, std::uint8_t{0}}) {
    SCOPED_TRACE(static_cast<int>(steps));
    FadeRun run(62);
    IntroData d = run.m.data;
    // If the fade started from this buffer, frame 0 would be 32 throughout.
    std::fill(d.work_palette().begin(), d.work_palette().end(), std::uint8_t{33});  // a rotated buffer
    d.fade_out_steps() = steps;
    fade_out(run.m.intro);
    const std::size_t total = steps == 0 ? 256 : steps;
    ASSERT_EQ(run.rec.frames.size(), total);
    for (std::size_t n = 1; n <= total; ++n) {
      for (std::size_t i = 0; i < kPaletteBytes; ++i) {
        // No black frame comes first, so frames[0] is already one down. The subtraction is signed
        // so that 5 - 20 is clamped to 0 and does not wrap.
        const int expected = std::max(0, static_cast<int>(d.picture_palette()[i]) - static_cast<int>(n));
        ASSERT_EQ(run.rec.frames[n - 1].dac[i], expected) << n << "," << i;
      }
    }
    EXPECT_EQ(d.fade_out_steps(), 0);
  }
}

}  // namespace
}  // namespace intro
