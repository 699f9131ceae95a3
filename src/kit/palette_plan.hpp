// The palette plan: a picture quantised into the entries it is given, the
// [palette] ramps that fill other entries, and what each entry is used for.
//
// Used by introkit build. The quantiser is median cut refined by a few k-means
// passes, over the colours at the DAC's 6 bits per component, with optional
// Floyd-Steinberg dithering: small and deterministic, so the same picture
// always gives the same block.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/intro_data.hpp"
#include "kit/picture_load.hpp"

namespace intro::kit {

using Rgb = std::array<std::uint8_t, 3>;  // 8 bits a component

struct Quantised {
  std::vector<std::uint8_t> pixels;  // indices into colours
  std::vector<Rgb> colours;          // at most the number asked for; each component a 6-bit value's 8-bit form
};

// At most `max_colours` (1 to 256) colours for `image`. With no more distinct
// colours (at 6 bits) than that, every colour is kept exactly. With
// `black_first`, colour 0 is black whatever the image holds (pixels near
// black may take it), and the others are chosen around it.
Quantised quantise(const RgbImage& image, int max_colours, bool dither, bool black_first = false);

// `count` colours running through `stops` (at least one) at even steps.
std::vector<Rgb> ramp_colours(const std::vector<Rgb>& stops, int count);

// "#rrggbb" (or "rrggbb").
std::optional<Rgb> parse_hex_colour(std::string_view text);

// "A-B" or "A" with 0 <= A <= B <= 255.
std::optional<std::pair<int, int>> parse_entry_range(std::string_view text);

// What sets each palette entry and what the picture uses, for build's warnings.
struct PaletteUse {
  bool planned = false;                 // a [picture] or [palette] was given
  std::vector<std::pair<int, int>> ramps;  // the [palette] ramps' entries, first and last, in order
  std::array<bool, 256> picture{};      // entries the picture's pixels use
  std::array<bool, 256> set{};          // entries the picture's palette or a ramp sets
  std::array<bool, 256> cycle_planned{};  // entries [palette] cycle names
};

// "32-95, 100" for the entries where `pick` holds.
std::string entry_ranges(const std::array<bool, 256>& pick);

// row_colours = "auto": sixteen row colours for scroller `n` that stand out
// against the picture where its strip goes (its window, from top_min to
// top_max), glyph row by glyph row. A row's colour is judged by the distance
// from it that nine in ten of the picture's pixels under that row exceed.
// With [palette] ramps, the ramp that stands out most, spread over the 16
// rows in order; without, the one palette entry that does, for every row.
// Entries that rotate are never chosen.
std::array<std::uint8_t, 16> auto_row_colours(IntroData d, Scroller n, const PaletteUse& use);

}  // namespace intro::kit
