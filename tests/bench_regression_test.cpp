// The trace of every benchmarked block, refresh for refresh, as a digest:
// the frame loop is tuned for speed and must keep showing the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <set>

#include "core/block_limits.hpp"
#include "platform/sim/headless.hpp"
#include "scroller/step_scroller.hpp"
#include "platform/sim/trace.hpp"
#include "regression_blocks.hpp"

namespace intro {
namespace {

// Plays whole blocks through the headless platform and compares each trace with a stored record
// count and digest. A table row gives a block maker, a key time and the two expected numbers; the
// parameterised test builds the block, runs it with the digest as its only sink, then checks exit
// code, count and value. A separate test steps the scrollers of the codes block directly and
// collects the states they pass through, which shows what that block's digest covers.
struct TraceCase {
  const char* name;
  std::function<std::unique_ptr<kit::Block>()> make;
  std::uint32_t key_at;
  std::uint64_t digest;
  std::uint64_t records;
};

void PrintTo(const TraceCase& c, std::ostream* os) { *os << c.name << ", key at " << c.key_at; }

// The codes block keeps to the limits and makes every code act on both
// scrollers, so that its digest stands for all of them.
TEST(CodesBlockTest, KeepsToTheLimitsAndEveryCodeActs) {
  const auto block = regression::codes();
  IntroData d(*block);
  EXPECT_EQ(check_block(d, nullptr, 0), 0u);
  struct Seen {
    std::set<std::uint16_t> speed_index, vertical_step, font_offset;
    std::set<std::uint8_t> direction;
    bool operands_as_colours = false;
  };
  // std::equal below takes its length from row_colours, so this table needs at least as many
  // entries as that range.
  const std::uint8_t operands[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0, 0x10};
  Seen seen[2];
  for (const Scroller n : kScrollers) {
    // Both passes work on the same d, so the second scroller starts from the block as the first
    // one's 2,000 steps left it.
    ScrollerState s(d, n);
    Seen& got = seen[n.index()];
    for (int frame = 0; frame < 2'000; ++frame) {
      step_scroller(s);
      got.speed_index.insert(d.speed_index(n));
      got.vertical_step.insert(d.vertical_step(n));
      got.font_offset.insert(d.font_offset(n));
      got.direction.insert(d.direction(n));
      got.operands_as_colours |= std::equal(d.row_colours(n).begin(), d.row_colours(n).end(), operands);
    }
  }
  // Comparing whole sets fails on a missing value and on an unexpected one alike; the contains
  // check further down tolerates other offsets.
  EXPECT_EQ(seen[0].speed_index, (std::set<std::uint16_t>{0, 1, 2}));
  EXPECT_EQ(seen[0].vertical_step, (std::set<std::uint16_t>{640, 960, 1280}));
  EXPECT_EQ(seen[0].direction, (std::set<std::uint8_t>{'D', 'U', 'S'}));
  EXPECT_EQ(seen[0].font_offset, (std::set<std::uint16_t>{0x0000, 0x2000}));
  EXPECT_TRUE(seen[0].operands_as_colours);
  EXPECT_EQ(seen[1].speed_index, (std::set<std::uint16_t>{0, 1, 2, 3}));
  EXPECT_TRUE(seen[1].font_offset.contains(0x4000));
}

class TraceRegression : public ::testing::TestWithParam<TraceCase> {};

TEST_P(TraceRegression, PlaysTheSameTraceAsBeforeTheFrameLoopWasTuned) {
  const TraceCase& c = GetParam();
  const auto block = c.make();
  platform::sim::TraceDigest digest;
  const auto result = platform::sim::run_headless(*block, c.key_at, {&digest});
  EXPECT_EQ(result.exit_code, 0);
  // A differing count means the trace changed length, which the digest alone would not tell.
  EXPECT_EQ(digest.records(), c.records);
  EXPECT_EQ(digest.value(), c.digest) << std::hex << "digest 0x" << digest.value();
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, TraceRegression,
    ::testing::Values(
        TraceCase{"two_scrollers_at_speed_8", [] { return regression::two_scrollers(3); }, 500, 0x8e13124389c7fc43, 564},
        TraceCase{"wipes", regression::wipes, 400, 0x5e0d237a98d510f9, 475},
        TraceCase{"codes_and_speed_0", regression::codes, 700, 0x5308974902dd0c5b, 720},
        TraceCase{"out_of_limits", regression::out_of_limits, 400, 0xbc8184717c196772, 464}),
    [](const ::testing::TestParamInfo<TraceCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace intro
