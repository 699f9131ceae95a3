// move_scrollers: the vertical bounce between top_min and top_max.
#include <gtest/gtest.h>

#include <vector>

#include "frame/frame.hpp"
#include "support.hpp"

namespace intro {
namespace {

// Runs move_scrollers frame by frame and compares the tops of scroller 1 with sequences worked out
// by hand. Bounce writes the motion fields through a copy of m.data that refers to the same block,
// and run collects top(1) after each frame. A test sets start to the initial top before calling
// run, since the first frame has no earlier top to be checked against. The last test keeps the
// built limits and steps and checks periods and extremes instead.
struct Bounce {
  testing::Machine m;
  Bounce(std::uint16_t top, std::uint16_t min, std::uint16_t max, std::uint16_t step, std::uint8_t direction) {
    IntroData d = m.data;
    d.top(1) = top;
    d.top_min(1) = min;
    d.top_max(1) = max;
    d.vertical_step(1) = step;
    d.direction(1) = direction;
  }
  // The tops after each of `frames` frames.
  std::vector<std::uint16_t> run(int frames) {
    std::vector<std::uint16_t> tops;
    for (int i = 0; i < frames; ++i) {
      move_scrollers(m.intro);
      // previous_top must hold the top from before this frame's move, so both are equal after a
      // frame that only turns.
      EXPECT_EQ(static_cast<std::uint16_t>(m.data.previous_top(1)), i == 0 ? first_top() : tops.back());
      tops.push_back(m.data.top(1));
    }
    return tops;
  }
  std::uint16_t first_top() const { return start; }
  std::uint16_t start = 0;
};

TEST(MoveScrollersTest, TurnsAtTheLimitsHoldingEachEndForTwoFrames) {
  Bounce b(2560, 2560, 20800, 640, 'D');
  b.start = 2560;
  // 2560 + 28 * 640 = 20480, and one more step would give 21120, past 20800, so that frame turns
  // instead. Two cycles are run so that the second can be compared with the first.
  const std::vector<std::uint16_t> tops = b.run(58 * 2);
  EXPECT_EQ(tops[27], 20480);       // 28 moves down
  EXPECT_EQ(tops[28], 20480);       // the turn frame
  EXPECT_EQ(tops[56], 2560);        // 28 moves up
  EXPECT_EQ(tops[57], 2560);        // the turn frame
  EXPECT_EQ(tops[58], 3200);        // and down again: a cycle of 58 frames
  for (std::size_t i = 0; i < 58; ++i) EXPECT_EQ(tops[i], tops[i + 58]);
  for (const std::uint16_t t : tops) EXPECT_NE(t, 20800) << "row 65 is never reached";
}

TEST(MoveScrollersTest, DirectionAndStepEdgeCases) {
  struct Case {
    const char* name;
    std::uint16_t top, min, max, step;
    std::uint8_t direction;
    std::vector<std::uint16_t> tops;
    std::uint8_t final_direction;
  };
  // A step that would pass a limit is replaced by a turn. With limits 3200 and 3500 and step 320,
  // D would reach 3520, so the top stays and the direction becomes U; the next frame would reach
  // 2880 and turns back to D.
  const std::vector<Case> cases = {
      {"step 0 stands and keeps the direction", 3200, 1600, 6400, 0, 'U', {3200, 3200, 3200}, 'U'},
      {"S stands whatever the step", 3200, 1600, 6400, 1600, 'S', {3200, 3200}, 'S'},
      {"U at top_min turns without moving", 2560, 2560, 20800, 320, 'U', {2560, 2880}, 'D'},
      {"landing exactly on top_max keeps D", 5760, 1600, 6400, 640, 'D', {6400, 6400, 5760}, 'U'},
      {"a range smaller than the step turns every frame", 3200, 3200, 3500, 320, 'D', {3200, 3200, 3200}, 'U'},
      {"top_min above top_max: stays at the start", 6400, 6400, 3200, 320, 'D', {6400, 6400, 6400, 6400}, 'D'},
      {"lower-case s moves down", 3200, 1600, 6400, 320, 's', {3520}, 's'},
      {"lower-case u moves down", 3200, 1600, 6400, 320, 'u', {3520}, 'u'},
      {"any other byte moves down and turns to U", 6080, 1600, 6400, 320, 0xE7, {6400, 6400}, 'U'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bounce b(c.top, c.min, c.max, c.step, c.direction);
    b.start = c.top;
    EXPECT_EQ(b.run(static_cast<int>(c.tops.size())), c.tops);
    EXPECT_EQ(b.m.data.direction(1), c.final_direction);
  }
}

TEST(MoveScrollersTest, TheBuiltSettingsBounceInCyclesOf58And144Frames) {
  testing::Machine m;
  IntroData d = m.data;
  d.top(1) = d.top_min(1);
  d.top(2) = d.top_min(2);
  std::vector<std::uint16_t> one, two;
  for (int i = 0; i < 144 * 2; ++i) {
    move_scrollers(m.intro);
    one.push_back(d.top(1));
    two.push_back(d.top(2));
  }
  for (std::size_t i = 0; i + 58 < one.size(); ++i) ASSERT_EQ(one[i], one[i + 58]);
  for (std::size_t i = 0; i + 144 < two.size(); ++i) ASSERT_EQ(two[i], two[i + 144]);
  EXPECT_EQ(*std::max_element(one.begin(), one.end()), 64 * 320);
  // Rows 104 to 175 are 71 moves of one row each way; with one held frame at each end that makes 2
  // * (71 + 1) = 144 frames.
  EXPECT_EQ(*std::max_element(two.begin(), two.end()), 175 * 320);
  EXPECT_EQ(*std::min_element(two.begin(), two.end()), 104 * 320);
}

}  // namespace
}  // namespace intro
