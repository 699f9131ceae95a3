// A snapshot as the colours it shows, at the size of a recording's frames.
//
// A recording is shown as the window shows the intro: 4:3, each mode 13h
// pixel 1.2 times as tall as wide, sharply scaled (platform/sdl's
// screen_layout.hpp: whole-number enlargement, then at most one blended row or
// column where two pixels meet). Formats that hold 256 colours (GIF) cannot
// blend; they repeat whole rows and columns of the nearest pixel instead.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/vga.hpp"
#include "platform/picture/sharp_picture.hpp"
#include "platform/sim/sim_pc.hpp"

namespace intro::record {

using vga::kHeight;
using vga::kPaletteBytes;
using vga::kScreenBytes;
using vga::kWidth;

// The size of a recording's frames in pixels: 4:3 (the monitor's picture),
// or 320 x 200 times a whole number with square pixels.
struct FrameSize {
  int width = kWidth;
  int height = kHeight;
  bool operator==(const FrameSize&) const = default;
};

using vga::Palette8;

// The frames of a run as 0xFFRRGGBB pixels, row 0 first, each row `width`
// words: the window's sharp picture at the frame size. Only the rows whose
// colours changed are made again.
class SharpFrames {
 public:
  explicit SharpFrames(FrameSize size);
  // Takes a snapshot; false when it shows exactly what the one before showed.
  bool update(const platform::sim::Snapshot& snapshot);
  std::span<const std::uint32_t> pixels() const { return pixels_; }

 private:
  FrameSize size_;
  platform::picture::SharpPicture picture_;
  std::vector<std::uint32_t> pixels_;
};

// For each of `source` pixels along one side, the first of the output pixels
// that show it when `output` pixels (at least `source`) show them by nearest
// neighbour; a last entry holds `output`. Output pixel o shows source pixel
// floor((o + 1/2) x source / output), the one the window's picture weighs most.
std::vector<int> nearest_spans(int source, int output);

}  // namespace intro::record
