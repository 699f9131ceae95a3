// KeyboardEvent.code names to USB HID usages.
#include "platform/web/dom_keys.hpp"

#include <array>

namespace intro::platform::web {
namespace {

struct NamedKey {
  std::string_view code;
  std::uint16_t usage = 0;
};

// The keys of the main block, the function row, the navigation block and the
// keypad, by their KeyboardEvent.code names. Letters and digits have names
// made from their character and are handled below.
constexpr std::array<NamedKey, 54> kNamedKeys{{
    {"Enter", 0x28},        {"Escape", 0x29},      {"Backspace", 0x2A},    {"Tab", 0x2B},
    {"Space", 0x2C},        {"Minus", 0x2D},       {"Equal", 0x2E},        {"BracketLeft", 0x2F},
    {"BracketRight", 0x30}, {"Backslash", 0x31},   {"Semicolon", 0x33},    {"Quote", 0x34},
    {"Backquote", 0x35},    {"Comma", 0x36},       {"Period", 0x37},       {"Slash", 0x38},
    {"CapsLock", 0x39},     {"F11", 0x44},         {"F12", 0x45},          {"PrintScreen", 0x46},
    {"ScrollLock", 0x47},   {"Pause", 0x48},       {"Insert", 0x49},       {"Home", 0x4A},
    {"PageUp", 0x4B},       {"Delete", 0x4C},      {"End", 0x4D},          {"PageDown", 0x4E},
    {"ArrowRight", 0x4F},   {"ArrowLeft", 0x50},   {"ArrowDown", 0x51},    {"ArrowUp", 0x52},
    {"NumLock", 0x53},      {"NumpadDivide", 0x54}, {"NumpadMultiply", 0x55}, {"NumpadSubtract", 0x56},
    {"NumpadAdd", 0x57},    {"NumpadEnter", 0x58}, {"NumpadDecimal", 0x63}, {"IntlBackslash", 0x64},
    {"ContextMenu", 0x65},  {"ControlLeft", 0xE0}, {"ShiftLeft", 0xE1},    {"AltLeft", 0xE2},
    {"MetaLeft", 0xE3},     {"ControlRight", 0xE4}, {"ShiftRight", 0xE5},  {"AltRight", 0xE6},
    {"MetaRight", 0xE7},    {"OSLeft", 0xE3},      {"OSRight", 0xE7},      {"Numpad0", 0x62},
    {"NumpadEqual", 0x67},  {"IntlHash", 0x32},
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
  return static_cast<std::uint16_t>(0x3A + n - 1);
}

}  // namespace

std::optional<std::uint16_t> usage_of_code(std::string_view code) {
  // "KeyA" to "KeyZ": usages 04h to 1Dh.
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z') {
    return static_cast<std::uint16_t>(0x04 + (code[3] - 'A'));
  }
  // "Digit1" to "Digit9", then "Digit0": usages 1Eh to 27h.
  if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9') {
    return static_cast<std::uint16_t>(code[5] == '0' ? 0x27 : 0x1E + (code[5] - '1'));
  }
  // "Numpad1" to "Numpad9": usages 59h to 61h ("Numpad0" is in the table).
  if (code.size() == 7 && code.starts_with("Numpad") && code[6] >= '1' && code[6] <= '9') {
    return static_cast<std::uint16_t>(0x59 + (code[6] - '1'));
  }
  if (const auto f = function_key(code)) return f;
  for (const NamedKey& k : kNamedKeys) {
    if (k.code == code) return k.usage;
  }
  return std::nullopt;
}

}  // namespace intro::platform::web
