// Present intervals: Welford's running mean and variance.
#include "platform/realtime/interval_stats.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/vga.hpp"

namespace intro::platform::realtime {

void IntervalStats::add(Nanos when) {
  // The first call only sets the starting point, so n calls give n - 1 intervals.
  if (have_last_) {
    const double ms = static_cast<double>(when - last_) / 1e6;
    ++count_;
    const double delta = ms - mean_;
    mean_ += delta / static_cast<double>(count_);
    // One factor uses the mean before this interval, the other the mean after it: 10 ms then 20 ms
    // adds 10 x 5 = 50.
    m2_ += delta * (ms - mean_);
    // min_ starts at 0, so the first interval must replace it.
    min_ = count_ == 1 ? ms : std::min(min_, ms);
    max_ = std::max(max_, ms);
  }
  have_last_ = true;
  last_ = when;
}

// Dividing by count_ - 1 needs two intervals; fewer give 0.
double IntervalStats::spread_ms() const { return count_ > 1 ? std::sqrt(m2_ / static_cast<double>(count_ - 1)) : 0.0; }

std::string IntervalStats::report(std::uint64_t skipped) const {
  char line[256];
  std::snprintf(line, sizeof line,
                "pacing: %llu present intervals, mean %.3f ms (one refresh is %.3f ms), spread %.3f ms, "
                "min %.3f ms, max %.3f ms; %llu snapshots skipped as late",
                static_cast<unsigned long long>(count_), mean_ms(), 1000.0 / vga::kRefreshHz, spread_ms(), min_ms(),
                max_ms(), static_cast<unsigned long long>(skipped));
  return line;
}

}  // namespace intro::platform::realtime
