// The VGA as every host shows it: mode 13h's geometry, the display's timing
// and the DAC's 6-bit colours as the 8-bit values a host's screen takes.
//
// Used by the simulated display, every player, the recorder, the kit, the
// benchmarks and the picture generator; none of them writes these again.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace intro::vga {

// Mode 13h: 320 x 200 pixels, one byte each, 256 colours.
inline constexpr int kWidth = 320;
inline constexpr int kHeight = 200;
inline constexpr std::size_t kScreenBytes = 64'000;
inline constexpr int kColours = 256;
inline constexpr std::size_t kPaletteBytes = 768;

static_assert(static_cast<std::size_t>(kWidth) * static_cast<std::size_t>(kHeight) == kScreenBytes);
static_assert(static_cast<std::size_t>(kColours) * 3 == kPaletteBytes);

// Mode 13h's timing: the 25.175 MHz dot clock, 800 clocks a line, 449 lines
// a refresh (400 shown, the rest blanking and retrace): 70.086 refreshes a
// second. Kept as integers so that hosts pace without rounding drift.
inline constexpr std::uint64_t kPixelClockHz = 25'175'000;
inline constexpr std::uint64_t kClocksPerLine = 800;
inline constexpr std::uint64_t kLinesPerRefresh = 449;
inline constexpr std::uint64_t kClocksPerRefresh = kClocksPerLine * kLinesPerRefresh;  // 359,200
inline constexpr double kRefreshHz = static_cast<double>(kPixelClockHz) / static_cast<double>(kClocksPerRefresh);

// A 6-bit DAC value (0 to 63) as 8 bits: the top bits repeated into the
// bottom ones, so that 0 stays 0 and 63 becomes 255. Bits above the sixth
// are ignored, as the DAC ignores them.
constexpr std::uint8_t dac_to_8bit(std::uint8_t v) {
  v = static_cast<std::uint8_t>(v & 0x3F);
  return static_cast<std::uint8_t>((v << 2) | (v >> 4));
}

// The whole DAC as 8-bit colours, in the DAC's own order: red, green and blue
// of colour 0, then of colour 1, and so on. The one palette conversion every
// player, the recorder and the kit take their colours from.
using Palette8 = std::array<std::uint8_t, kPaletteBytes>;
constexpr Palette8 palette_to_8bit(std::span<const std::uint8_t, kPaletteBytes> dac) {
  Palette8 out{};
  for (std::size_t i = 0; i < kPaletteBytes; ++i) out[i] = dac_to_8bit(dac[i]);
  return out;
}

}  // namespace intro::vga
