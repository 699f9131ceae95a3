// Letterboxing, the sharp-scaling intermediate and the DAC's colours.
#include "platform/picture/screen_layout.hpp"

#include <algorithm>

namespace intro::platform::picture {
namespace {

// The smallest whole multiple of `base` at least `size`, at least `base`,
// and within `limit` when one is given.
int whole_multiple(int size, int base, int limit) {
  int k = std::max(1, (size + base - 1) / base);
  if (limit > 0) k = std::max(1, std::min(k, limit / base));
  return k * base;
}

}  // namespace

ScreenLayout fit_screen(int output_width, int output_height, bool aspect, int max_texture) {
  const int across = aspect ? 4 : kScreenWidth;  // the picture's shape, across : down
  const int down = aspect ? 3 : kScreenHeight;
  ScreenLayout l;
  const int w = std::max(output_width, 1);
  const int h = std::max(output_height, 1);
  // 64-bit products: a 16k output times 320 still fits.
  if (static_cast<long long>(w) * down >= static_cast<long long>(h) * across) {
    l.height = h;
    l.width = static_cast<int>((static_cast<long long>(h) * across + down / 2) / down);
  } else {
    l.width = w;
    l.height = static_cast<int>((static_cast<long long>(w) * down + across / 2) / across);
  }
  l.width = std::max(l.width, 1);
  l.height = std::max(l.height, 1);
  l.x = (w - l.width) / 2;
  l.y = (h - l.height) / 2;
  l.intermediate_width = whole_multiple(l.width, kScreenWidth, max_texture);
  l.intermediate_height = whole_multiple(l.height, kScreenHeight, max_texture);
  return l;
}

WindowSize window_size(int scale, bool aspect) {
  return {kScreenWidth * scale, (aspect ? 240 : kScreenHeight) * scale};
}

std::array<std::uint32_t, 256> dac_to_argb(std::span<const std::uint8_t, kPaletteBytes> dac) {
  const vga::Palette8 rgb = vga::palette_to_8bit(dac);
  std::array<std::uint32_t, 256> colours{};
  for (std::size_t i = 0; i < colours.size(); ++i) {
    colours[i] = 0xFF000000u | std::uint32_t{rgb[i * 3]} << 16 | std::uint32_t{rgb[i * 3 + 1]} << 8 | rgb[i * 3 + 2];
  }
  return colours;
}

void screen_to_argb(std::span<const std::uint8_t, kScreenBytes> screen, const std::array<std::uint32_t, 256>& colours,
                    std::span<std::uint32_t, kScreenBytes> out) {
  std::transform(screen.begin(), screen.end(), out.begin(), [&](std::uint8_t index) { return colours[index]; });
}

}  // namespace intro::platform::picture
