// The block target's input: the parts of a block it overlays, in the order it
// reads them, taken from the one field table. Shared by the target and the
// program that makes its seeds (make_seeds.cpp), so neither writes an offset.
//
// The input, each part optional from the end:
//   50 bytes  the settings from window_left (2) to speed (1)
//    8 bytes  speed_table and words_table
//    2 bytes  fade_out_steps, fade_in_steps
//    4 bytes  text_index (1), text_index (2)
//   32 bytes  row_colours (1), row_colours (2)
//    1 byte   the refresh of the keystroke, / 2 (so 0 to 510)
//   the rest  text (1) then text (2), over the block's own texts
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/intro_data.hpp"

namespace intro::fuzz {

struct Part {
  std::uint32_t offset = 0;
  std::uint32_t bytes = 0;
};

inline constexpr Part kSettings{layout::window_left[1].offset,
                                layout::speed[0].offset + layout::speed[0].bytes - layout::window_left[1].offset};
inline constexpr std::array<Part, 7> kHead{{
    kSettings,
    {layout::speed_table.offset, layout::speed_table.bytes + layout::words_table.bytes},
    {layout::fade_out_steps.offset, layout::fade_out_steps.bytes + layout::fade_in_steps.bytes},
    {layout::text_index[0].offset, layout::text_index[0].bytes},
    {layout::text_index[1].offset, layout::text_index[1].bytes},
    {layout::row_colours[0].offset, layout::row_colours[0].bytes},
    {layout::row_colours[1].offset, layout::row_colours[1].bytes},
}};
inline constexpr Part kTexts{layout::text[0].offset, layout::text[0].bytes + layout::text[1].bytes};
inline constexpr std::uint8_t kDefaultKeyHalf = 150;

// The parts run over neighbouring fields: these must touch.
static_assert(kSettings.bytes == 50);
static_assert(layout::speed_table.offset + layout::speed_table.bytes == layout::words_table.offset);
static_assert(layout::fade_out_steps.offset + 1 == layout::fade_in_steps.offset);
static_assert(layout::text[0].offset + layout::text[0].bytes == layout::text[1].offset);

// Overlays `input` onto `block` part by part, as far as it goes; returns the
// keystroke's refresh / 2 (kDefaultKeyHalf when the input ends before it).
inline std::uint8_t apply_input(std::span<std::uint8_t, kBlockBytes> block, std::span<const std::uint8_t> input) {
  auto take = [&input](std::span<std::uint8_t> to) {
    const std::size_t n = std::min(to.size(), input.size());
    std::copy_n(input.begin(), n, to.begin());
    input = input.subspan(n);
  };
  for (const Part& p : kHead) take(block.subspan(p.offset, p.bytes));
  std::uint8_t key_half = kDefaultKeyHalf;
  take(std::span<std::uint8_t>(&key_half, 1));
  take(block.subspan(kTexts.offset, kTexts.bytes));
  return key_half;
}

// The input that apply_input turns the built-in block into `block` with,
// the keystroke at refresh 2 x `key_half`, carrying the first `text_bytes`
// bytes of the texts.
inline std::vector<std::uint8_t> input_of(std::span<const std::uint8_t, kBlockBytes> block, std::uint8_t key_half,
                                          std::size_t text_bytes) {
  std::vector<std::uint8_t> out;
  for (const Part& p : kHead) out.insert(out.end(), block.begin() + p.offset, block.begin() + p.offset + p.bytes);
  out.push_back(key_half);
  const auto texts = block.subspan(kTexts.offset, std::min<std::size_t>(text_bytes, kTexts.bytes));
  out.insert(out.end(), texts.begin(), texts.end());
  return out;
}

}  // namespace intro::fuzz
