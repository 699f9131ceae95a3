// The wall-clock pace of the terminal player: when each refresh is due, and when it is too late to draw.
//
// PLATFORM: any host with a steady clock.
// LIMITATIONS: the pace is only as even as the host's sleep; a refresh is
//   never shown early, and one whose successor is already due is skipped.
// DEPENDENCIES: the C++ standard library only.
//
// Refresh n is due at start + n / 70.086 s, computed from n each time rather
// than added up, so that the pace does not drift however long the show runs.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/sim/sim_pc.hpp"

namespace intro::platform::terminal {

class Pacer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Pacer(Clock::time_point start) : start_(start) {}

  Clock::time_point due(std::uint64_t refresh) const {
    const std::chrono::duration<double> since_start(static_cast<double>(refresh) / sim::kRefreshHz);
    return start_ + std::chrono::duration_cast<Clock::duration>(since_start);
  }

  // True while refresh `refresh` is still worth drawing at `now`: its
  // successor is not yet due. A late one is drawn at once; one more than a
  // refresh late is skipped, so output that falls behind catches up instead
  // of queueing old pictures.
  bool in_time(std::uint64_t refresh, Clock::time_point now) const { return now < due(refresh + 1); }

 private:
  Clock::time_point start_;
};

}  // namespace intro::platform::terminal
