// The per-frame work besides the scrollers: bounce, composition, palette cycling.
#pragma once

#include <cstddef>

#include "core/intro.hpp"
#include "frame/back_buffer.hpp"

namespace intro {

// Rows above a strip's first row at which its presented band begins, and the
// band's height: five rows above, the 16 strip rows, five rows below.
inline constexpr std::size_t kBandRowsAbove = 5;
inline constexpr std::size_t kBandRows = 26;
inline constexpr std::uint16_t kBandLead = kBandRowsAbove * kScreenWidth;  // 1,600

inline constexpr std::uint8_t kDirectionStand = 'S';
inline constexpr std::uint8_t kDirectionUp = 'U';
inline constexpr std::uint8_t kDirectionDown = 'D';

// Records each strip's top in previous_top and moves it by its vertical step,
// turning at its limits; scroller 1, then scroller 2. Called by run_intro in
// every pass, after the scrollers are stepped and before compose_frame.
void move_scrollers(Intro& intro);

// Repaints the picture where the strips were, draws them at their new tops
// with colour 0 transparent, waits for the start of a vertical retrace and
// copies a 26-row band around each strip to the screen. Its wait paces the
// frame loop.
void compose_frame(Intro& intro);

// Rotates the cycled colours by one towards the start of the cycle buffer
// and writes them to the DAC once a retrace is in progress. Called by
// run_intro after compose_frame, only when cycle_enabled is "Y".
void cycle_palette(Intro& intro);

}  // namespace intro
