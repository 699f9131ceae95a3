// The terminal player's pace: refreshes due on the 70.086 Hz timeline, late ones drawn, very late ones skipped.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/terminal/pacing.hpp"

namespace intro::platform::terminal {
namespace {

using namespace std::chrono_literals;

const Pacer::Clock::time_point kStart{1h};

TEST(TerminalPacingTest, RefreshesFallDueOnTheDisplayTimelineWithoutDrift) {
  const Pacer pacer(kStart);
  struct Case {
    std::uint64_t refresh;
    std::chrono::nanoseconds since_start;
  };
  // n x 359,200 / 25,175,000 s, to the nanosecond.
  const Case cases[] = {
      {0, 0ns},
      {1, 14'268'123ns},
      {70, 998'768'619ns},
      {25'175, 359'200'000'000ns},            // a whole number of seconds
      {25'175'000, 359'200'000'000'000ns},    // over four days in, still exact
  };
  for (const Case& c : cases) {
    const auto off = pacer.due(c.refresh) - (kStart + c.since_start);
    EXPECT_LE(std::chrono::abs(off), 1us) << c.refresh;
  }
}

TEST(TerminalPacingTest, ARefreshIsDrawnUntilItsSuccessorIsDueThenSkipped) {
  const Pacer pacer(kStart);
  struct Case {
    const char* when;
    std::chrono::nanoseconds after_due;
    bool drawn;
  };
  const Case cases[] = {
      {"early: sleep, then draw", -10ms, true},
      {"on time", 0ns, true},
      {"a little late", 10ms, true},
      {"just before the next is due", 14'268'122ns, true},
      {"when the next is due", 14'268'124ns, false},
      {"far behind", 2s, false},
  };
  for (const std::uint64_t refresh : {1ULL, 67ULL, 100'000ULL}) {
    for (const Case& c : cases) {
      EXPECT_EQ(pacer.in_time(refresh, pacer.due(refresh) + c.after_due), c.drawn) << c.when << ", refresh " << refresh;
    }
  }
}

}  // namespace
}  // namespace intro::platform::terminal
