// Colour expansion and scaling shared by the encoders.
#include "record/frame_image.hpp"

#include <algorithm>

namespace intro::record {

void snapshot_rgb(const platform::sim::Snapshot& snapshot, std::vector<std::uint8_t>& rgb) {
  const Palette8 palette = vga::palette_to_8bit(snapshot.dac);
  rgb.resize(kScreenBytes * 3);
  std::uint8_t* out = rgb.data();
  for (const std::uint8_t index : snapshot.screen) {
    const std::uint8_t* colour = &palette[index * 3u];
    *out++ = colour[0];
    *out++ = colour[1];
    *out++ = colour[2];
  }
}

void scale_pixels(std::span<const std::uint8_t> src, int channels, Scale scale, std::vector<std::uint8_t>& dst) {
  const std::size_t px = static_cast<std::size_t>(channels);
  const std::size_t row_bytes = static_cast<std::size_t>(scale.width()) * px;
  dst.resize(row_bytes * static_cast<std::size_t>(scale.height()));
  std::uint8_t* out = dst.data();
  for (int y = 0; y < kHeight; ++y) {
    const std::uint8_t* in = src.data() + static_cast<std::size_t>(y) * kWidth * px;
    std::uint8_t* row = out;
    for (int x = 0; x < kWidth; ++x, in += px) {
      for (int r = 0; r < scale.x; ++r, out += px) std::copy(in, in + px, out);
    }
    for (int r = 1; r < scale.y; ++r, out += row_bytes) std::copy(row, row + row_bytes, out);
  }
}

}  // namespace intro::record
