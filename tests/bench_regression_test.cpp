// The trace of every benchmarked block, refresh for refresh, as a digest:
// the frame loop is tuned for speed and must keep showing the same bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>

#include "platform/sim/headless.hpp"
#include "platform/sim/trace.hpp"
#include "regression_blocks.hpp"

namespace intro {
namespace {

struct TraceCase {
  const char* name;
  std::function<std::unique_ptr<kit::Block>()> make;
  std::uint32_t key_at;
  std::uint64_t digest;
  std::uint64_t records;
};

void PrintTo(const TraceCase& c, std::ostream* os) { *os << c.name << ", key at " << c.key_at; }

class TraceRegression : public ::testing::TestWithParam<TraceCase> {};

TEST_P(TraceRegression, PlaysTheSameTraceAsBeforeTheFrameLoopWasTuned) {
  const TraceCase& c = GetParam();
  const auto block = c.make();
  platform::sim::TraceDigest digest;
  const auto result = platform::sim::run_headless(*block, c.key_at, {&digest});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(digest.records(), c.records);
  EXPECT_EQ(digest.value(), c.digest) << std::hex << "digest 0x" << digest.value();
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, TraceRegression,
    ::testing::Values(
        TraceCase{"two_scrollers_at_speed_8", [] { return regression::two_scrollers(3); }, 500, 0x8e13124389c7fc43, 564},
        TraceCase{"wipes", regression::wipes, 400, 0x5e0d237a98d510f9, 475},
        TraceCase{"codes_and_speed_0", regression::codes, 700, 0xbe6d0d4a2ad96b4a, 720},
        TraceCase{"out_of_limits", regression::out_of_limits, 400, 0xbc8184717c196772, 464}),
    [](const ::testing::TestParamInfo<TraceCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace intro
