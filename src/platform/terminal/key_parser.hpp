// Terminal input bytes as the BIOS keystrokes a PC keyboard would give.
//
// PLATFORM: terminals in raw mode that send ASCII, UTF-8 and the xterm / VT220
//   / Linux-console escape sequences for cursor, editing and function keys.
// LIMITATIONS: a US layout for scan codes; keys the BIOS keystroke table
//   gives nothing for (F11, F12, Alt with arrows or punctuation, Ctrl with
//   Up, Down, Insert or Delete) and any sequence this parser does not know
//   (terminal reports included) give no keystroke.
//   A lone ESC cannot be told from the start of a sequence until more bytes
//   come or none do; the caller decides when no more will follow.
// DEPENDENCIES: the BIOS keystroke table (platform/bios_keyboard), which
//   every byte and sequence is mapped onto as the key that sends it; code
//   page 437 (for non-ASCII characters).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace intro::platform::terminal {

struct KeyInput {
  std::vector<std::uint16_t> keys;  // BIOS keystrokes, scan code << 8 | character
  bool interrupt = false;           // Ctrl+C (byte 03h): the user wants out now
  bool suspend = false;             // Ctrl+Z (byte 1Ah): the user wants the shell for a while
  std::size_t consumed = 0;         // bytes used; the rest begins an unfinished sequence
};

// Reads `bytes` from the start. With `more_may_follow`, an unfinished escape
// sequence or UTF-8 character at the end is left unconsumed for the next
// call; without it, an unfinished escape sequence counts as the Esc key and
// what follows it as typed characters. Parsing stops after a Ctrl+C or a Ctrl+Z.
KeyInput parse_keys(std::string_view bytes, bool more_may_follow);

}  // namespace intro::platform::terminal
