// PLATFORM: any host that shows the 320 x 200 screen in a window of its own size.
// LIMITATIONS: none; plain arithmetic shared by the window player and its tests.
// DEPENDENCIES: none beyond the C++ standard library.
//
// Where the VGA picture goes in a window, and how it gets there sharply. A VGA
// monitor showed mode 13h's 320 x 200 pixels on a 4:3 tube, so every pixel was
// 1.2 times as tall as wide; with `aspect` off the pixels are square. The
// picture is letterboxed: as large as fits, centred, black around it.
//
// Sharp scaling: the 320 x 200 screen is first enlarged by whole numbers with
// nearest-neighbour sampling to the smallest multiple at least as large as the
// picture's place (the intermediate), then brought to its exact size with
// linear filtering. Only the last step, by a factor between 1/2 and 1,
// blends, and then only the one output row or column where two source pixels
// meet; pixels keep their own colour everywhere else.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/intro_data.hpp"
#include "core/vga.hpp"

namespace intro::platform::picture {

inline constexpr int kScreenWidth = vga::kWidth;
inline constexpr int kScreenHeight = vga::kHeight;

struct ScreenLayout {
  int x = 0, y = 0, width = 0, height = 0;  // the picture's place in the output
  int intermediate_width = kScreenWidth, intermediate_height = kScreenHeight;
};

// The picture's place in an output of `output_width` x `output_height` pixels,
// and the intermediate size, no side larger than `max_texture` (0: no limit).
ScreenLayout fit_screen(int output_width, int output_height, bool aspect, int max_texture = 0);

// The window's size for a scale factor: 320 x 240 (4:3) or 320 x 200 times it.
struct WindowSize {
  int width = 0, height = 0;
};
WindowSize window_size(int scale, bool aspect);

// The DAC as 0xAARRGGBB colours, one per palette index (alpha opaque).
std::array<std::uint32_t, 256> dac_to_argb(std::span<const std::uint8_t, kPaletteBytes> dac);

// Screen memory through the colours into 0xAARRGGBB pixels, row 0 first.
void screen_to_argb(std::span<const std::uint8_t, kScreenBytes> screen, const std::array<std::uint32_t, 256>& colours,
                    std::span<std::uint32_t, kScreenBytes> out);

}  // namespace intro::platform::picture
