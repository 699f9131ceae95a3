// Which key presses reach the BIOS keyboard buffer, and as which keystroke.
#include <gtest/gtest.h>

#include "case_names.hpp"

#include <cctype>
#include <string>

#include "platform/sdl/bios_keys.hpp"

namespace intro::platform::sdl {
namespace {

// One key press and what the BIOS would store for it. The keystroke holds the scan code in its
// high byte and the ASCII character in its low byte, with 0 there for keys that have no character;
// nullopt means that nothing enters the buffer.
struct KeyCase {
  const char* what;
  SDL_Scancode scancode;
  // An int because combining two KMOD_ values with | yields an int, which does not convert back to
  // SDL's enum by itself; the test narrows it to 16 bits for the call.
  int mod;
  std::optional<std::uint16_t> keystroke;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of KeyCase;
// without it a failing parameter would be printed as raw bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.what; }

using intro::testing::case_name;

class BiosKeysTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(BiosKeysTest, KeyPressGivesTheBiosKeystroke) {
  const KeyCase& c = GetParam();
  // Both sides are compared as optionals, so "no keystroke" matches nullopt alone and cannot be
  // confused with a keystroke whose value is 0.
  EXPECT_EQ(bios_keystroke(c.scancode, static_cast<std::uint16_t>(c.mod)), c.keystroke) << c.what;
}

// Plain a is 0x1E61: scan code 0x1E, character 0x61. Shift and Caps Lock each make it 0x41 and
// together cancel out. Ctrl keeps the low five bits of the letter, so c (0x63) becomes 0x03; Alt
// clears the character and wins over Ctrl. Some combinations replace the scan code as well: Alt+1
// is 0x7800 though 1 is 0x0231, and F1 moves from 0x3B to 0x54 with Shift. On the keypad, Num Lock
// selects 0x4737 for 7, Shift turns that back into Home, and Ctrl gives 0x7700 whatever Num Lock
// says.
INSTANTIATE_TEST_SUITE_P(
    KeysThatEndTheShow, BiosKeysTest,
    ::testing::Values(KeyCase{"a", SDL_SCANCODE_A, KMOD_NONE, 0x1E61},
                      KeyCase{"Shift+a", SDL_SCANCODE_A, KMOD_LSHIFT, 0x1E41},
                      KeyCase{"Caps Lock a", SDL_SCANCODE_A, KMOD_CAPS, 0x1E41},
                      KeyCase{"Caps Lock Shift+a", SDL_SCANCODE_A, KMOD_CAPS | KMOD_RSHIFT, 0x1E61},
                      KeyCase{"Ctrl+c", SDL_SCANCODE_C, KMOD_LCTRL, 0x2E03},
                      KeyCase{"Alt+x", SDL_SCANCODE_X, KMOD_LALT, 0x2D00},
                      KeyCase{"Ctrl+Alt+x, Alt first as the BIOS looks", SDL_SCANCODE_X, KMOD_LCTRL | KMOD_LALT, 0x2D00},
                      KeyCase{"z", SDL_SCANCODE_Z, KMOD_NONE, 0x2C7A},
                      KeyCase{"1", SDL_SCANCODE_1, KMOD_NONE, 0x0231},
                      KeyCase{"Shift+2", SDL_SCANCODE_2, KMOD_LSHIFT, 0x0340},
                      KeyCase{"Alt+1", SDL_SCANCODE_1, KMOD_LALT, 0x7800},
                      KeyCase{"Caps Lock leaves digits", SDL_SCANCODE_1, KMOD_CAPS, 0x0231},
                      KeyCase{"slash", SDL_SCANCODE_SLASH, KMOD_NONE, 0x352F},
                      KeyCase{"Space", SDL_SCANCODE_SPACE, KMOD_NONE, 0x3920},
                      KeyCase{"Enter", SDL_SCANCODE_RETURN, KMOD_NONE, 0x1C0D},
                      KeyCase{"Esc", SDL_SCANCODE_ESCAPE, KMOD_NONE, 0x011B},
                      KeyCase{"Backspace", SDL_SCANCODE_BACKSPACE, KMOD_NONE, 0x0E08},
                      KeyCase{"Tab", SDL_SCANCODE_TAB, KMOD_NONE, 0x0F09},
                      KeyCase{"Shift+Tab", SDL_SCANCODE_TAB, KMOD_LSHIFT, 0x0F00},
                      KeyCase{"Up", SDL_SCANCODE_UP, KMOD_NONE, 0x4800},
                      KeyCase{"Ctrl+Left", SDL_SCANCODE_LEFT, KMOD_LCTRL, 0x7300},
                      KeyCase{"Insert", SDL_SCANCODE_INSERT, KMOD_NONE, 0x5200},
                      KeyCase{"Delete", SDL_SCANCODE_DELETE, KMOD_NONE, 0x5300},
                      KeyCase{"Home", SDL_SCANCODE_HOME, KMOD_NONE, 0x4700},
                      KeyCase{"End", SDL_SCANCODE_END, KMOD_NONE, 0x4F00},
                      KeyCase{"Page Up", SDL_SCANCODE_PAGEUP, KMOD_NONE, 0x4900},
                      KeyCase{"Page Down", SDL_SCANCODE_PAGEDOWN, KMOD_NONE, 0x5100},
                      KeyCase{"F1", SDL_SCANCODE_F1, KMOD_NONE, 0x3B00},
                      KeyCase{"F10", SDL_SCANCODE_F10, KMOD_NONE, 0x4400},
                      KeyCase{"Shift+F1", SDL_SCANCODE_F1, KMOD_LSHIFT, 0x5400},
                      KeyCase{"Alt+F10", SDL_SCANCODE_F10, KMOD_LALT, 0x7100},
                      KeyCase{"keypad 7 with Num Lock", SDL_SCANCODE_KP_7, KMOD_NUM, 0x4737},
                      KeyCase{"keypad 7 without Num Lock", SDL_SCANCODE_KP_7, KMOD_NONE, 0x4700},
                      KeyCase{"Shift+keypad 7 with Num Lock is Home", SDL_SCANCODE_KP_7, KMOD_NUM | KMOD_LSHIFT, 0x4700},
                      KeyCase{"Ctrl+keypad 7 with Num Lock is Ctrl+Home", SDL_SCANCODE_KP_7, KMOD_NUM | KMOD_LCTRL,
                              0x7700},
                      KeyCase{"keypad point with Num Lock", SDL_SCANCODE_KP_PERIOD, KMOD_NUM, 0x532E},
                      KeyCase{"keypad 5 with Num Lock", SDL_SCANCODE_KP_5, KMOD_NUM, 0x4C35},
                      KeyCase{"keypad Enter", SDL_SCANCODE_KP_ENTER, KMOD_NONE, 0x1C0D},
                      KeyCase{"keypad plus", SDL_SCANCODE_KP_PLUS, KMOD_NONE, 0x4E2B}),
    case_name<KeyCase>);

// The same test runs over the presses that must leave the buffer untouched; the prefix has to
// differ from the first suite's to keep the test names unique. Shift, Ctrl and Alt come with their
// own modifier bit set, as SDL reports the state with the pressed key included. Several rows show
// that the answer depends on the combination and not on the key alone: 1 gives a keystroke plain
// or with Alt but none with Ctrl, Up loses its 0x4800 when Alt is held, and keypad 5 has one only
// with Num Lock on.
INSTANTIATE_TEST_SUITE_P(
    KeysThatDoNot, BiosKeysTest,
    ::testing::Values(KeyCase{"left Shift", SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, std::nullopt},
                      KeyCase{"right Shift", SDL_SCANCODE_RSHIFT, KMOD_RSHIFT, std::nullopt},
                      KeyCase{"Ctrl", SDL_SCANCODE_LCTRL, KMOD_LCTRL, std::nullopt},
                      KeyCase{"right Ctrl", SDL_SCANCODE_RCTRL, KMOD_RCTRL, std::nullopt},
                      KeyCase{"Alt", SDL_SCANCODE_LALT, KMOD_LALT, std::nullopt},
                      KeyCase{"AltGr", SDL_SCANCODE_RALT, KMOD_RALT, std::nullopt},
                      KeyCase{"Caps Lock", SDL_SCANCODE_CAPSLOCK, KMOD_NONE, std::nullopt},
                      KeyCase{"Num Lock", SDL_SCANCODE_NUMLOCKCLEAR, KMOD_NONE, std::nullopt},
                      KeyCase{"Scroll Lock", SDL_SCANCODE_SCROLLLOCK, KMOD_NONE, std::nullopt},
                      KeyCase{"Windows key", SDL_SCANCODE_LGUI, KMOD_NONE, std::nullopt},
                      KeyCase{"right Windows key", SDL_SCANCODE_RGUI, KMOD_NONE, std::nullopt},
                      KeyCase{"menu key", SDL_SCANCODE_APPLICATION, KMOD_NONE, std::nullopt},
                      KeyCase{"F11", SDL_SCANCODE_F11, KMOD_NONE, std::nullopt},
                      KeyCase{"F12", SDL_SCANCODE_F12, KMOD_NONE, std::nullopt},
                      KeyCase{"Ctrl+1, which has no keystroke", SDL_SCANCODE_1, KMOD_LCTRL, std::nullopt},
                      KeyCase{"Alt+Up, reported only by the extended functions", SDL_SCANCODE_UP, KMOD_LALT,
                              std::nullopt},
                      KeyCase{"keypad 5 without Num Lock", SDL_SCANCODE_KP_5, KMOD_NONE, std::nullopt},
                      KeyCase{"Alt+keypad digit, the start of a typed code", SDL_SCANCODE_KP_6, KMOD_LALT | KMOD_NUM,
                              std::nullopt},
                      KeyCase{"Print Screen", SDL_SCANCODE_PRINTSCREEN, KMOD_NONE, std::nullopt},
                      KeyCase{"a media key", SDL_SCANCODE_AUDIONEXT, KMOD_NONE, std::nullopt}),
    case_name<KeyCase>);

}  // namespace
}  // namespace intro::platform::sdl
