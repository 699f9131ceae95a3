// wipe_in and wipe_out: 25 bands of 8 rows, three passes, one band step per retrace.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "transitions/transitions.hpp"
#include "transitions/wipe_passes.hpp"

namespace intro {
namespace {

// Calls band_step 75 times, finishing a pass over the bands, top to bottom, before the next pass
// starts. It hands over a byte offset and a length of whole rows: band 1 in the pass {4, 3} starts
// at screen row 12 and covers three rows.
template <typename BandStep>
void wipe_bands(Intro& intro, BandStep band_step) {
  for (const wipe::Pass& pass : wipe::kPasses) {
    for (std::size_t band = 0; band < wipe::kBands; ++band) {
      // The wait comes before the write and happens once per step; exit_refreshes relies on this
      // when it returns kSteps for a wipe.
      intro.pc.wait_retrace_start();
      const std::size_t at = (band * wipe::kBandHeight + pass.first_row) * kScreenWidth;
      band_step(at, pass.rows * kScreenWidth);
    }
  }
}

}  // namespace

void wipe_in(Intro& intro) {
  const std::uint8_t* picture = intro.data.picture().data();
  wipe_bands(intro, [&](std::size_t at, std::size_t bytes) {
    std::memcpy(intro.pc.screen().data() + at, picture + at, bytes);
  });
}

void wipe_out(Intro& intro) {
  wipe_bands(intro, [&](std::size_t at, std::size_t bytes) { std::memset(intro.pc.screen().data() + at, 0, bytes); });
}

}  // namespace intro
