// Windows' key messages as the keys they name: the PC keyboard's scan code
// (set 1, as WM_KEYDOWN's lParam holds it, with its extended-key bit) to
// the USB HID usage the BIOS keystroke table takes.
//
// PLATFORM: any (a table; the Win32 window player calls it for every key).
// LIMITATIONS: the keys a PC keyboard has; the media and browser keys, which
//   the BIOS never saw, name none.
// DEPENDENCIES: the BIOS keystroke table's usages.
//
// A scan code names a key by its place on the keyboard whatever the layout
// Windows is set to, as SDL's scancodes and the browser's KeyboardEvent.code
// do, so that every host types the same keystroke for the same key.
#pragma once

#include <cstdint>
#include <optional>

namespace intro::platform::win32 {

// The usage of the key with scan code `scan` (0x01 to 0x7F), extended (the
// E0 prefix: the grey keys beside the keypad, the right Ctrl and Alt, the
// keypad's Enter and /) or not; nullopt for a code no key has.
std::optional<std::uint16_t> usage_of_scan_code(std::uint8_t scan, bool extended);

}  // namespace intro::platform::win32
