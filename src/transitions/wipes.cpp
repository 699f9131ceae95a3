// wipe_in and wipe_out: 25 bands of 8 rows, three passes, one band step per retrace.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "transitions/transitions.hpp"

namespace intro {
namespace {

struct WipePass {
  std::size_t first_row = 0;  // within the band
  std::size_t rows = 0;
};

// Pass 3 starts at row 6 again, which pass 2 already wrote; the rows of a
// band are first 0-3, then 4-6, then 6-7.
constexpr std::array<WipePass, 3> kPasses{{{0, 4}, {4, 3}, {6, 2}}};
constexpr std::size_t kBands = 25;
constexpr std::size_t kBandHeight = 8;

template <typename BandStep>
void wipe(Intro& intro, BandStep band_step) {
  for (const WipePass& pass : kPasses) {
    for (std::size_t band = 0; band < kBands; ++band) {
      intro.pc.wait_retrace_start();
      const std::size_t at = (band * kBandHeight + pass.first_row) * kScreenWidth;
      band_step(at, pass.rows * kScreenWidth);
    }
  }
}

}  // namespace

void wipe_in(Intro& intro) {
  const std::uint8_t* picture = intro.data.picture().data();
  wipe(intro, [&](std::size_t at, std::size_t bytes) {
    std::memcpy(intro.pc.screen().data() + at, picture + at, bytes);
  });
}

void wipe_out(Intro& intro) {
  wipe(intro, [&](std::size_t at, std::size_t bytes) { std::memset(intro.pc.screen().data() + at, 0, bytes); });
}

}  // namespace intro
