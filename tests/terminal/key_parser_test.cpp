// Terminal input to BIOS keystrokes: characters, control keys, escape sequences, unfinished input.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/terminal/key_parser.hpp"

namespace intro::platform::terminal {
namespace {

using Keys = std::vector<std::uint16_t>;

// A key packs the scan code in its high byte and the character in its low byte: 0x1E61 is scan
// code 0x1E with 'a' (0x61). Empty keys mean that the bytes are used up without a keystroke.
struct Case {
  const char* name;
  std::string bytes;
  Keys keys;
};

// The false argument says that nothing more will follow, so the parser has to settle every byte:
// consumed must equal the full length even where no key comes out.
void expect_keys(const Case& c) {
  const KeyInput in = parse_keys(c.bytes, false);
  EXPECT_EQ(in.keys, c.keys) << c.name;
  EXPECT_EQ(in.consumed, c.bytes.size()) << c.name;
  EXPECT_FALSE(in.interrupt) << c.name;
}

TEST(KeyParserTest, TypedCharactersGiveTheirScanCodeAndCharacter) {
  // Ctrl+@ needs the length constructor, because a string built from a literal would stop at the
  // NUL and be empty. The euro sign expects no key, yet its three bytes must still be consumed.
  const Case cases[] = {
      {"a", "a", {0x1E61}},           {"A", "A", {0x1E41}},           {"z", "z", {0x2C7A}},
      {"1", "1", {0x0231}},           {"0", "0", {0x0B30}},           {"!", "!", {0x0221}},
      {"space", " ", {0x3920}},       {"tilde", "~", {0x297E}},       {"slash", "/", {0x352F}},
      {"Enter", "\r", {0x1C0D}},      {"Ctrl+Enter", "\n", {0x1C0A}}, {"Tab", "\t", {0x0F09}},
      {"Backspace as DEL", "\x7f", {0x0E08}}, {"Backspace as BS", "\x08", {0x0E08}},
      {"Ctrl+A", "\x01", {0x1E01}},   {"Ctrl+@", std::string(1, '\0'), {0x0300}},
      {"Ctrl+]", "\x1d", {0x1B1D}},
      {"three in a row", "ab\r", {0x1E61, 0x3062, 0x1C0D}},
      {"a cp437 letter", "\xC3\xA9", {0x0082}},            // e acute
      {"a character no PC keyboard types", "\xE2\x82\xAC", {}},  // euro sign
  };
  for (const Case& c : cases) expect_keys(c);
}

TEST(KeyParserTest, EveryPrintableCharacterAndControlByteReachesTheBufferAsItself) {
  // The loop ends before 0x7F because DEL does not come back as itself: the table above expects it
  // as 0x0E08, the same key as 0x08.
  for (int c = 0; c < 0x7F; ++c) {
    if (c == 0x03 || c == 0x1A || c == 0x1B) continue;  // Ctrl+C interrupts, Ctrl+Z suspends; ESC starts a sequence
    const KeyInput in = parse_keys(std::string(1, static_cast<char>(c)), false);
    ASSERT_EQ(in.keys.size(), 1u) << "byte " << c;
    EXPECT_EQ(in.keys[0] & 0xFF, c) << "byte " << c;
    EXPECT_NE(in.keys[0] >> 8, 0) << "byte " << c << " has a scan code";
  }
}

TEST(KeyParserTest, EscapeSequencesCountAsOneKeyEach) {
  // The digits after ESC stand in a literal of their own because a hex escape takes in each hex
  // digit that follows, so "\x1b1" would be one oversized character. In the sequences with a
  // second parameter, 2 means Shift, 3 Alt and 5 Ctrl: 15;5 is Ctrl+F5, 0x6200. Shift+Up keeps the
  // plain Up code.
  const Case cases[] = {
      {"Up", "\x1b[A", {0x4800}},         {"Down", "\x1b[B", {0x5000}},      {"Right", "\x1b[C", {0x4D00}},
      {"Left", "\x1b[D", {0x4B00}},       {"Up, application mode", "\x1bOA", {0x4800}},
      {"Home", "\x1b[H", {0x4700}},       {"End", "\x1b[F", {0x4F00}},       {"Home VT", "\x1b[1~", {0x4700}},
      {"Insert", "\x1b[2~", {0x5200}},    {"Delete", "\x1b[3~", {0x5300}},   {"End VT", "\x1b[4~", {0x4F00}},
      {"Page Up", "\x1b[5~", {0x4900}},   {"Page Down", "\x1b[6~", {0x5100}}, {"Home rxvt", "\x1b[7~", {0x4700}},
      {"F1", "\x1bOP", {0x3B00}},         {"F4", "\x1bOS", {0x3E00}},        {"F1 VT", "\x1b[11~", {0x3B00}},
      {"F5", "\x1b[15~", {0x3F00}},       {"F6", "\x1b[17~", {0x4000}},      {"F10", "\x1b[21~", {0x4400}},
      {"F1 Linux console", "\x1b[[A", {0x3B00}}, {"F5 Linux console", "\x1b[[E", {0x3F00}},
      {"Shift+F1", "\x1b[1;2P", {0x5400}}, {"Alt+F1", "\x1b[1;3P", {0x6800}}, {"Ctrl+F5", "\x1b[15;5~", {0x6200}},
      {"Shift+Up", "\x1b[1;2A", {0x4800}}, {"Ctrl+Left", "\x1b[1;5D", {0x7300}},
      {"Ctrl+Page Down", "\x1b[6;5~", {0x7600}},
      {"Shift+Tab", "\x1b[Z", {0x0F00}},  {"Alt+x", "\x1bx", {0x2D00}},      {"Alt+1", "\x1b" "1", {0x7800}},
      {"Alt+0", "\x1b" "0", {0x8100}},    {"Esc Esc", "\x1b\x1b", {0x011B, 0x011B}},
      {"between characters", "a\x1b[Ab", {0x1E61, 0x4800, 0x3062}},
  };
  for (const Case& c : cases) expect_keys(c);
}

TEST(KeyParserTest, KeysTheOldKeyboardServicesNeverReturnAndTerminalReportsGiveNothing) {
  // These sequences must be swallowed whole. Were only the ESC of "\x1b[I" taken, the "[" and "I"
  // behind it would turn into typed characters.
  const Case cases[] = {
      {"F11", "\x1b[23~", {}},        {"F12", "\x1b[24~", {}},           {"Ctrl+Up", "\x1b[1;5A", {}},
      {"Alt+Left", "\x1b[1;3D", {}},  {"Ctrl+Delete", "\x1b[3;5~", {}},  {"Alt+comma", "\x1b,", {}},
      {"device attributes", "\x1b[?1;2c", {}}, {"focus in", "\x1b[I", {}}, {"unknown number", "\x1b[99~", {}},
  };
  for (const Case& c : cases) expect_keys(c);
}

TEST(KeyParserTest, UnfinishedInputWaitsForMoreOrEndsAsTypedKeys) {
  // Unlike Case, this states consumed separately, since a cut sequence leaves bytes behind for the
  // next call.
  struct Partial {
    const char* name;
    std::string bytes;
    bool more_may_follow;
    Keys keys;
    std::size_t consumed;
  };
  // The flag decides what a cut tail becomes. "a\x1b[" with more to come gives only 'a' and
  // consumes 1, so the two tail bytes stay with the caller. "\x1b[" with nothing to come gives Esc
  // and '[' and consumes 2. A lone UTF-8 lead byte makes no key and is dropped.
  const Partial cases[] = {
      {"lone ESC, more may come", "\x1b", true, {}, 0},
      {"lone ESC, nothing came", "\x1b", false, {0x011B}, 1},
      {"cut CSI kept", "a\x1b[", true, {0x1E61}, 1},
      {"cut CSI with parameters kept", "\x1b[1;5", true, {}, 0},
      {"cut CSI ends as Esc and characters", "\x1b[", false, {0x011B, 0x1A5B}, 2},
      {"cut SS3 kept", "\x1bO", true, {}, 0},
      {"cut UTF-8 kept", "\xC3", true, {}, 0},
      {"cut UTF-8 dropped", "\xC3", false, {}, 1},
      {"whole sequence while more may come", "\x1b[A", true, {0x4800}, 3},
  };
  for (const Partial& c : cases) {
    const KeyInput in = parse_keys(c.bytes, c.more_may_follow);
    EXPECT_EQ(in.keys, c.keys) << c.name;
    EXPECT_EQ(in.consumed, c.consumed) << c.name;
  }
}

TEST(KeyParserTest, ASequenceSplitOverTwoReadsIsOneKey) {
  // The tail "\x1b[1" could still become Home (1~) or F5 (15~), so the first call must not decide.
  std::string pending = "x\x1b[1";
  KeyInput first = parse_keys(pending, true);
  EXPECT_EQ(first.keys, (Keys{0x2D78}));
  // The consumed bytes go before new ones are added, or 'x' would be parsed again. Here consumed
  // is 1, "\x1b[1" stays, and "5~" completes it to "\x1b[15~", which is F5.
  pending.erase(0, first.consumed);
  pending += "5~";
  const KeyInput second = parse_keys(pending, true);
  EXPECT_EQ(second.keys, (Keys{0x3F00}));
  EXPECT_EQ(second.consumed, pending.size());
}

TEST(KeyParserTest, CtrlCInterruptsAndCtrlZSuspendsNotAsKeystrokesAndEachStopsTheParse) {
  // The split literal keeps 'b' out of the hex escape: "\x03b" would be the single character 0x3B.
  // Of the three bytes two are consumed, 'a' and the control byte, and 'b' is left unparsed.
  const KeyInput c = parse_keys("a\x03" "b", false);
  EXPECT_TRUE(c.interrupt);
  EXPECT_FALSE(c.suspend);
  EXPECT_EQ(c.keys, (Keys{0x1E61}));
  EXPECT_EQ(c.consumed, 2u);
  const KeyInput z = parse_keys("a\x1a" "b", false);
  EXPECT_TRUE(z.suspend);
  EXPECT_FALSE(z.interrupt);
  EXPECT_EQ(z.keys, (Keys{0x1E61}));
  EXPECT_EQ(z.consumed, 2u);
}

}  // namespace
}  // namespace intro::platform::terminal
