// The scroll text markup: codes, operands, escapes, line breaks and errors.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/markup.hpp"
#include "kit/source_error.hpp"
#include "kit/kit_support.hpp"

namespace intro::kit {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Checks parse_markup and render_markup against bytes and messages written out by hand, and
// against each other. Two parameterised suites feed tables of markup to the parser, one comparing
// the bytes and the other the SourceError's message; single tests then cover warnings, line
// widths, the round trip and find_text_end. Much turns on the byte values 0xE7 and 0xF1 to 0xF7,
// which are codes when they stand alone but plain values as operands.
struct ParseCase {
  const char* markup;
  Bytes bytes;
};

// GoogleTest finds this by argument-dependent lookup, so a failing case is shown by its markup and
// not as a dump of the struct.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << '"' << c.markup << '"'; }

class MarkupParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(MarkupParseTest, GivesTheBytesItStandsFor) {
  EXPECT_EQ(parse_markup(GetParam().markup, "t.txt"), GetParam().bytes) << GetParam().markup;
}

// Line breaks at the end vanish and each one before that becomes a space, CR LF counting as one.
// {font 1} stores the digit's character, 0x31, not the number. {glyph 0xE7} needs 0xF7 in front
// because a bare 0xE7 is a code, while 0xF0 is none and goes in alone.
INSTANTIATE_TEST_SUITE_P(
    EveryCodeAndEscape, MarkupParseTest,
    ::testing::Values(
        ParseCase{"AB", {0x41, 0x42}},
        ParseCase{"HELLO\nWORLD", {'H', 'E', 'L', 'L', 'O', ' ', 'W', 'O', 'R', 'L', 'D'}},
        ParseCase{"A\r\nB", {'A', ' ', 'B'}},
        ParseCase{"A\n\n\n", {'A'}},
        ParseCase{"A\n\nB", {'A', ' ', ' ', 'B'}},
        ParseCase{"A \n", {'A', ' '}},
        ParseCase{"\xC3\xA9\xE2\x96\x91\xE2\x99\xA5", {0x82, 0xB0, 0x03}},  // é ░ ♥
        ParseCase{"{{x}}", {'{', 'x', '}'}},
        ParseCase{"{faster}{SLOWER}{VFaster}{vslower}", {0xF2, 0xF3, 0xF4, 0xF5}},
        ParseCase{"{colours 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 0xFF}",
                  {0xF1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xFF}},
        ParseCase{"{colors 231 231 231 231 231 231 231 231 231 231 231 231 231 231 231 231}",
                  {0xF1, 0xE7, 0xE7, 0xE7, 0xE7, 0xE7, 0xE7, 0xE7, 0xE7, 0xE7, 0xE7, 0xE7, 0xE7, 0xE7, 0xE7, 0xE7, 0xE7}},
        ParseCase{"{direction S}{direction U}{direction D}{direction 0xE7}", {0xF6, 'S', 0xF6, 'U', 0xF6, 'D', 0xF6, 0xE7}},
        ParseCase{"{font 1}{font 5}", {0xF7, '1', 0xF7, '5'}},
        ParseCase{"{byte 0}{byte 0xe7}{byte 255}", {0x00, 0xE7, 0xFF}},
        ParseCase{"{glyph 0x41}{glyph 0xE7}{glyph 0xF2}{glyph 0xF0}", {0x41, 0xF7, 0xE7, 0xF7, 0xF2, 0xF0}},
        ParseCase{"{ font   2 }", {0xF7, '2'}},
        ParseCase{"", {}}));

struct ErrorCase {
  const char* markup;
  const char* where;  // "file:line:column"
  const char* says;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.where; }

class MarkupErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(MarkupErrorTest, IsRefusedWithLineAndColumn) {
  const std::string what = testing::refusal([this] { parse_markup(GetParam().markup, "t.txt"); });
  // The colon after the place keeps an expected 1:1 from matching 1:10.
  EXPECT_EQ(what.rfind(std::string(GetParam().where) + ": ", 0), 0u) << what;
  EXPECT_NE(what.find(GetParam().says), std::string::npos) << what;
}

// Columns count characters, not bytes: é takes two bytes, yet the τ after it is at column 2. An
// unknown name or a wrong operand count is told at the name, just after the brace, a bad operand
// at the operand itself: in "ab {font 6}" the 6 is the tenth character.
INSTANTIATE_TEST_SUITE_P(
    Errors, MarkupErrorTest,
    ::testing::Values(
        ErrorCase{"AB\nC{fastr}", "t.txt:2:3", "unknown code {fastr}; did you mean {faster}?"},
        ErrorCase{"{colour red}", "t.txt:1:2",
                  "unknown code {colour}; did you mean {colours}? It takes 16 palette entries, the rows' from the top: "
                  "{colours 160 161 ... 175}; a colour by name (\"red\") goes in intro.toml's [palette] ramp, whose "
                  "entries the code then names"},
        ErrorCase{"{sparkle}", "t.txt:1:2",
                  "unknown code {sparkle}; expected colours, faster, slower, vfaster, vslower, direction, font, byte or "
                  "glyph"},
        ErrorCase{"ab {font 6}", "t.txt:1:10", "expected 1 to 5"},
        ErrorCase{"{font}", "t.txt:1:2", "takes 1 operand, found 0"},
        ErrorCase{"{colours 1 2 3}", "t.txt:1:2", "takes 16 operands, found 3"},
        ErrorCase{"{colours 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 256}", "t.txt:1:46", "a palette index '256'"},
        ErrorCase{"{direction x}", "t.txt:1:12", "expected S (stands), U (up), D (down) or a byte value"},
        ErrorCase{"{byte 0x1G}", "t.txt:1:7", "a byte value '0x1G'"},
        ErrorCase{"x\n\n  {faster", "t.txt:3:3", "'{' without its '}'"},
        ErrorCase{"a}b", "t.txt:1:2", "a lone '}'"},
        ErrorCase{"{}", "t.txt:1:1", "an empty code"},
        ErrorCase{"\xC3\xA9\xCF\x84", "t.txt:1:2", "is byte 0xE7, a code"},  // éτ
        ErrorCase{"\xC2\xB1", "t.txt:1:1", "{glyph 0xF1}"},                // ±
        ErrorCase{"ok \xE2\x82\xAC", "t.txt:1:4", "not in code page 437"},   // €
        ErrorCase{"\xFF", "t.txt:1:1", "malformed UTF-8"}));

TEST(MarkupTest, EveryCharacterCodePage437LacksIsToldInOneErrorWithItsUsualReplacement) {
  // é is in code page 437; —, €, ő and ꙮ are not, and — comes twice.
  const std::string markup = "Caf\u00e9 \u2014 5 \u20ac\n\u2014 Gy\u0151r \ua66e";
  // The count is of different characters, so the dash that comes twice makes one entry, at its
  // first place. A single one, as in the check below, is told in one line without a list.
  EXPECT_EQ(testing::refusal([&] { parse_markup(markup, "t.txt"); }),
            "t.txt:1:6: 4 characters are not in code page 437 ({byte N} or {glyph N} give a byte of your choice):\n"
            "  t.txt:1:6: '\u2014' (U+2014), 2 times: write - instead\n"
            "  t.txt:1:10: '\u20ac' (U+20AC): write EUR instead\n"
            "  t.txt:2:5: '\u0151' (U+0151): write \u00f6 instead\n"
            "  t.txt:2:8: '\ua66e' (U+A66E)");
  EXPECT_EQ(testing::refusal([] { parse_markup("it\u2019s", "t.txt"); }),
            "t.txt:1:3: '\u2019' (U+2019) is not in code page 437: write ' instead ({byte N} or {glyph N} give a byte "
            "of your choice)");
}

TEST(MarkupTest, ATabReadsAsSpacesToTheNextMultipleOfEightColumnsWithOneWarning) {
  struct Case {
    const char* markup;
    const char* text;
  };
  // Columns are those of the markup, not of the bytes made: {font 1} fills eight though it gives
  // two bytes, so the TAB after it adds eight spaces. é is one column and leaves seven, and a line
  // break starts the count again. The 0xF7 literal is split because its hex escape would take in
  // the 1.
  for (const Case c : {Case{"a\tb", "a       b"}, Case{"\tx", "        x"}, Case{"abcdefgh\tx", "abcdefgh        x"},
                       Case{"\u00e9\tx", "\x82       x"}, Case{"a\nb\tc", "a b       c"},
                       Case{"{font 1}\tx", "\xF7" "1        x"}}) {
    std::vector<std::string> warnings;
    const Bytes bytes = parse_markup(c.markup, "t.txt", static_cast<std::size_t>(-1), nullptr, &warnings);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.text) << c.markup;
    EXPECT_EQ(warnings.size(), 1u) << c.markup;
  }
  std::vector<std::string> warnings;
  parse_markup("x\n  \ty\tz", "t.txt", static_cast<std::size_t>(-1), nullptr, &warnings);
  EXPECT_EQ(warnings, std::vector<std::string>{"t.txt:2:3: warning: 2 TABs, the first here, read as spaces up to the next "
                                               "multiple of 8 columns, as a terminal shows it; write spaces to choose "
                                               "how many"});
}

TEST(MarkupTest, RenderingThenParsingGivesEveryByteBack) {
  // Every byte in every position a text can hold it: as a character, as an
  // operand of each code, and the codes without their operands.
  Bytes text;
  for (int b = 0; b < 256; ++b) {
    const auto v = static_cast<std::uint8_t>(b);
    // Standing alone these bytes would be codes, so they enter as operands instead: on the next
    // line, and in the 0xF1 rows, whose sixteen runs of 16 cover 0 to 255.
    if (v != 0xE7 && !(v >= 0xF1 && v <= 0xF7)) text.push_back(v);
    text.insert(text.end(), {0xF6, v, 0xF7, v});
    if (b % 16 == 0) {
      text.push_back(0xF1);
      for (int k = 0; k < 16; ++k) text.push_back(static_cast<std::uint8_t>(b + k));
    }
  }
  // The double space and the one at the very end are what breaking lines at spaces could lose.
  text.insert(text.end(), {0xF2, 0xF3, 0xF4, 0xF5, ' ', ' ', 'x', ' '});
  const std::string markup = render_markup(text, 40);
  EXPECT_EQ(parse_markup(markup, "t.txt"), text);
  EXPECT_EQ(parse_markup(render_markup(text, 0), "t.txt"), text);
}

TEST(MarkupTest, LongLinesAreBrokenAtSpacesButNeverAtTheLastByte) {
  const std::string words = "ONE TWO THREE FOUR FIVE SIX SEVEN ";
  const Bytes text(words.begin(), words.end());
  const std::string markup = render_markup(text, 8);
  // A break replaces the first space met once the line has 8 characters: ONE TWO is 7, so THREE
  // still joins it. The space after SEVEN stays, since a line break at the end of a text reads as
  // nothing and the space would be lost.
  EXPECT_EQ(markup, "ONE TWO THREE\nFOUR FIVE\nSIX SEVEN \n");
  EXPECT_EQ(parse_markup(markup, "t.txt"), text);
}

TEST(MarkupTest, CodesAreWrittenByName) {
  const Bytes text{0xF1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0xF2, 0xF6, 'U', 0xF7, '3',
                   0xF7, 0xE7, '{', 0xF7, 'A'};
  // What 0xF7 becomes depends on the byte after it: a font digit gives {font 3}, a code's value
  // {glyph 0xE7}, and A fits neither, so 0xF7 is written as a byte and A follows plainly.
  EXPECT_EQ(render_markup(text),
            "{colours 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16}{faster}{direction U}{font 3}{glyph 0xE7}{{{byte 0xF7}A\n");
}

TEST(MarkupTest, TheEndOfATextIsItsFirstCodeEndOutsideOperands) {
  EXPECT_EQ(find_text_end(Bytes{'A', 0xE7, 'B'}), 1u);
  EXPECT_EQ(find_text_end(Bytes{0xF7, 0xE7, 'B', 0xE7}), 3u);
  EXPECT_EQ(find_text_end(Bytes{0xF6, 0xE7, 0xE7}), 2u);
  // 0xF1 takes 16 operands and just one byte is left, so the 0xE7 counts as an operand and no end
  // is found.
  EXPECT_EQ(find_text_end(Bytes{'A', 0xF1, 0xE7}), std::nullopt);
}

}  // namespace
}  // namespace intro::kit
