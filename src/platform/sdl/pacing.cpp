// The wall-clock schedule of the display timeline and its measurement.
#include "platform/sdl/pacing.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/sim/sim_pc.hpp"

namespace intro::platform::sdl {

PaceClock::time_point Pacer::due(std::uint32_t refresh) const {
  // n * 359,200 / 25,175,000 s, in whole nanoseconds.
  const std::uint64_t clocks = std::uint64_t{refresh} * sim::kClocksPerRefresh;
  // Whole seconds are split off first because clocks times 1,000,000,000 can overflow 64 bits.
  // Refresh 71 is 25,503,200 clocks: 1 s and 328,200 left over, giving 1,013,036,742 ns, rounded
  // down.
  const std::uint64_t seconds = clocks / sim::kPixelClockHz;
  const std::uint64_t rest = clocks % sim::kPixelClockHz;
  const auto ns = static_cast<std::int64_t>(seconds * 1'000'000'000u + rest * 1'000'000'000u / sim::kPixelClockHz);
  return start_ + std::chrono::duration_cast<PaceClock::duration>(std::chrono::nanoseconds(ns));
}

void IntervalStats::add(PaceClock::time_point present) {
  // The first present only sets the starting point, so n presents make n - 1 intervals.
  if (have_last_) {
    const double ms = std::chrono::duration<double, std::milli>(present - last_).count();
    ++count_;
    const double delta = ms - mean_;
    mean_ += delta / static_cast<double>(count_);
    // Needs the old mean in delta and the updated mean here: 14 ms then 16 ms gives 2 * (16 - 15)
    // = 2.
    m2_ += delta * (ms - mean_);
    // The initial 0 would otherwise stay the minimum; max_ can start there since steady intervals
    // are never negative.
    min_ = count_ == 1 ? ms : std::min(min_, ms);
    max_ = std::max(max_, ms);
  }
  have_last_ = true;
  last_ = present;
}

// Divides by count - 1, so fewer than two intervals report 0.
double IntervalStats::spread_ms() const { return count_ > 1 ? std::sqrt(m2_ / static_cast<double>(count_ - 1)) : 0.0; }

std::string IntervalStats::report() const {
  char line[256];
  std::snprintf(line, sizeof line,
                "pacing: %llu present intervals, mean %.3f ms (one refresh is %.3f ms), spread %.3f ms, "
                "min %.3f ms, max %.3f ms; %llu snapshots skipped as late",
                static_cast<unsigned long long>(count_), mean_ms(), 1000.0 / sim::kRefreshHz, spread_ms(), min_ms(),
                max_ms(), static_cast<unsigned long long>(skipped_));
  return line;
}

}  // namespace intro::platform::sdl
