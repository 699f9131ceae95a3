// The PC keyboard as the BIOS buffers it: a key and its modifiers as the
// keystroke word (scan code << 8 | ASCII) that INT 16h functions 00h/01h give.
//
// PLATFORM: every host with a keyboard: SDL's scancodes and the browser's
//   KeyboardEvent.code both follow USB HID usage numbering (page 07h), and
//   the terminal's byte sequences name the same keys.
// LIMITATIONS: the ASCII half follows the US layout whatever the host's
//   layout is. Keys that only the extended BIOS functions report (F11, F12,
//   Alt with most non-letter keys, the Windows and menu keys) and the shift
//   and lock keys alone buffer nothing, as on a PC.
// DEPENDENCIES: none.
#pragma once

#include <cstdint>
#include <optional>

namespace intro::platform::bios {

struct Modifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool caps_lock = false;
  bool num_lock = false;
};

// The keystroke the BIOS would buffer for the key with USB HID usage `usage`
// (keyboard page: 0x04 is A, 0x28 Enter, 0x3A F1, 0x53 Num Lock, ...) pressed
// with `mods`, or nullopt if it buffers none.
std::optional<std::uint16_t> keystroke(std::uint16_t usage, Modifiers mods);

}  // namespace intro::platform::bios
