// The browser's names for the keys of a PC keyboard, as USB HID usages.
//
// PLATFORM: any browser: KeyboardEvent.code names the physical key ("KeyA",
//   "Enter", "Numpad7"), whatever the layout, after the UI Events code list.
// LIMITATIONS: only the keys of a 102-key PC keyboard; the rest (media keys,
//   the Japanese and Korean keys) have no usage here and buffer nothing.
// DEPENDENCIES: none.
//
// Called by the browser host for every keydown; the usage then goes through
// the one BIOS keystroke table (platform/bios_keyboard) as the window's SDL
// scancodes do, since both number the keys by the same USB HID usages.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace intro::platform::web {

// The USB HID usage (keyboard page 07h) of the key that KeyboardEvent.code
// calls `code`, or nullopt for a name this table does not know.
std::optional<std::uint16_t> usage_of_code(std::string_view code);

}  // namespace intro::platform::web
