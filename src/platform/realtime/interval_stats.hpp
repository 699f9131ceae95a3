// Mean and spread of the intervals between presented refreshes (--pacing-report).
//
// PLATFORM: any real-time host.
// LIMITATIONS: measures, never enforces; figures in milliseconds as doubles.
// DEPENDENCIES: none beyond the C++ standard library.
#pragma once

#include <cstdint>
#include <string>

#include "platform/realtime/pacer.hpp"

namespace intro::platform::realtime {

class IntervalStats {
 public:
  // A refresh was presented at `when` on the host's clock.
  void add(Nanos when);
  std::uint64_t intervals() const { return count_; }
  double mean_ms() const { return mean_; }
  double spread_ms() const;  // standard deviation
  double min_ms() const { return count_ ? min_ : 0.0; }
  double max_ms() const { return max_; }
  // One line for stderr, with the number of snapshots skipped as late.
  std::string report(std::uint64_t skipped) const;

 private:
  bool have_last_ = false;
  Nanos last_ = 0;
  std::uint64_t count_ = 0;
  double mean_ = 0.0;
  double m2_ = 0.0;  // Welford's running sum of squared deviations
  double min_ = 0.0;
  double max_ = 0.0;
};

}  // namespace intro::platform::realtime
