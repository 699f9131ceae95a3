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

// USB HID usages of the keyboard page, for hosts that name keys by hand (the
// terminal's byte sequences, the browser's KeyboardEvent.code names); SDL's
// scancodes are these numbers already and pass through unchanged.
namespace usage {
inline constexpr std::uint16_t kA = 0x04;  // to kZ = 0x1D, in alphabetical order
inline constexpr std::uint16_t k1 = 0x1E;  // to k9 = 0x26, then k0
inline constexpr std::uint16_t k0 = 0x27;
inline constexpr std::uint16_t kEnter = 0x28;
inline constexpr std::uint16_t kEscape = 0x29;
inline constexpr std::uint16_t kBackspace = 0x2A;
inline constexpr std::uint16_t kTab = 0x2B;
inline constexpr std::uint16_t kSpace = 0x2C;
inline constexpr std::uint16_t kMinus = 0x2D;
inline constexpr std::uint16_t kEquals = 0x2E;
inline constexpr std::uint16_t kLeftBracket = 0x2F;
inline constexpr std::uint16_t kRightBracket = 0x30;
inline constexpr std::uint16_t kBackslash = 0x31;
inline constexpr std::uint16_t kNonUsHash = 0x32;
inline constexpr std::uint16_t kSemicolon = 0x33;
inline constexpr std::uint16_t kApostrophe = 0x34;
inline constexpr std::uint16_t kGrave = 0x35;
inline constexpr std::uint16_t kComma = 0x36;
inline constexpr std::uint16_t kPeriod = 0x37;
inline constexpr std::uint16_t kSlash = 0x38;
inline constexpr std::uint16_t kCapsLock = 0x39;
inline constexpr std::uint16_t kF1 = 0x3A;  // to kF10 = 0x43
inline constexpr std::uint16_t kF10 = 0x43;
inline constexpr std::uint16_t kF11 = 0x44;
inline constexpr std::uint16_t kF12 = 0x45;
inline constexpr std::uint16_t kPrintScreen = 0x46;
inline constexpr std::uint16_t kScrollLock = 0x47;
inline constexpr std::uint16_t kPause = 0x48;
inline constexpr std::uint16_t kInsert = 0x49;
inline constexpr std::uint16_t kHome = 0x4A;
inline constexpr std::uint16_t kPageUp = 0x4B;
inline constexpr std::uint16_t kDelete = 0x4C;
inline constexpr std::uint16_t kEnd = 0x4D;
inline constexpr std::uint16_t kPageDown = 0x4E;
inline constexpr std::uint16_t kRight = 0x4F;
inline constexpr std::uint16_t kLeft = 0x50;
inline constexpr std::uint16_t kDown = 0x51;
inline constexpr std::uint16_t kUp = 0x52;
inline constexpr std::uint16_t kNumLock = 0x53;
inline constexpr std::uint16_t kKeypadDivide = 0x54;
inline constexpr std::uint16_t kKeypadMultiply = 0x55;
inline constexpr std::uint16_t kKeypadMinus = 0x56;
inline constexpr std::uint16_t kKeypadPlus = 0x57;
inline constexpr std::uint16_t kKeypadEnter = 0x58;
inline constexpr std::uint16_t kKeypad1 = 0x59;  // to kKeypad9 = 0x61, then keypad 0
inline constexpr std::uint16_t kKeypad0 = 0x62;
inline constexpr std::uint16_t kKeypadPeriod = 0x63;
inline constexpr std::uint16_t kNonUsBackslash = 0x64;
inline constexpr std::uint16_t kApplication = 0x65;
inline constexpr std::uint16_t kKeypadEquals = 0x67;
inline constexpr std::uint16_t kLeftControl = 0xE0;
inline constexpr std::uint16_t kLeftShift = 0xE1;
inline constexpr std::uint16_t kLeftAlt = 0xE2;
inline constexpr std::uint16_t kLeftGui = 0xE3;
inline constexpr std::uint16_t kRightControl = 0xE4;
inline constexpr std::uint16_t kRightShift = 0xE5;
inline constexpr std::uint16_t kRightAlt = 0xE6;
inline constexpr std::uint16_t kRightGui = 0xE7;
}  // namespace usage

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
