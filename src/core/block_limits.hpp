// The limits a block must respect, checked before a block from outside is played.
//
// The engine itself tests none of them, as the 16-bit program tests none;
// hosts and tools check a block here first. Every limit is tested and each violation is
// reported on its own, with the field, its offset, the value found and the
// limit, so that a person can mend the block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/intro_data.hpp"
#include "core/vga.hpp"

namespace intro {

// The limits, for the tools that write blocks to check values as they read
// them (introkit's manifest keys).
namespace limits {
// A scroller's window: left + width + right is the screen's width, width at least 1.
inline constexpr std::uint32_t kWindowSpan = static_cast<std::uint32_t>(vga::kWidth);
inline constexpr std::uint32_t kMinWindowWidth = 1;
// A strip's top (top_min, top_max): whole rows, from row 5 to row 179.
inline constexpr std::uint32_t kRowStep = static_cast<std::uint32_t>(vga::kWidth);
inline constexpr std::uint32_t kMinTop = 5 * kRowStep;    // 1,600
inline constexpr std::uint32_t kMaxTop = 179 * kRowStep;  // 57,280
// vertical_step: whole rows, at most five a frame.
inline constexpr std::uint32_t kMaxVerticalStep = 5 * kRowStep;  // 1,600
// speed_index: an entry of the four-entry speed and words tables.
inline constexpr std::uint32_t kMaxSpeedIndex = 3;
// Cycling: colours of the 768-byte DAC.
inline constexpr std::uint32_t kMaxCycleBytes = static_cast<std::uint32_t>(kPaletteBytes);
}  // namespace limits

struct Violation {
  const char* field = "";       // field name as in the layout table
  int scroller = 0;             // 1 or 2 for a scroller's field, else 0
  std::uint32_t offset = 0;     // byte offset in the block
  std::int32_t value = 0;       // the value found (or reached)
  const char* limit = "";       // what is allowed
  std::int32_t text_at = -1;    // for limits reached by the text codes: the code's byte in its text
};

// Checks every limit; writes up to `capacity` violations to `out` (tables,
// cycling, then scroller 1 and 2) and returns how many there are in all.
std::size_t check_block(ConstIntroData data, Violation* out, std::size_t capacity);

}  // namespace intro
