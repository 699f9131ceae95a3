// PLATFORM: SDL2 keyboard events, read as the PC BIOS keyboard handler reads keys.
// LIMITATIONS: the ASCII half follows the US layout whatever the host's
//   layout is; Alt with keypad digits (typing a code) buffers nothing, as it
//   buffers nothing until Alt is released on a PC.
// DEPENDENCIES: SDL2 (scan codes and modifier bits only).
//
// Called by the window player for every key press. A PC's keyboard handler
// puts a keystroke (scan code << 8 | ASCII) in the BIOS buffer for most keys,
// and nothing for the shift keys, the locks, and keys that only the extended
// BIOS functions report (F11, F12, Alt with most non-letter keys, the Windows
// and menu keys). The intro reads the buffer with the original functions, so
// only the keys that those report can end it.
#pragma once

#include <cstdint>
#include <optional>

#include <SDL.h>

namespace intro::platform::sdl {

// The keystroke the BIOS would buffer for the key at `scancode` pressed with
// the modifiers `mod` (SDL's KMOD_ bits, locks included), or nullopt if it
// would buffer none.
std::optional<std::uint16_t> bios_keystroke(SDL_Scancode scancode, std::uint16_t mod);

}  // namespace intro::platform::sdl
