// When each refresh of the simulated display is due on a host's wall clock.
//
// PLATFORM: any real-time host (window, terminal, browser) with a steady
//   clock read in nanoseconds.
// LIMITATIONS: says when, never sleeps; a host's sleep may overshoot.
// DEPENDENCIES: none.
//
// Refresh n is due at start + n x 359,200 / 25,175,000 s, computed from n in
// exact integers each time, so the pace never drifts however long the show.
#pragma once

#include <cstdint>

#include "base/nanos.hpp"
#include "core/vga.hpp"

namespace intro::platform::realtime {

using base::Nanos;

class Pacer {
 public:
  explicit Pacer(Nanos start) : start_(start) {}

  // The moment refresh `refresh` is due. Exact: 359,200 / 25,175,000 s is
  // 14,368,000,000 / 1,007 ns, and the product stays inside 63 bits for
  // over three years of refreshes.
  Nanos due(std::uint64_t refresh) const {
    const std::uint64_t n = refresh - base_;
    const std::uint64_t whole = n / kPerDenominator;
    const std::uint64_t rest = n % kPerDenominator;
    return start_ + static_cast<Nanos>(whole * kNumerator + rest * kNumerator / kPerDenominator);
  }

  // True while `refresh` is worth showing at `now`: its successor is not yet
  // due. A host that fell behind drops snapshots instead of showing a burst.
  bool still_current(std::uint64_t refresh, Nanos now) const { return now < due(refresh + 1); }

  // From here on `refresh` is due at `now`: after the host was away (a hidden
  // tab, a stopped process) the show goes on from where it was instead of
  // racing to catch up.
  void rebase(std::uint64_t refresh, Nanos now) {
    base_ = refresh;
    start_ = now;
  }

 private:
  // ns per refresh = kNumerator / kPerDenominator, reduced.
  static constexpr std::uint64_t kNumerator = 14'368'000'000;
  static constexpr std::uint64_t kPerDenominator = 1'007;
  static_assert(kNumerator * vga::kPixelClockHz == vga::kClocksPerRefresh * 1'000'000'000ULL * kPerDenominator);

  Nanos start_ = 0;
  std::uint64_t base_ = 0;
};

}  // namespace intro::platform::realtime
