// The browser's KeyboardEvent.code names as the USB HID usages that the BIOS
// keystroke table takes.
#include <gtest/gtest.h>

#include "platform/web/dom_keys.hpp"

namespace intro::platform::web {
namespace {

TEST(DomKeysTest, EveryLetterDigitAndFunctionKeyHasItsUsage) {
  // HID usages for letters run in alphabetical order from 0x04, so the expected value is plain
  // arithmetic: 'Z' gives 0x04 + 25 = 0x1D.
  for (char c = 'A'; c <= 'Z'; ++c) {
    EXPECT_EQ(usage_of_code(std::string("Key") + c), 0x04 + (c - 'A')) << c;
  }
  // Zero is left out of this loop because HID places it after 9, not before 1: Digit9 is 0x1E + 8
  // = 0x26 and Digit0 follows at 0x27, as Numpad9 at 0x61 is followed by Numpad0 at 0x62.
  for (char c = '1'; c <= '9'; ++c) {
    EXPECT_EQ(usage_of_code(std::string("Digit") + c), 0x1E + (c - '1')) << c;
    EXPECT_EQ(usage_of_code(std::string("Numpad") + c), 0x59 + (c - '1')) << c;
  }
  EXPECT_EQ(usage_of_code("Digit0"), 0x27);
  EXPECT_EQ(usage_of_code("Numpad0"), 0x62);
  for (int n = 1; n <= 12; ++n) EXPECT_EQ(usage_of_code("F" + std::to_string(n)), 0x3A + n - 1) << n;
}

TEST(DomKeysTest, NamedKeysHaveTheUsagesOfTheSameKeys) {
  struct Case {
    const char* code;
    std::uint16_t usage;
  };
  // OSLeft is another name some browsers give the left Meta key, so it must give that key's usage,
  // 0xE3.
  for (const Case& c : {Case{"Enter", 0x28}, Case{"Escape", 0x29}, Case{"Space", 0x2C}, Case{"Backquote", 0x35},
                        Case{"IntlBackslash", 0x64}, Case{"IntlHash", 0x32}, Case{"NumpadEnter", 0x58},
                        Case{"NumpadDecimal", 0x63}, Case{"ArrowUp", 0x52}, Case{"ShiftLeft", 0xE1},
                        Case{"MetaRight", 0xE7}, Case{"OSLeft", 0xE3}, Case{"NumLock", 0x53}}) {
    EXPECT_EQ(usage_of_code(c.code), c.usage) << c.code;
  }
}

TEST(DomKeysTest, NamesOfNoPcKeyAndMalformedNamesHaveNone) {
  // Near misses of the patterns above: no suffix, wrong case, one character too many, a leading
  // zero, and F0 and F13 just outside F1 to F12.
  for (const char* code : {"", "Key", "Keya", "KeyAA", "Digit", "Digit10", "Numpad", "NumpadA", "F0", "F01", "F13",
                           "F1x", "Fn", "AudioVolumeUp", "Lang1", "enter", "Unidentified"}) {
    EXPECT_FALSE(usage_of_code(code)) << '"' << code << '"';
  }
}

}  // namespace
}  // namespace intro::platform::web
