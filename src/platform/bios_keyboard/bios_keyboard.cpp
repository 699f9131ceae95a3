// The PC keyboard's keystroke table for the BIOS functions INT 16h 00h/01h, by USB HID usage.
#include "platform/bios_keyboard/bios_keyboard.hpp"

namespace intro::platform::bios {
namespace {

// One row of the BIOS translation table: the keystroke for the key alone and
// with Shift, Ctrl or Alt; 0 where the BIOS buffers nothing (or only a code
// that functions 00h/01h drop).
struct KeyRow {
  std::uint16_t plain = 0;
  std::uint16_t shift = 0;
  std::uint16_t ctrl = 0;
  std::uint16_t alt = 0;
};

constexpr std::uint16_t key(std::uint8_t scan, std::uint8_t ascii) {
  return static_cast<std::uint16_t>(scan << 8 | ascii);
}

constexpr KeyRow letter(std::uint8_t scan, char lower) {
  const auto c = static_cast<std::uint8_t>(lower);
  return {key(scan, c), key(scan, static_cast<std::uint8_t>(c - 'a' + 'A')), key(scan, static_cast<std::uint8_t>(c - 'a' + 1)),
          key(scan, 0)};
}

// Keys on the main block whose ASCII does not depend on Caps Lock.
std::optional<KeyRow> main_block_row(std::uint16_t u) {
  switch (u) {
    case usage::kEscape: return KeyRow{0x011B, 0x011B, 0x011B, 0};
    case usage::k1: return KeyRow{0x0231, 0x0221, 0, 0x7800};
    case usage::k1 + 1: return KeyRow{0x0332, 0x0340, 0x0300, 0x7900};
    case usage::k1 + 2: return KeyRow{0x0433, 0x0423, 0, 0x7A00};
    case usage::k1 + 3: return KeyRow{0x0534, 0x0524, 0, 0x7B00};
    case usage::k1 + 4: return KeyRow{0x0635, 0x0625, 0, 0x7C00};
    case usage::k1 + 5: return KeyRow{0x0736, 0x075E, 0x071E, 0x7D00};
    case usage::k1 + 6: return KeyRow{0x0837, 0x0826, 0, 0x7E00};
    case usage::k1 + 7: return KeyRow{0x0938, 0x092A, 0, 0x7F00};
    case usage::k1 + 8: return KeyRow{0x0A39, 0x0A28, 0, 0x8000};
    case usage::k0: return KeyRow{0x0B30, 0x0B29, 0, 0x8100};
    case usage::kMinus: return KeyRow{0x0C2D, 0x0C5F, 0x0C1F, 0x8200};
    case usage::kEquals: return KeyRow{0x0D3D, 0x0D2B, 0, 0x8300};
    case usage::kBackspace: return KeyRow{0x0E08, 0x0E08, 0x0E7F, 0};
    case usage::kTab: return KeyRow{0x0F09, 0x0F00, 0, 0};
    case usage::kLeftBracket: return KeyRow{0x1A5B, 0x1A7B, 0x1A1B, 0};
    case usage::kRightBracket: return KeyRow{0x1B5D, 0x1B7D, 0x1B1D, 0};
    case usage::kEnter: return KeyRow{0x1C0D, 0x1C0D, 0x1C0A, 0};
    case usage::kSemicolon: return KeyRow{0x273B, 0x273A, 0, 0};
    case usage::kApostrophe: return KeyRow{0x2827, 0x2822, 0, 0};
    case usage::kGrave: return KeyRow{0x2960, 0x297E, 0, 0};
    case usage::kBackslash: return KeyRow{0x2B5C, 0x2B7C, 0x2B1C, 0};
    case usage::kNonUsHash: return KeyRow{0x2B5C, 0x2B7C, 0x2B1C, 0};
    case usage::kComma: return KeyRow{0x332C, 0x333C, 0, 0};
    case usage::kPeriod: return KeyRow{0x342E, 0x343E, 0, 0};
    case usage::kSlash: return KeyRow{0x352F, 0x353F, 0, 0};
    case usage::kSpace: return KeyRow{0x3920, 0x3920, 0x3920, 0x3920};
    case usage::kNonUsBackslash: return KeyRow{0x565C, 0x567C, 0, 0};
    default: return std::nullopt;
  }
}

std::optional<KeyRow> letter_row(std::uint16_t u) {
  // PC scan codes of A to Z, in alphabetical order.
  static constexpr std::uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                                   0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                                   0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  if (u < usage::kA || u >= usage::kA + 26) return std::nullopt;
  const int i = u - usage::kA;
  return letter(kLetterScan[i], static_cast<char>('a' + i));
}

std::optional<KeyRow> function_row(std::uint16_t u) {
  if (u < usage::kF1 || u > usage::kF10) return std::nullopt;
  const auto i = static_cast<std::uint8_t>(u - usage::kF1);
  return KeyRow{key(static_cast<std::uint8_t>(0x3B + i), 0), key(static_cast<std::uint8_t>(0x54 + i), 0),
                key(static_cast<std::uint8_t>(0x5E + i), 0), key(static_cast<std::uint8_t>(0x68 + i), 0)};
}

// The navigation keys, on their own block or on the keypad with Num Lock off:
// functions 00h/01h report both the same way.
std::optional<KeyRow> navigation_row(std::uint16_t u) {
  switch (u) {
    case usage::kHome: return KeyRow{0x4700, 0x4700, 0x7700, 0};
    case usage::kUp: return KeyRow{0x4800, 0x4800, 0, 0};
    case usage::kPageUp: return KeyRow{0x4900, 0x4900, 0x8400, 0};
    case usage::kLeft: return KeyRow{0x4B00, 0x4B00, 0x7300, 0};
    case usage::kRight: return KeyRow{0x4D00, 0x4D00, 0x7400, 0};
    case usage::kEnd: return KeyRow{0x4F00, 0x4F00, 0x7500, 0};
    case usage::kDown: return KeyRow{0x5000, 0x5000, 0, 0};
    case usage::kPageDown: return KeyRow{0x5100, 0x5100, 0x7600, 0};
    case usage::kInsert: return KeyRow{0x5200, 0x5200, 0, 0};
    case usage::kDelete: return KeyRow{0x5300, 0x5300, 0, 0};
    default: return std::nullopt;
  }
}

// Keypad keys that Num Lock switches: the digit (or point) and the
// navigation key they stand for with it off (0: keypad 5, which without Num
// Lock only the extended functions report).
struct KeypadKey {
  std::uint8_t scan = 0;
  char digit = 0;
  std::uint16_t navigation = 0;
};

std::optional<KeypadKey> keypad_key(std::uint16_t u) {
  switch (u) {
    case usage::kKeypad1 + 6: return KeypadKey{0x47, '7', usage::kHome};
    case usage::kKeypad1 + 7: return KeypadKey{0x48, '8', usage::kUp};
    case usage::kKeypad1 + 8: return KeypadKey{0x49, '9', usage::kPageUp};
    case usage::kKeypad1 + 3: return KeypadKey{0x4B, '4', usage::kLeft};
    case usage::kKeypad1 + 4: return KeypadKey{0x4C, '5', 0};
    case usage::kKeypad1 + 5: return KeypadKey{0x4D, '6', usage::kRight};
    case usage::kKeypad1: return KeypadKey{0x4F, '1', usage::kEnd};
    case usage::kKeypad1 + 1: return KeypadKey{0x50, '2', usage::kDown};
    case usage::kKeypad1 + 2: return KeypadKey{0x51, '3', usage::kPageDown};
    case usage::kKeypad0: return KeypadKey{0x52, '0', usage::kInsert};
    case usage::kKeypadPeriod: return KeypadKey{0x53, '.', usage::kDelete};
    default: return std::nullopt;
  }
}

// Keypad keys that Num Lock leaves alone.
std::optional<KeyRow> keypad_operator_row(std::uint16_t u) {
  switch (u) {
    case usage::kKeypadDivide: return KeyRow{0x352F, 0x352F, 0, 0};
    case usage::kKeypadMultiply: return KeyRow{0x372A, 0x372A, 0, 0};
    case usage::kKeypadMinus: return KeyRow{0x4A2D, 0x4A2D, 0, 0};
    case usage::kKeypadPlus: return KeyRow{0x4E2B, 0x4E2B, 0, 0};
    case usage::kKeypadEnter: return KeyRow{0x1C0D, 0x1C0D, 0x1C0A, 0};
    default: return std::nullopt;
  }
}

std::optional<std::uint16_t> pick(const KeyRow& row, Modifiers mods, bool shifted) {
  // The BIOS looks at Alt first, then Ctrl, then the shift state.
  std::uint16_t code = row.plain;
  if (mods.alt) {
    code = row.alt;
  } else if (mods.ctrl) {
    code = row.ctrl;
  } else if (shifted) {
    code = row.shift;
  }
  if (code == 0) return std::nullopt;
  return code;
}

}  // namespace

std::optional<std::uint16_t> keystroke(std::uint16_t u, Modifiers mods) {
  if (const auto row = letter_row(u)) return pick(*row, mods, mods.shift != mods.caps_lock);
  if (const auto row = main_block_row(u)) return pick(*row, mods, mods.shift);
  if (const auto row = function_row(u)) return pick(*row, mods, mods.shift);
  if (const auto row = navigation_row(u)) return pick(*row, mods, mods.shift);
  if (const auto row = keypad_operator_row(u)) return pick(*row, mods, mods.shift);
  if (const auto pad = keypad_key(u)) {
    // Typing a character code with Alt held buffers nothing until Alt is released.
    if (mods.alt) return std::nullopt;
    const bool digits = mods.shift != mods.num_lock;
    if (digits && !mods.ctrl) return key(pad->scan, static_cast<std::uint8_t>(pad->digit));
    if (pad->navigation == 0) return std::nullopt;
    return pick(*navigation_row(pad->navigation), mods, false);
  }
  return std::nullopt;
}

}  // namespace intro::platform::bios
