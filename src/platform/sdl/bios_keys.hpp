// PLATFORM: SDL2 keyboard events, read as the PC BIOS keyboard handler reads keys.
// LIMITATIONS: those of the BIOS keystroke table (platform/bios_keyboard).
// DEPENDENCIES: SDL2 (scan codes and modifier bits only), the BIOS keystroke table.
//
// Called by the window player for every key press. SDL's scancodes are USB
// HID usages, so they go to the table as they are; only the KMOD_ bits are
// turned into its modifiers.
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
