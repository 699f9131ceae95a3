// The band wipes' pass table: 25 bands of 8 rows, three passes, one band step
// a retrace.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace intro::wipe {

struct Pass {
  std::size_t first_row = 0;  // within the band
  std::size_t rows = 0;
};

// Pass 3 starts at row 6 again, which pass 2 already wrote; the rows of a
// band are first 0-3, then 4-6, then 6-7.
inline constexpr std::array<Pass, 3> kPasses{{{0, 4}, {4, 3}, {6, 2}}};
inline constexpr std::size_t kBands = 25;
inline constexpr std::size_t kBandHeight = 8;
// Band steps in a wipe, each after its own retrace start.
inline constexpr std::uint32_t kSteps = static_cast<std::uint32_t>(kPasses.size() * kBands);

}  // namespace intro::wipe
