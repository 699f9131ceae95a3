// The window's picture made by the player: the 320 x 200 screen sharply
// scaled to the size it is shown at, redone only where the screen changed.
//
// PLATFORM: any host that shows the screen as 32-bit pixels of its own size.
// LIMITATIONS: none; plain arithmetic, no SDL.
// DEPENDENCIES: the C++ standard library.
//
// The picture is what the graphics card made before from the same two steps
// (see screen_layout.hpp): the screen enlarged by whole numbers with nearest
// neighbour to the intermediate size, then brought to the output size with
// linear filtering, each output pixel sampled at its centre from the two
// nearest intermediate pixels on each axis. Since both those pixels come from
// the same screen pixel except where two screen pixels meet, an output pixel
// is a blend of at most two screen pixels across and two down, and almost all
// are one screen pixel's colour exactly. Made on the CPU, the picture costs a
// gather per output pixel; a graphics stack without a GPU (Mesa's llvmpipe)
// spent several times that on the two scaling passes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/intro_data.hpp"

namespace intro::platform::sdl {

// Output rows [first, end); empty when first == end.
struct RowRange {
  int first = 0;
  int end = 0;
  bool empty() const { return first >= end; }
};

class SharpPicture {
 public:
  // The picture becomes `width` x `height` pixels, scaled through an
  // intermediate of `intermediate_width` x `intermediate_height` (whole
  // multiples of 320 and 200, at least the output's size). The next update
  // makes every row.
  void resize(int width, int height, int intermediate_width, int intermediate_height);
  int width() const { return width_; }
  int height() const { return height_; }

  // Takes a snapshot's screen and DAC; returns the output rows whose pixels
  // changed since the last update (all of them after resize).
  RowRange update(std::span<const std::uint8_t, kScreenBytes> screen,
                  std::span<const std::uint8_t, kPaletteBytes> dac);
  // The same rows as separate runs, top first, after the last update: the
  // two strips' bands change every refresh, the rows between them often not.
  const std::vector<RowRange>& changed_runs() const { return changed_runs_; }

  // Writes output rows `rows` as 0xFFRRGGBB pixels: row rows.first at `out`,
  // each next row `pitch_bytes` further on.
  void write_rows(RowRange rows, void* out, int pitch_bytes);

 private:
  // Where one output pixel samples: screen pixels `a` and `b`, `b` weighing
  // `weight` / 256 (0: `a` alone).
  struct Tap {
    std::uint16_t a = 0;
    std::uint16_t b = 0;
    std::uint16_t weight = 0;
  };
  static std::vector<Tap> taps(int output, int intermediate, int screen);
  void widen_row(int y, std::uint32_t* out) const;

  int width_ = 0;
  int height_ = 0;
  std::vector<Tap> across_;
  std::vector<std::size_t> blended_columns_;  // the output columns whose tap blends
  // Output columns left to right as runs that start from the same screen
  // pixel (blended ones too, then blended over): a fill per screen pixel.
  struct Run {
    std::uint16_t x = 0;
    std::uint16_t count = 0;
  };
  std::vector<Run> runs_;
  std::vector<Tap> down_;
  std::vector<RowRange> changed_runs_;
  std::array<std::vector<std::uint32_t>, 2> wide_;  // screen rows scaled across, even and odd
  std::array<std::uint8_t, kScreenBytes> screen_{};
  std::array<std::uint32_t, 256> colours_{};
  std::array<bool, intro::kScreenHeight> row_changed_{};
  bool have_screen_ = false;
};

}  // namespace intro::platform::sdl
