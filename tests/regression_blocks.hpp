// Blocks that exercise every path of the frame loop, for the trace regression
// test and the benchmarks: the built defaults plus a picture, a palette, fonts
// and texts.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "core/intro_data.hpp"
#include "kit/block_io.hpp"
#include "kit/defaults.hpp"

namespace intro::regression {

// A palette with every component in use, a picture with colour 0 in it, and
// five fonts whose glyphs differ from row to row and from font to font.
inline void fill_content(IntroData d) {
  const auto pal = d.picture_palette();
  for (std::size_t i = 0; i < kPaletteBytes; ++i) pal[i] = static_cast<std::uint8_t>((i * 37 + i / 3) % 64);
  const auto pic = d.picture();
  for (std::size_t y = 0; y < kScreenHeight; ++y) {
    for (std::size_t x = 0; x < kScreenWidth; ++x) {
      pic[y * kScreenWidth + x] = static_cast<std::uint8_t>((x * 3 + y * 7 + (x ^ y)) % 251);
    }
  }
  const auto fonts = d.fonts();
  for (std::size_t f = 0; f < kFontCount; ++f) {
    for (std::size_t g = 0; g < 256; ++g) {
      for (std::size_t r = 0; r < kGlyphBytes; ++r) {
        fonts[f * kFontBytes + g * kGlyphBytes + r] = static_cast<std::uint8_t>((g * 29 + r * 17 + f * 71) ^ (g << (r % 5)));
      }
    }
  }
}

// Copies `text` whole, embedded NUL bytes too: pass a "..."sv literal for a
// text that holds one.
inline void set_text(IntroData d, Scroller n, std::string_view text) {
  std::memcpy(d.text(n).data(), text.data(), text.size());
}

inline void set_speed_index(IntroData d, Scroller n, std::uint16_t index) {
  d.speed_index(n) = index;
  d.speed(n) = d.speed_table()[index];
  d.words_per_row(n) = d.words_table()[index];
}

// Both scrollers on, at speed index `index` (3: 8 pixels a frame), cycling on.
inline std::unique_ptr<kit::Block> two_scrollers(std::uint16_t index = 3) {
  auto block = kit::make_block();
  IntroData d(*block);
  kit::apply_built_defaults(d);
  fill_content(d);
  d.enabled(1) = kFlagEnabled;
  d.enabled(2) = kFlagEnabled;
  set_speed_index(d, 1, index);
  set_speed_index(d, 2, index);
  set_text(d, 1, "UPPER SCROLLER, BOTH ON AT FULL SPEED ");
  set_text(d, 2, "lower scroller 0123456789 !?");
  return block;
}

// Both scrollers, entered and left by the band wipes.
inline std::unique_ptr<kit::Block> wipes() {
  auto block = two_scrollers(1);
  IntroData d(*block);
  d.entry_mode() = 0;
  d.exit_mode() = 0;
  d.cycle_enabled() = 'N';
  return block;
}

// Every text code: colours (one operand 0), speed down to 0 (a character
// entered in every frame) and up again, vertical speed, direction and font,
// and a font operand that is drawn as a character. Within the limits: the
// speed codes keep speed_index within 0 to 3 and cancel out within a pass,
// as the vertical ones do.
inline std::unique_ptr<kit::Block> codes() {
  using namespace std::string_view_literals;
  auto block = two_scrollers(1);
  IntroData d(*block);
  set_text(d, 1,
           "AB\xF1\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x00\x10"
           "CD\xF3STOP\xF2\xF3GO\xF2\xF2\xF4\xF4UP\xF6UX\xF5\xF6SSTAND\xF6" "D"
           "\xF7" "3FONT3\xF7" "9NINE\xF7" "1\xF0\xF8\xFF\xF3\xF5\xE7"sv);
  set_text(d, 2, "\xF3" "0\xF2 WRAP \xF2" "FAST\xF2!\xF3\xF3\xF7" "5Z\xE7"sv);
  d.fade_in_steps() = 0;   // 256 steps
  d.fade_out_steps() = 20;
  return block;
}

// Outside the limits: windows that do not add up to 320, a strip running
// off the bottom, a cycle source past the palette and an odd cycle length.
// What it shows is not defined; the regression only keeps it as it is.
inline std::unique_ptr<kit::Block> out_of_limits() {
  auto block = two_scrollers(2);
  IntroData d(*block);
  d.window_left(1) = 300;
  d.window_width(1) = 100;
  d.window_right(1) = 0;
  d.top_min(2) = 60'000;
  d.top_max(2) = 65'000;
  d.vertical_step(2) = 960;
  d.cycle_source_offset() = 2'000;
  d.cycle_length() = 100;
  d.cycle_first_index() = 250;
  return block;
}

}  // namespace intro::regression
