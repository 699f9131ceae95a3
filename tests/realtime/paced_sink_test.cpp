// The one pacer and paced sink of every real-time player: when refreshes are due, what is shown, skipped, typed and stopped.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <vector>

#include "data/builtin_block.hpp"
#include "platform/realtime/interval_stats.hpp"
#include "platform/realtime/paced_sink.hpp"
#include "platform/realtime/pacer.hpp"
#include "platform/sim/headless.hpp"
#include "platform/sim/trace.hpp"

namespace intro::platform::realtime {
namespace {

constexpr Nanos kStart = 3'600'000'000'000;  // an hour into the host's clock
constexpr Nanos kPeriod = 14'268'123;        // one refresh, rounded down
constexpr Nanos kAway = 60'000'000'000;      // a minute

TEST(PacerTest, RefreshesFallDueOnTheDisplayTimelineToTheNanosecond) {
  const Pacer pacer(kStart);
  struct Case {
    std::uint64_t refresh;
    Nanos since_start;
  };
  // n x 359,200 / 25,175,000 s, rounded down to whole nanoseconds.
  const Case cases[] = {
      {0, 0},
      {1, 14'268'123},
      {70, 998'768'619},
      {1'007, 14'368'000'000},                 // the period's denominator: exact
      {25'175, 359'200'000'000},               // a whole number of seconds
      {25'175'000, 359'200'000'000'000},       // over four days in, still exact
      {0xFFFFFFFFull, 61'281'122'238'887'785},  // a 32-bit refresh number's last value does not overflow
  };
  for (const Case& c : cases) EXPECT_EQ(pacer.due(c.refresh) - kStart, c.since_start) << c.refresh;
}

TEST(PacerTest, ARefreshIsCurrentUntilItsSuccessorIsDue) {
  const Pacer pacer(kStart);
  for (const std::uint64_t refresh : {1ULL, 67ULL, 100'000ULL}) {
    EXPECT_TRUE(pacer.still_current(refresh, kStart)) << "early: held, then shown; refresh " << refresh;
    EXPECT_TRUE(pacer.still_current(refresh, pacer.due(refresh))) << refresh;
    EXPECT_TRUE(pacer.still_current(refresh, pacer.due(refresh + 1) - 1)) << refresh;
    EXPECT_FALSE(pacer.still_current(refresh, pacer.due(refresh + 1))) << refresh;
    EXPECT_FALSE(pacer.still_current(refresh, pacer.due(refresh) + 2'000'000'000)) << refresh;
  }
}

TEST(PacerTest, ARebaseGoesOnFromTheGivenRefreshAtTheGivenTime) {
  Pacer pacer(kStart);
  const Nanos back = kStart + 60'000'000'000;  // a minute away
  pacer.rebase(500, back);
  EXPECT_EQ(pacer.due(500), back);
  EXPECT_EQ(pacer.due(501), back + kPeriod);
  EXPECT_EQ(pacer.due(500 + 25'175), back + 359'200'000'000);
}

TEST(IntervalStatsTest, MeanAndSpreadOfPresentIntervals) {
  IntervalStats stats;
  for (const int ms : {0, 10, 30, 40, 60}) stats.add(kStart + Nanos{ms} * 1'000'000);  // 10, 20, 10, 20
  EXPECT_EQ(stats.intervals(), 4u);
  EXPECT_DOUBLE_EQ(stats.mean_ms(), 15.0);
  EXPECT_NEAR(stats.spread_ms(), 5.7735, 1e-4);
  EXPECT_DOUBLE_EQ(stats.min_ms(), 10.0);
  EXPECT_DOUBLE_EQ(stats.max_ms(), 20.0);
  EXPECT_NE(stats.report(3).find("3 snapshots skipped"), std::string::npos) << stats.report(3);
}

// A host on a clock of its own: sleeping moves the clock, presenting costs
// `present_cost`, and the script says at which refresh a key is typed, the
// host asks to stop, or presenting fails.
class ScriptedSink final : public PacedSink {
 public:
  explicit ScriptedSink(sim::SimPc& pc) : PacedSink(pc) {}

  Nanos clock = kStart;
  Nanos present_cost = 0;
  std::optional<std::uint32_t> key_at;
  std::optional<std::uint32_t> stop_at;
  std::optional<std::uint32_t> fail_at;
  std::optional<std::uint32_t> away_at;  // the host is away for a minute after this refresh, then rebases
  std::vector<Nanos> sleeps;             // every sleep_until asked for, in order
  std::vector<std::uint32_t> shown;
  std::vector<bool> shown_late;
  sim::TraceDigest digest;  // of what was shown
  int stops = 0;
  std::uint32_t polls_after_stop = 0;
  std::optional<Pacer> timeline;

 private:
  Nanos now() override { return clock; }
  void sleep_until(Nanos when) override {
    sleeps.push_back(when);
    clock = std::max(clock, when);
  }
  void present(const sim::Snapshot& s) override {
    if (fail_at && s.refresh >= *fail_at) throw std::runtime_error("the screen went away");
    // Late: shown when its successor was due, on the timeline of the first.
    if (!timeline) {
      timeline.emplace(clock);
      timeline->rebase(s.refresh, clock);
    }
    shown_late.push_back(!timeline->still_current(s.refresh, clock));
    shown.push_back(s.refresh);
    digest.on_snapshot(s);
    clock += present_cost;
  }
  Stop poll(std::vector<std::uint16_t>& keys) override {
    if (stops > 0) ++polls_after_stop;
    const std::uint32_t refresh = pc().refresh();
    if (key_at && refresh == *key_at) keys.push_back(0x1E61);  // 'a'
    if (stop_at && refresh == *stop_at) return Stop::closed;
    if (away_at && refresh == *away_at) {
      clock += kAway;
      rebase(refresh + 1);
    }
    return Stop::none;
  }
  void on_stop(Stop) override { ++stops; }
};

class PacedSinkTest : public ::testing::Test {
 protected:
  // The built-in intro with `sink` watching.
  sim::HeadlessResult play() {
    pc.add_sink(&sink);
    return sim::run_headless(data::builtin(), pc);
  }
  // The headless run with a key at `key_at`, nobody pacing it.
  static sim::TraceDigest headless(std::uint32_t key_at) {
    sim::TraceDigest digest;
    sim::run_headless(data::builtin(), key_at, {&digest});
    return digest;
  }

  sim::SimPc pc;
  ScriptedSink sink{pc};
};

TEST_F(PacedSinkTest, AHostThatKeepsUpShowsEveryRefreshOfTheHeadlessTimeline) {
  sink.key_at = 400;
  const sim::HeadlessResult result = play();

  const sim::TraceDigest headless = PacedSinkTest::headless(400);
  EXPECT_EQ(sink.digest.value(), headless.value());
  EXPECT_EQ(sink.digest.records(), headless.records());
  EXPECT_EQ(sink.skipped(), 0u);
  EXPECT_EQ(sink.stop(), Stop::none);
  EXPECT_EQ(result.exit_code, 0);
  // The clock ran with the timeline: the last refresh was shown when due.
  Pacer timeline(kStart);
  timeline.rebase(sink.shown.front(), kStart);
  EXPECT_EQ(sink.clock, timeline.due(sink.shown.back()));
}

TEST_F(PacedSinkTest, AHostThatFallsBehindSkipsLateRefreshesAndShowsNoneLate) {
  sink.key_at = 300;
  sink.present_cost = kPeriod * 3 / 2;  // each picture takes a refresh and a half
  play();

  const sim::TraceDigest headless = PacedSinkTest::headless(300);
  ASSERT_FALSE(sink.shown.empty());
  EXPECT_EQ(sink.presented() + sink.skipped(), headless.records());
  EXPECT_GT(sink.skipped(), headless.records() / 4);
  EXPECT_LT(sink.skipped(), headless.records() * 3 / 4);
  for (std::size_t i = 0; i < sink.shown.size(); ++i) EXPECT_FALSE(sink.shown_late[i]) << sink.shown[i];
}

// introkit watch --from N: the run goes unseen at full speed up to N, then
// the show starts there on the wall clock, and from there on it is the
// headless run's.
TEST_F(PacedSinkTest, AShowFromARefreshGoesUnseenUpToItAndIsPacedFromThere) {
  sink.key_at = 400;
  sink.start_at(250);
  play();

  ASSERT_FALSE(sink.shown.empty());
  EXPECT_EQ(sink.shown.front(), 250u);
  EXPECT_EQ(sink.skipped(), 0u);
  sim::SimPc reference;
  reference.press_key_at(400);
  struct FromRefresh final : sim::SnapshotSink {
    sim::TraceDigest digest;
    void on_snapshot(const sim::Snapshot& s) override {
      if (s.refresh >= 250) digest.on_snapshot(s);
    }
  } tail;
  reference.add_sink(&tail);
  sim::run_headless(data::builtin(), reference);
  EXPECT_EQ(sink.digest.value(), tail.digest.value());
  // Nothing waited before refresh 250: the clock moved only for the shown ones.
  Pacer timeline(kStart);
  timeline.rebase(250, kStart);
  EXPECT_EQ(sink.clock, timeline.due(sink.shown.back()));
}

TEST_F(PacedSinkTest, AStopEndsTheShowThroughTheTimelineAndShowsNothingMore) {
  sink.stop_at = 200;
  const sim::HeadlessResult result = play();

  EXPECT_EQ(sink.stop(), Stop::closed);
  EXPECT_EQ(sink.stops, 1);
  EXPECT_EQ(sink.polls_after_stop, 0u);
  EXPECT_EQ(sink.shown.back(), 200u);
  // The engine ran its exit to the end, as after a key at 200, and returned.
  const sim::HeadlessResult keyed = sim::run_headless(data::builtin(), 200);
  EXPECT_EQ(result.end_refresh, keyed.end_refresh);
  EXPECT_EQ(result.console, keyed.console);
  EXPECT_EQ(result.exit_code, keyed.exit_code);
}

TEST_F(PacedSinkTest, AFailingHostStopsTheShowWithItsMessageInsteadOfThrowingThroughTheEngine) {
  sink.fail_at = 50;
  const sim::HeadlessResult result = play();

  EXPECT_EQ(sink.stop(), Stop::failed);
  EXPECT_EQ(sink.failure(), "the screen went away");
  EXPECT_EQ(sink.stops, 1);
  EXPECT_EQ(sink.shown.back(), 49u);
  EXPECT_EQ(result.end_refresh, sim::run_headless(data::builtin(), 50).end_refresh);
}

TEST_F(PacedSinkTest, TheLastRefreshIsHeldUntilItsSuccessorWouldBeDue) {
  sink.key_at = 100;
  play();
  ASSERT_EQ(sink.stop(), Stop::none);
  const Nanos last_shown = sink.clock;
  sink.hold_last_refresh();
  // One period later: 14,268,123 or 14,268,124 ns, as the refresh falls.
  const Nanos held = sink.sleeps.back() - last_shown;
  EXPECT_TRUE(held == kPeriod || held == kPeriod + 1) << held;
  EXPECT_EQ(sink.clock, sink.sleeps.back());
}

TEST_F(PacedSinkTest, AStoppedShowHoldsNothing) {
  sink.stop_at = 50;
  play();
  const std::size_t sleeps = sink.sleeps.size();
  sink.hold_last_refresh();
  EXPECT_EQ(sink.sleeps.size(), sleeps);
}

TEST_F(PacedSinkTest, AHostBackFromAwayShowsTheNextRefreshAtOnceAndSkipsNone) {
  sink.key_at = 300;
  sink.away_at = 100;
  play();
  EXPECT_EQ(sink.skipped(), 0u);
  // Refresh 101 is due the moment the host is back, and shown then.
  const auto at = std::find(sink.shown.begin(), sink.shown.end(), 101u);
  ASSERT_NE(at, sink.shown.end());
  const std::size_t i = static_cast<std::size_t>(at - sink.shown.begin());
  EXPECT_EQ(sink.sleeps[i] - sink.sleeps[i - 1], kAway);
}

}  // namespace
}  // namespace intro::platform::realtime
