// PLATFORM: any real-time host of the simulated display (wall clock, steady).
// LIMITATIONS: a host's sleep can overshoot by its timer slack (typically
//   well under a millisecond on Linux); intervals are measured, not enforced.
// DEPENDENCIES: none beyond the C++ standard library.
//
// When each refresh of the timeline is due on the wall clock, whether a
// snapshot is still worth presenting, and the spread of present intervals
// for --pacing-report.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace intro::platform::sdl {

using PaceClock = std::chrono::steady_clock;

// Refresh n is due at start + n / 70.086 s, computed from n each time so
// that rounding never accumulates.
class Pacer {
 public:
  explicit Pacer(PaceClock::time_point start) : start_(start) {}
  PaceClock::time_point due(std::uint32_t refresh) const;
  // False once the next refresh is due too: a snapshot that late is not
  // presented, so a host that fell behind catches up by dropping snapshots
  // instead of showing a burst of them.
  bool still_current(std::uint32_t refresh, PaceClock::time_point now) const { return now < due(refresh + 1); }

 private:
  PaceClock::time_point start_;
};

// Mean and spread of the intervals between successive presents.
class IntervalStats {
 public:
  void add(PaceClock::time_point present);
  void skipped() { ++skipped_; }
  std::uint64_t intervals() const { return count_; }
  double mean_ms() const { return mean_; }
  double spread_ms() const;  // standard deviation
  double min_ms() const { return count_ ? min_ : 0.0; }
  double max_ms() const { return max_; }
  std::uint64_t skipped_count() const { return skipped_; }
  // One line for stderr.
  std::string report() const;

 private:
  bool have_last_ = false;
  PaceClock::time_point last_{};
  std::uint64_t count_ = 0;
  double mean_ = 0.0;
  double m2_ = 0.0;  // Welford's running sum of squared deviations
  double min_ = 0.0;
  double max_ = 0.0;
  std::uint64_t skipped_ = 0;
};

}  // namespace intro::platform::sdl
