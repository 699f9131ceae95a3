// A snapshot as the colours it shows, and whole-number nearest-neighbour scaling.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/vga.hpp"
#include "platform/sim/sim_pc.hpp"

namespace intro::record {

using vga::kHeight;
using vga::kPaletteBytes;
using vga::kScreenBytes;
using vga::kWidth;

// Pixels per display pixel, across and down. --aspect makes them 5 x 6, the
// shape a mode 13h pixel has on a 4:3 monitor, so 320 x 200 becomes 1600 x 1200.
struct Scale {
  int x = 1;
  int y = 1;
  int width() const { return kWidth * x; }
  int height() const { return kHeight * y; }
};

using vga::Palette8;

// 320 x 200 x RGB, row 0 first.
void snapshot_rgb(const platform::sim::Snapshot& snapshot, std::vector<std::uint8_t>& rgb);

// `src` (320 x 200, `channels` bytes a pixel) scaled by `scale` into `dst`.
void scale_pixels(std::span<const std::uint8_t> src, int channels, Scale scale, std::vector<std::uint8_t>& dst);

}  // namespace intro::record
