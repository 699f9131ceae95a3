// The text screen the intro leaves behind: what DOS's console output makes
// of the bytes the program printed on mode 3's 80 x 25 screen, and that
// screen as a picture, for a host with no terminal to print them to (the
// Windows player shows it in its window).
//
// PLATFORM: any host that shows 32-bit pixels.
// LIMITATIONS: the glyphs are the intro's own font 1 (the block's first
//   8 x 16 font), not the VGA's ROM font, which the block does not hold;
//   light grey on black, the colours DOS prints in.
// DEPENDENCIES: the C++ standard library.
//
// The console writes as the BIOS teletype output does: a character at the
// cursor, which moves right and to the next row after column 79; CR to
// column 0, LF down a row, BS left (not past column 0), BEL nothing, TAB to
// the next multiple of 8 (DOS expands it); past row 24 the screen scrolls
// up a row. Cells are 9 x 16 pixels, 720 x 400 in all, shown at 4:3 as a
// VGA monitor showed them; the ninth column repeats the eighth for the line
// drawing characters 0xC0 to 0xDF, as the VGA's 9-dot mode does, and is
// blank for the rest.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace intro::platform::picture {

inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 25;
inline constexpr int kTextWidth = kTextColumns * 9;   // 720
inline constexpr int kTextHeight = kTextRows * 16;    // 400
inline constexpr std::uint32_t kTextGrey = 0xFFAAAAAA;  // attribute 07, on the VGA's DAC
inline constexpr std::uint32_t kTextBlack = 0xFF000000;

// The 2,000 characters of the screen after `console` was written to a
// cleared one, row 0 first; blanks are spaces.
std::array<std::uint8_t, kTextColumns * kTextRows> text_screen_cells(std::string_view console);

// The screen as 720 x 400 0xAARRGGBB pixels, each character drawn with the
// 16 rows of its glyph in `font` (256 glyphs of 16 bytes, bit 7 leftmost).
std::vector<std::uint32_t> text_screen_pixels(std::span<const std::uint8_t, kTextColumns * kTextRows> cells,
                                              std::span<const std::uint8_t, 4096> font);

// `source` (width x height, 0xAARRGGBB) scaled sharply into `width` x
// `height` pixels at `out`, each next row `pitch_bytes` on: enlarged by whole
// numbers to the smallest multiple at least as large, then brought to the
// size by linear filtering, as the window's picture is made (screen_layout.hpp).
void scale_sharply(std::span<const std::uint32_t> source, int source_width, int source_height, void* out,
                   int width, int height, int pitch_bytes);

}  // namespace intro::platform::picture
