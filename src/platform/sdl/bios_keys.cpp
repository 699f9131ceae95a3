// The PC keyboard's keystroke table for the original BIOS functions (INT 16h 00h/01h).
#include "platform/sdl/bios_keys.hpp"

namespace intro::platform::sdl {
namespace {

// One row of the BIOS translation table: the keystroke for the key alone and
// with Shift, Ctrl or Alt; 0 where the BIOS buffers nothing (or only a code
// that the original functions drop).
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
std::optional<KeyRow> main_block_row(SDL_Scancode s) {
  switch (s) {
    case SDL_SCANCODE_ESCAPE: return KeyRow{0x011B, 0x011B, 0x011B, 0};
    case SDL_SCANCODE_1: return KeyRow{0x0231, 0x0221, 0, 0x7800};
    case SDL_SCANCODE_2: return KeyRow{0x0332, 0x0340, 0x0300, 0x7900};
    case SDL_SCANCODE_3: return KeyRow{0x0433, 0x0423, 0, 0x7A00};
    case SDL_SCANCODE_4: return KeyRow{0x0534, 0x0524, 0, 0x7B00};
    case SDL_SCANCODE_5: return KeyRow{0x0635, 0x0625, 0, 0x7C00};
    case SDL_SCANCODE_6: return KeyRow{0x0736, 0x075E, 0x071E, 0x7D00};
    case SDL_SCANCODE_7: return KeyRow{0x0837, 0x0826, 0, 0x7E00};
    case SDL_SCANCODE_8: return KeyRow{0x0938, 0x092A, 0, 0x7F00};
    case SDL_SCANCODE_9: return KeyRow{0x0A39, 0x0A28, 0, 0x8000};
    case SDL_SCANCODE_0: return KeyRow{0x0B30, 0x0B29, 0, 0x8100};
    case SDL_SCANCODE_MINUS: return KeyRow{0x0C2D, 0x0C5F, 0x0C1F, 0x8200};
    case SDL_SCANCODE_EQUALS: return KeyRow{0x0D3D, 0x0D2B, 0, 0x8300};
    case SDL_SCANCODE_BACKSPACE: return KeyRow{0x0E08, 0x0E08, 0x0E7F, 0};
    case SDL_SCANCODE_TAB: return KeyRow{0x0F09, 0x0F00, 0, 0};
    case SDL_SCANCODE_LEFTBRACKET: return KeyRow{0x1A5B, 0x1A7B, 0x1A1B, 0};
    case SDL_SCANCODE_RIGHTBRACKET: return KeyRow{0x1B5D, 0x1B7D, 0x1B1D, 0};
    case SDL_SCANCODE_RETURN: return KeyRow{0x1C0D, 0x1C0D, 0x1C0A, 0};
    case SDL_SCANCODE_SEMICOLON: return KeyRow{0x273B, 0x273A, 0, 0};
    case SDL_SCANCODE_APOSTROPHE: return KeyRow{0x2827, 0x2822, 0, 0};
    case SDL_SCANCODE_GRAVE: return KeyRow{0x2960, 0x297E, 0, 0};
    case SDL_SCANCODE_BACKSLASH: return KeyRow{0x2B5C, 0x2B7C, 0x2B1C, 0};
    case SDL_SCANCODE_NONUSHASH: return KeyRow{0x2B5C, 0x2B7C, 0x2B1C, 0};
    case SDL_SCANCODE_COMMA: return KeyRow{0x332C, 0x333C, 0, 0};
    case SDL_SCANCODE_PERIOD: return KeyRow{0x342E, 0x343E, 0, 0};
    case SDL_SCANCODE_SLASH: return KeyRow{0x352F, 0x353F, 0, 0};
    case SDL_SCANCODE_SPACE: return KeyRow{0x3920, 0x3920, 0x3920, 0x3920};
    case SDL_SCANCODE_NONUSBACKSLASH: return KeyRow{0x565C, 0x567C, 0, 0};
    default: return std::nullopt;
  }
}

std::optional<KeyRow> letter_row(SDL_Scancode s) {
  // PC scan codes of A to Z, in alphabetical order.
  static constexpr std::uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                                   0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                                   0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  if (s < SDL_SCANCODE_A || s > SDL_SCANCODE_Z) return std::nullopt;
  const int i = s - SDL_SCANCODE_A;
  return letter(kLetterScan[i], static_cast<char>('a' + i));
}

std::optional<KeyRow> function_row(SDL_Scancode s) {
  if (s < SDL_SCANCODE_F1 || s > SDL_SCANCODE_F10) return std::nullopt;
  const auto i = static_cast<std::uint8_t>(s - SDL_SCANCODE_F1);
  return KeyRow{key(static_cast<std::uint8_t>(0x3B + i), 0), key(static_cast<std::uint8_t>(0x54 + i), 0),
                key(static_cast<std::uint8_t>(0x5E + i), 0), key(static_cast<std::uint8_t>(0x68 + i), 0)};
}

// The navigation keys, on their own block or on the keypad with Num Lock off:
// the original functions report both the same way.
std::optional<KeyRow> navigation_row(SDL_Scancode s) {
  switch (s) {
    case SDL_SCANCODE_HOME: return KeyRow{0x4700, 0x4700, 0x7700, 0};
    case SDL_SCANCODE_UP: return KeyRow{0x4800, 0x4800, 0, 0};
    case SDL_SCANCODE_PAGEUP: return KeyRow{0x4900, 0x4900, 0x8400, 0};
    case SDL_SCANCODE_LEFT: return KeyRow{0x4B00, 0x4B00, 0x7300, 0};
    case SDL_SCANCODE_RIGHT: return KeyRow{0x4D00, 0x4D00, 0x7400, 0};
    case SDL_SCANCODE_END: return KeyRow{0x4F00, 0x4F00, 0x7500, 0};
    case SDL_SCANCODE_DOWN: return KeyRow{0x5000, 0x5000, 0, 0};
    case SDL_SCANCODE_PAGEDOWN: return KeyRow{0x5100, 0x5100, 0x7600, 0};
    case SDL_SCANCODE_INSERT: return KeyRow{0x5200, 0x5200, 0, 0};
    case SDL_SCANCODE_DELETE: return KeyRow{0x5300, 0x5300, 0, 0};
    default: return std::nullopt;
  }
}

// Keypad keys that Num Lock switches: the digit (or point) and the
// navigation key they stand for with it off. Keypad 5 without Num Lock is
// reported by the extended functions only.
struct KeypadKey {
  std::uint8_t scan = 0;
  char digit = 0;
  std::optional<SDL_Scancode> navigation;
};

std::optional<KeypadKey> keypad_key(SDL_Scancode s) {
  switch (s) {
    case SDL_SCANCODE_KP_7: return KeypadKey{0x47, '7', SDL_SCANCODE_HOME};
    case SDL_SCANCODE_KP_8: return KeypadKey{0x48, '8', SDL_SCANCODE_UP};
    case SDL_SCANCODE_KP_9: return KeypadKey{0x49, '9', SDL_SCANCODE_PAGEUP};
    case SDL_SCANCODE_KP_4: return KeypadKey{0x4B, '4', SDL_SCANCODE_LEFT};
    case SDL_SCANCODE_KP_5: return KeypadKey{0x4C, '5', std::nullopt};
    case SDL_SCANCODE_KP_6: return KeypadKey{0x4D, '6', SDL_SCANCODE_RIGHT};
    case SDL_SCANCODE_KP_1: return KeypadKey{0x4F, '1', SDL_SCANCODE_END};
    case SDL_SCANCODE_KP_2: return KeypadKey{0x50, '2', SDL_SCANCODE_DOWN};
    case SDL_SCANCODE_KP_3: return KeypadKey{0x51, '3', SDL_SCANCODE_PAGEDOWN};
    case SDL_SCANCODE_KP_0: return KeypadKey{0x52, '0', SDL_SCANCODE_INSERT};
    case SDL_SCANCODE_KP_PERIOD: return KeypadKey{0x53, '.', SDL_SCANCODE_DELETE};
    default: return std::nullopt;
  }
}

// Keypad keys that Num Lock leaves alone.
std::optional<KeyRow> keypad_operator_row(SDL_Scancode s) {
  switch (s) {
    case SDL_SCANCODE_KP_DIVIDE: return KeyRow{0x352F, 0x352F, 0, 0};
    case SDL_SCANCODE_KP_MULTIPLY: return KeyRow{0x372A, 0x372A, 0, 0};
    case SDL_SCANCODE_KP_MINUS: return KeyRow{0x4A2D, 0x4A2D, 0, 0};
    case SDL_SCANCODE_KP_PLUS: return KeyRow{0x4E2B, 0x4E2B, 0, 0};
    case SDL_SCANCODE_KP_ENTER: return KeyRow{0x1C0D, 0x1C0D, 0x1C0A, 0};
    default: return std::nullopt;
  }
}

std::optional<std::uint16_t> pick(const KeyRow& row, std::uint16_t mod, bool shifted) {
  // The BIOS looks at Alt first, then Ctrl, then the shift state.
  std::uint16_t code = row.plain;
  if (mod & KMOD_ALT) {
    code = row.alt;
  } else if (mod & KMOD_CTRL) {
    code = row.ctrl;
  } else if (shifted) {
    code = row.shift;
  }
  if (code == 0) return std::nullopt;
  return code;
}

}  // namespace

std::optional<std::uint16_t> bios_keystroke(SDL_Scancode scancode, std::uint16_t mod) {
  const bool shift = (mod & KMOD_SHIFT) != 0;
  if (const auto row = letter_row(scancode)) return pick(*row, mod, shift != ((mod & KMOD_CAPS) != 0));
  if (const auto row = main_block_row(scancode)) return pick(*row, mod, shift);
  if (const auto row = function_row(scancode)) return pick(*row, mod, shift);
  if (const auto row = navigation_row(scancode)) return pick(*row, mod, shift);
  if (const auto row = keypad_operator_row(scancode)) return pick(*row, mod, shift);
  if (const auto pad = keypad_key(scancode)) {
    // Typing a character code with Alt held buffers nothing until Alt is released.
    if (mod & KMOD_ALT) return std::nullopt;
    const bool digits = shift != ((mod & KMOD_NUM) != 0);
    if (digits && !(mod & KMOD_CTRL)) return key(pad->scan, static_cast<std::uint8_t>(pad->digit));
    if (!pad->navigation) return std::nullopt;
    return pick(*navigation_row(*pad->navigation), mod, false);
  }
  return std::nullopt;
}

}  // namespace intro::platform::sdl
