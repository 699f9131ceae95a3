// Scan codes (set 1) to USB HID usages, as a keyboard's controller sends them.
#include "platform/win32/scan_codes.hpp"

#include <array>

namespace intro::platform::win32 {
namespace {

// Index: the scan code; 0 where no key sends it.
constexpr std::array<std::uint8_t, 0x80> kPlain = [] {
  std::array<std::uint8_t, 0x80> t{};
  t[0x01] = 0x29;  // Escape
  for (int i = 0; i < 10; ++i) t[0x02 + i] = static_cast<std::uint8_t>(0x1E + i);  // 1 to 9, 0
  t[0x0C] = 0x2D;  // -
  t[0x0D] = 0x2E;  // =
  t[0x0E] = 0x2A;  // Backspace
  t[0x0F] = 0x2B;  // Tab
  const std::uint8_t top[] = {0x14, 0x1A, 0x08, 0x15, 0x17, 0x1C, 0x18, 0x0C, 0x12, 0x13};  // Q W E R T Y U I O P
  for (int i = 0; i < 10; ++i) t[0x10 + i] = top[i];
  t[0x1A] = 0x2F;  // [
  t[0x1B] = 0x30;  // ]
  t[0x1C] = 0x28;  // Enter
  t[0x1D] = 0xE0;  // left Ctrl
  const std::uint8_t home[] = {0x04, 0x16, 0x07, 0x09, 0x0A, 0x0B, 0x0D, 0x0E, 0x0F};  // A S D F G H J K L
  for (int i = 0; i < 9; ++i) t[0x1E + i] = home[i];
  t[0x27] = 0x33;  // ;
  t[0x28] = 0x34;  // '
  t[0x29] = 0x35;  // `
  t[0x2A] = 0xE1;  // left Shift
  t[0x2B] = 0x31;  // backslash
  const std::uint8_t bottom[] = {0x1D, 0x1B, 0x06, 0x19, 0x05, 0x11, 0x10};  // Z X C V B N M
  for (int i = 0; i < 7; ++i) t[0x2C + i] = bottom[i];
  t[0x33] = 0x36;  // ,
  t[0x34] = 0x37;  // .
  t[0x35] = 0x38;  // /
  t[0x36] = 0xE5;  // right Shift
  t[0x37] = 0x55;  // keypad *
  t[0x38] = 0xE2;  // left Alt
  t[0x39] = 0x2C;  // Space
  t[0x3A] = 0x39;  // Caps Lock
  for (int i = 0; i < 10; ++i) t[0x3B + i] = static_cast<std::uint8_t>(0x3A + i);  // F1 to F10
  t[0x45] = 0x48;  // Pause (Windows gives it 45 without E0; Num Lock has E0)
  t[0x46] = 0x47;  // Scroll Lock
  t[0x47] = 0x5F;  // keypad 7
  t[0x48] = 0x60;  // keypad 8
  t[0x49] = 0x61;  // keypad 9
  t[0x4A] = 0x56;  // keypad -
  t[0x4B] = 0x5C;  // keypad 4
  t[0x4C] = 0x5D;  // keypad 5
  t[0x4D] = 0x5E;  // keypad 6
  t[0x4E] = 0x57;  // keypad +
  t[0x4F] = 0x59;  // keypad 1
  t[0x50] = 0x5A;  // keypad 2
  t[0x51] = 0x5B;  // keypad 3
  t[0x52] = 0x62;  // keypad 0
  t[0x53] = 0x63;  // keypad .
  t[0x56] = 0x64;  // the key between left Shift and Z on ISO keyboards
  t[0x57] = 0x44;  // F11
  t[0x58] = 0x45;  // F12
  return t;
}();

constexpr std::array<std::uint8_t, 0x80> kExtended = [] {
  std::array<std::uint8_t, 0x80> t{};
  t[0x1C] = 0x58;  // keypad Enter
  t[0x1D] = 0xE4;  // right Ctrl
  t[0x35] = 0x54;  // keypad /
  t[0x37] = 0x46;  // Print Screen
  t[0x38] = 0xE6;  // right Alt (AltGr)
  t[0x45] = 0x53;  // Num Lock
  t[0x47] = 0x4A;  // Home
  t[0x48] = 0x52;  // Up
  t[0x49] = 0x4B;  // Page Up
  t[0x4B] = 0x50;  // Left
  t[0x4D] = 0x4F;  // Right
  t[0x4F] = 0x4D;  // End
  t[0x50] = 0x51;  // Down
  t[0x51] = 0x4E;  // Page Down
  t[0x52] = 0x49;  // Insert
  t[0x53] = 0x4C;  // Delete
  t[0x5B] = 0xE3;  // left Windows key
  t[0x5C] = 0xE7;  // right Windows key
  t[0x5D] = 0x65;  // menu key
  return t;
}();

}  // namespace

std::optional<std::uint16_t> usage_of_scan_code(std::uint8_t scan, bool extended) {
  if (scan >= 0x80) return std::nullopt;
  const std::uint8_t usage = (extended ? kExtended : kPlain)[scan];
  if (usage == 0) return std::nullopt;
  return usage;
}

}  // namespace intro::platform::win32
