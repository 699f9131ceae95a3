// The text scroller: reads a scroll text with its codes and moves the strip.
#pragma once

#include <cstdint>

#include "core/intro_data.hpp"

namespace intro {

// Codes of the scroll text language. A byte read where a character or a code
// is expected is one of these or a character; operand bytes are taken as they
// are.
inline constexpr std::uint8_t CODE_END = 0xE7;
inline constexpr std::uint8_t CODE_ROW_COLOURS = 0xF1;      // 16 operands
inline constexpr std::uint8_t CODE_FASTER = 0xF2;
inline constexpr std::uint8_t CODE_SLOWER = 0xF3;
inline constexpr std::uint8_t CODE_VERTICAL_FASTER = 0xF4;
inline constexpr std::uint8_t CODE_VERTICAL_SLOWER = 0xF5;
inline constexpr std::uint8_t CODE_DIRECTION = 0xF6;        // 1 operand
inline constexpr std::uint8_t CODE_FONT = 0xF7;             // 1 operand, "1" to "5"

inline constexpr std::uint8_t kEndGlyph = 0x20;  // CODE_END is drawn as a space
inline constexpr std::uint16_t kRowStep = 320;   // one screen row, in top units

// The number of operand bytes that follow `code`, when it is read as a code.
constexpr int operand_count(std::uint8_t code) {
  switch (code) {
    case CODE_ROW_COLOURS: return 16;
    case CODE_DIRECTION:
    case CODE_FONT: return 1;
    default: return 0;
  }
}

// True for the bytes that act as codes (and so are never drawn when read as
// a character): 0xF1 to 0xF7 and CODE_END.
constexpr bool is_code(std::uint8_t byte) { return byte == CODE_END || (byte >= 0xF1 && byte <= 0xF7); }

// One frame of one scroller. Called by run_intro for each enabled scroller,
// scroller 2 first, before move_scrollers. Enters a character when due
// (acting on every code read before it), then shifts the strip left by the
// speed in force.
void step_scroller(ScrollerState& scroller);

}  // namespace intro
