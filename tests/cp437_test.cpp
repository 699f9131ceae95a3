// Code page 437 and UTF-8: the glyphs of the PC's text mode, the encoder's
// boundaries, the decoder's refusals, and the console's text as a terminal shows it.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/cp437.hpp"

namespace intro::base {
namespace {

TEST(Cp437Test, EveryRangeOfTheCodePageHasItsGlyph) {
  struct Case {
    std::uint8_t byte;
    char32_t shown;
  };
  const Case cases[] = {
      {0x00, 0x0000}, {0x01, 0x263A}, {0x0D, 0x266A}, {0x1F, 0x25BC}, {0x20, 0x0020}, {0x41, 0x0041},
      {0x7E, 0x007E}, {0x7F, 0x2302}, {0x80, 0x00C7}, {0xB0, 0x2591}, {0xE1, 0x00DF}, {0xFF, 0x00A0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cp437_to_unicode(c.byte), c.shown) << "byte " << int(c.byte);
  }
}

TEST(Cp437Test, AsciiMapsToItselfAndEveryOtherGlyphBackToItsByte) {
  struct Case {
    char32_t c;
    std::optional<std::uint8_t> byte;
  };
  const Case cases[] = {
      {0x0000, 0x00}, {0x0007, 0x07}, {0x0041, 0x41}, {0x007E, 0x7E}, {0x007F, 0x7F},
      {0x2302, 0x7F}, {0x263A, 0x01}, {0x25BC, 0x1F}, {0x00C7, 0x80}, {0x00A0, 0xFF},
      {0x20AC, std::nullopt},  // the euro sign: not in the code page
      {0x00C0, std::nullopt},  // A with grave: neither
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unicode_to_cp437(c.c), c.byte) << "U+" << std::hex << static_cast<std::uint32_t>(c.c);
  }
}

TEST(Cp437Test, Utf8TakesOneToFourBytesAtItsBoundaries) {
  struct Case {
    char32_t c;
    std::string_view utf8;
  };
  const Case cases[] = {
      {0x007F, "\x7F"},         {0x0080, "\xC2\x80"},         {0x07FF, "\xDF\xBF"},
      {0x0800, "\xE0\xA0\x80"}, {0xFFFF, "\xEF\xBF\xBF"},     {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) {
    std::string out;
    append_utf8(out, c.c);
    EXPECT_EQ(out, c.utf8) << "U+" << std::hex << static_cast<std::uint32_t>(c.c);
    std::size_t at = 0;
    EXPECT_EQ(decode_utf8(c.utf8, at), c.c) << "U+" << std::hex << static_cast<std::uint32_t>(c.c);
    EXPECT_EQ(at, c.utf8.size());
  }
}

// Each malformed sequence is refused one byte at a time, so that what
// follows it is read again from the next byte.
TEST(Cp437Test, MalformedUtf8IsRefusedAndSkippedByOneByte) {
  const std::string_view cases[] = {
      "\xC0\x80",              // an overlong NUL
      "\xC1\xBF",              // an overlong 0x7F
      "\xE0\x9F\xBF",          // an overlong 0x7FF
      "\xF0\x8F\xBF\xBF",      // an overlong 0xFFFF
      "\xED\xA0\x80",          // a surrogate, U+D800
      "\xED\xBF\xBF",          // U+DFFF
      "\xF4\x90\x80\x80",      // past U+10FFFF
      "\x80",                  // a continuation byte alone
      "\xF8\x88\x80\x80\x80",  // a five-byte form
      "\xC3\x41",              // cut by a plain letter
  };
  for (const std::string_view bytes : cases) {
    std::size_t at = 0;
    EXPECT_EQ(decode_utf8(bytes, at), std::nullopt) << testing::PrintToString(std::string(bytes));
    EXPECT_EQ(at, 1u) << testing::PrintToString(std::string(bytes));
  }
  // A text that ends inside a character, though the bytes after its end
  // would complete it (a line cut out of a longer one).
  const struct {
    std::string_view whole;
    std::size_t length;
  } cut[] = {{"\xC3\xA9", 1}, {"\xE2\x82\xAC", 2}, {"\xF0\x9F\x98\x80", 3}, {"\xF0\x9F\x98\x80", 1}};
  for (const auto& c : cut) {
    std::size_t at = 0;
    EXPECT_EQ(decode_utf8(c.whole.substr(0, c.length), at), std::nullopt) << c.length << " of " << c.whole.size();
    EXPECT_EQ(at, 1u) << c.length << " of " << c.whole.size();
  }
}

TEST(Cp437Test, TheConsolesTextIsShownAsATerminalShowsItWithALastLineBreak) {
  struct Case {
    std::string_view printed;
    std::string_view shown;
  };
  const Case cases[] = {
      {"Bye", "Bye\n"},
      {"Bye\r\n", "Bye\n"},
      {"a\r\nb", "a\nb\n"},
      {"a\rb\n", "a\rb\n"},             // a lone CR goes to the terminal as it is
      {"\x07" "ding\x07", "ding\n"},    // BEL sounds nothing here
      {"\ta\b", "\ta\b\n"},
      {"\x01\x7F\xE1", "\u263A\u2302\u00DF\n"},
      {"", "\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(console_text_to_utf8(c.printed), c.shown) << testing::PrintToString(std::string(c.printed));
  }
}

}  // namespace
}  // namespace intro::base
