// KeyboardEvent.code names to USB HID usages.
#include "platform/web/dom_keys.hpp"

#include <array>

#include "platform/bios_keyboard/bios_keyboard.hpp"

namespace intro::platform::web {
namespace {

using namespace bios::usage;

struct NamedKey {
  std::string_view code;
  std::uint16_t usage = 0;
};

// The keys of the main block, the function row, the navigation block and the
// keypad, by their KeyboardEvent.code names. Letters and digits have names
// made from their character and are handled below.
constexpr std::array<NamedKey, 54> kNamedKeys{{
    {"Enter", kEnter},
    {"Escape", kEscape},
    {"Backspace", kBackspace},
    {"Tab", kTab},
    {"Space", kSpace},
    {"Minus", kMinus},
    {"Equal", kEquals},
    {"BracketLeft", kLeftBracket},
    {"BracketRight", kRightBracket},
    {"Backslash", kBackslash},
    {"IntlHash", kNonUsHash},
    {"Semicolon", kSemicolon},
    {"Quote", kApostrophe},
    {"Backquote", kGrave},
    {"Comma", kComma},
    {"Period", kPeriod},
    {"Slash", kSlash},
    {"CapsLock", kCapsLock},
    {"F11", kF11},
    {"F12", kF12},
    {"PrintScreen", kPrintScreen},
    {"ScrollLock", kScrollLock},
    {"Pause", kPause},
    {"Insert", kInsert},
    {"Home", kHome},
    {"PageUp", kPageUp},
    {"Delete", kDelete},
    {"End", kEnd},
    {"PageDown", kPageDown},
    {"ArrowRight", kRight},
    {"ArrowLeft", kLeft},
    {"ArrowDown", kDown},
    {"ArrowUp", kUp},
    {"NumLock", kNumLock},
    {"NumpadDivide", kKeypadDivide},
    {"NumpadMultiply", kKeypadMultiply},
    {"NumpadSubtract", kKeypadMinus},
    {"NumpadAdd", kKeypadPlus},
    {"NumpadEnter", kKeypadEnter},
    {"Numpad0", kKeypad0},
    {"NumpadDecimal", kKeypadPeriod},
    {"NumpadEqual", kKeypadEquals},
    {"IntlBackslash", kNonUsBackslash},
    {"ContextMenu", kApplication},
    {"ControlLeft", kLeftControl},
    {"ShiftLeft", kLeftShift},
    {"AltLeft", kLeftAlt},
    {"MetaLeft", kLeftGui},
    {"OSLeft", kLeftGui},  // the older name of MetaLeft
    {"ControlRight", kRightControl},
    {"ShiftRight", kRightShift},
    {"AltRight", kRightAlt},
    {"MetaRight", kRightGui},
    {"OSRight", kRightGui},
}};

// "F1" to "F10".
std::optional<std::uint16_t> function_key(std::string_view code) {
  if (code.size() < 2 || code.size() > 3 || code[0] != 'F') return std::nullopt;
  int n = 0;
  for (const char c : code.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > 10 || code[1] == '0') return std::nullopt;
  return static_cast<std::uint16_t>(kF1 + n - 1);
}

}  // namespace

std::optional<std::uint16_t> usage_of_code(std::string_view code) {
  // "KeyA" to "KeyZ", in alphabetical order.
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z') {
    return static_cast<std::uint16_t>(kA + (code[3] - 'A'));
  }
  // "Digit1" to "Digit9", then "Digit0".
  if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9') {
    return static_cast<std::uint16_t>(code[5] == '0' ? k0 : k1 + (code[5] - '1'));
  }
  // "Numpad1" to "Numpad9" ("Numpad0" is in the table).
  if (code.size() == 7 && code.starts_with("Numpad") && code[6] >= '1' && code[6] <= '9') {
    return static_cast<std::uint16_t>(kKeypad1 + (code[6] - '1'));
  }
  if (const auto f = function_key(code)) return f;
  for (const NamedKey& k : kNamedKeys) {
    if (k.code == code) return k.usage;
  }
  return std::nullopt;
}

}  // namespace intro::platform::web
