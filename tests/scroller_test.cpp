// step_scroller: reading the text, the codes, entering characters and the shift.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scroller/step_scroller.hpp"
#include "support.hpp"

namespace intro {
namespace {

using testing::entered_font;
using testing::entered_glyph;
using testing::set_text;

class ScrollerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::set_tell_tale_fonts(d);
    std::fill(d.row_colours(1).begin(), d.row_colours(1).end(), std::uint8_t{7});
  }
  // Steps scroller 1 and returns the glyph entered in this frame, or -1.
  int step() { return testing::step_and_see_entry(s) ? entered_glyph(d, 1) : -1; }
  // The glyphs entered over `frames` frames.
  std::vector<int> entries(int frames) {
    std::vector<int> out;
    for (int i = 0; i < frames; ++i) {
      if (const int g = step(); g >= 0) out.push_back(g);
    }
    return out;
  }
  // The glyph whose top row stands in buffer row 0 from column `x` on.
  std::uint8_t glyph_at(std::size_t x) { return testing::cells_to_bits(d.scroll_rows(1).data() + x); }

  testing::Machine m;
  IntroData d = m.data;
  ScrollerState s{d, 1};
};

TEST_F(ScrollerTest, ATextThatStartsWithCodeEndShowsEndlessSpaces) {
  set_text(d, 1, {0xE7, 'A'});
  for (int i = 0; i < 12; ++i) {
    const int g = step();
    if (g >= 0) {
      EXPECT_EQ(g, 0x20);
    }
    EXPECT_EQ(static_cast<std::uint16_t>(d.text_index(1)), 0xFFFF);
  }
}

TEST_F(ScrollerTest, AOneCharacterTextAlternatesWithSpacesEightPixelsApart) {
  set_text(d, 1, {'A'});
  EXPECT_EQ(entries(16), (std::vector<int>{'A', ' ', 'A', ' '}));
  // Entered every fourth frame at speed 2: after 16 frames the last entry has
  // moved 8 px, and the characters stand 8 columns apart.
  EXPECT_EQ(glyph_at(312), ' ');
  EXPECT_EQ(glyph_at(304), 'A');
  EXPECT_EQ(glyph_at(296), ' ');
  EXPECT_EQ(glyph_at(288), 'A');
}

TEST(ScrollerCodes, FontCodeOperandsOtherThanADigitAreDrawnAsGlyphs) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> text;
    std::vector<int> glyphs;
  };
  const std::vector<Case> cases = {
      {"digit 9", {0xF7, '9', 'B'}, {'9', 'B'}},
      {"CODE_END does not end the text", {0xF7, 0xE7, 'B'}, {0xE7, 'B'}},
      {"CODE_FASTER is drawn, not obeyed", {0xF7, 0xF2, 'B'}, {0xF2, 'B'}},
      {"0xF0 and 0xFF draw their glyphs", {0xF7, 0xF0, 0xF7, 0xFF}, {0xF0, 0xFF}},
      {"a row-colour code drawn leaves its bytes as text", {0xF7, 0xF1, 'C', 'D'}, {0xF1, 'C', 'D'}},
      // The characters on either side of "1" to "5" are no font digits.
      {"digit 0", {0xF7, '0', 'B'}, {'0', 'B'}},
      {"digit 6", {0xF7, '6', 'B'}, {'6', 'B'}},
      {"slash, below 1", {0xF7, '/', 'B'}, {'/', 'B'}},
      {"colon, above 9", {0xF7, ':', 'B'}, {':', 'B'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Machine m;
    IntroData d = m.data;
    testing::set_tell_tale_fonts(d);
    std::fill(d.row_colours(1).begin(), d.row_colours(1).end(), std::uint8_t{7});
    std::copy(c.text.begin(), c.text.end(), d.text(1).begin());
    ScrollerState s(d, 1);
    const std::uint16_t font_before = d.font_offset(1);
    std::vector<int> got;
    std::vector<int> fonts;
    for (std::size_t frame = 0; frame < c.glyphs.size() * 4; ++frame) {
      if (!testing::step_and_see_entry(s)) continue;
      got.push_back(entered_glyph(d, 1));
      fonts.push_back(entered_font(d, 1));
    }
    EXPECT_EQ(got, c.glyphs);
    EXPECT_EQ(fonts, std::vector<int>(c.glyphs.size(), 3)) << "every character in font 3";
    EXPECT_EQ(static_cast<std::uint16_t>(d.font_offset(1)), font_before);
    EXPECT_EQ(static_cast<std::uint16_t>(d.speed_index(1)), 1);
  }
}

TEST_F(ScrollerTest, FontDigitsSelectFontsAndApplyToTheCharacterOfTheSameEntry) {
  set_text(d, 1, {0xF7, '1', 'A', 0xF7, '5', 'B'});
  step();
  EXPECT_EQ(entered_glyph(d, 1), 'A');
  EXPECT_EQ(entered_font(d, 1), 1);
  EXPECT_EQ(static_cast<std::uint16_t>(d.font_offset(1)), 0x0000);
  entries(4);
  EXPECT_EQ(entered_glyph(d, 1), 'B');
  EXPECT_EQ(entered_font(d, 1), 5);
  EXPECT_EQ(static_cast<std::uint16_t>(d.font_offset(1)), 0x4000);
}

TEST_F(ScrollerTest, RowColourOperandsAreTakenAsTheyStandEvenCodeEnd) {
  set_text(d, 1, {0xF1, 1, 2, 3, 4, 5, 6, 0xE7, 8, 9, 10, 11, 12, 0xF2, 14, 0, 16, 'A'});
  d.fonts()[2 * kFontBytes + 'A' * kGlyphBytes + 0] = 0xFF;  // font 3, glyph 'A', row 0 all set
  step();
  const std::vector<std::uint8_t> expected{1, 2, 3, 4, 5, 6, 0xE7, 8, 9, 10, 11, 12, 0xF2, 14, 0, 16};
  EXPECT_EQ(std::vector<std::uint8_t>(d.row_colours(1).begin(), d.row_colours(1).end()), expected);
  EXPECT_EQ(static_cast<std::uint16_t>(d.text_index(1)), 17) << "the text did not wrap at the operand";
  EXPECT_EQ(d.glyph_cells(1)[0], 1) << "row 0 is drawn in the new colour 1";
  EXPECT_EQ(static_cast<std::uint16_t>(d.speed_index(1)), 1) << "0xF2 as an operand is a colour";
}

TEST_F(ScrollerTest, SpeedCodesLoadSpeedAndWordsFromTheTables) {
  struct Case {
    std::vector<std::uint8_t> codes;
    std::uint16_t index, speed;
    std::uint8_t words;
  };
  for (const Case& c : std::vector<Case>{{{0xF2}, 2, 4, 162},
                                         {{0xF2, 0xF2}, 3, 8, 160},
                                         {{0xF3}, 0, 0, 164},
                                         {{0xF2, 0xF3}, 1, 2, 163}}) {
    testing::Machine fresh;
    IntroData f = fresh.data;
    std::span<std::uint8_t> text = f.text(1);
    std::copy(c.codes.begin(), c.codes.end(), text.begin());
    text[c.codes.size()] = 'A';
    ScrollerState fs(f, 1);
    step_scroller(fs);
    EXPECT_EQ(static_cast<std::uint16_t>(f.speed_index(1)), c.index);
    EXPECT_EQ(static_cast<std::uint16_t>(f.speed(1)), c.speed);
    EXPECT_EQ(f.words_per_row(1), c.words);
    EXPECT_EQ(f.pixel_count(1), c.speed) << "the entry frame shifts by the new speed";
  }
}

TEST_F(ScrollerTest, EntryCadenceFollowsTheSpeedAndSpeedZeroStopsTheStrip) {
  // speed index -> entries in 16 frames
  const std::array<int, 4> expected_entries{16, 4, 8, 16};
  for (std::uint16_t index = 0; index < 4; ++index) {
    testing::Machine fresh;
    IntroData f = fresh.data;
    testing::set_tell_tale_fonts(f);
    std::fill(f.row_colours(1).begin(), f.row_colours(1).end(), std::uint8_t{9});
    f.speed_index(1) = index;
    f.speed(1) = f.speed_table()[index];
    f.words_per_row(1) = f.words_table()[index];
    std::fill(f.text(1).begin(), f.text(1).begin() + 100, std::uint8_t{'Q'});
    f.scroll_rows(1)[5] = 0x42;  // a marker in the visible part of row 0
    ScrollerState fs(f, 1);
    int entered = 0;
    for (int i = 0; i < 16; ++i) entered += testing::step_and_see_entry(fs) ? 1 : 0;
    SCOPED_TRACE(index);
    EXPECT_EQ(entered, expected_entries[index]);
    const std::size_t moved = 16u * f.speed_table()[index];
    if (moved <= 5) {
      EXPECT_EQ(f.scroll_rows(1)[5 - moved], 0x42);
    }
    if (index == 0) {
      EXPECT_EQ(f.scroll_rows(1)[5], 0x42) << "speed 0 moves nothing";
      EXPECT_EQ(f.pixel_count(1), 0);
    }
  }
}

TEST_F(ScrollerTest, CharactersReadWhileStoppedAreNeverShown) {
  set_text(d, 1, {'X', 0xF3, 'Y', 'Z', 0xF2, 'W'});
  EXPECT_EQ(entries(7), (std::vector<int>{'X', 'Y', 'Z', 'W'}));
  EXPECT_EQ(glyph_at(318), 'W');
  EXPECT_EQ(glyph_at(310), 'X');
  // The text goes on (X, W, space, X, W, ...): Y and Z never reach the
  // visible columns. All characters stand at columns congruent to the newest
  // one's modulo 8.
  std::size_t newest = 318;
  for (int frame = 8; frame < 300; ++frame) {
    const bool entered = step() >= 0;
    newest = (entered ? kEntryColumn : newest) - d.speed(1);
    const std::size_t phase = newest % 8;
    for (std::size_t x = phase; x + 8 <= kEntryColumn; x += 8) {
      const std::uint8_t g = glyph_at(x);
      ASSERT_TRUE(g == 0 || g == 'X' || g == 'W' || g == ' ') << "frame " << frame << " column " << x << ": " << int(g);
    }
  }
}

TEST_F(ScrollerTest, UnbalancedSpeedCodesActAgainOnEveryPass) {
  set_text(d, 1, {'A', 0xF2, 'B'});
  entries(4);  // A (index 1, 4 frames)
  step();      // B, after the code: index 2
  EXPECT_EQ(static_cast<std::uint16_t>(d.speed_index(1)), 2);
  while (step() != 'A') {
  }  // the next pass
  while (step() != 'B') {
  }
  EXPECT_EQ(static_cast<std::uint16_t>(d.speed_index(1)), 3);
}

TEST_F(ScrollerTest, VerticalAndDirectionCodesChangeOnlyTheirFields) {
  set_text(d, 1, {0xF4, 'A', 0xF5, 0xF6, 'S', 'B', 0xF6});
  step();
  EXPECT_EQ(static_cast<std::uint16_t>(d.vertical_step(1)), 960);
  entries(4);
  EXPECT_EQ(static_cast<std::uint16_t>(d.vertical_step(1)), 640);
  EXPECT_EQ(d.direction(1), 'S');
  // 0xF6 as the last byte before CODE_END takes the CODE_END as its operand;
  // the fill's next 0xE7 then ends the text (a space).
  entries(4);
  EXPECT_EQ(d.direction(1), 0xE7);
  EXPECT_EQ(entered_glyph(d, 1), ' ');
  EXPECT_EQ(static_cast<std::uint16_t>(d.text_index(1)), 0xFFFF);
}

TEST_F(ScrollerTest, TheShiftMovesEveryRowLeftAndKeepsTheLastColumns) {
  std::span<std::uint8_t> rows = d.scroll_rows(1);
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<std::uint8_t>(i * 7 + 1);
  const std::vector<std::uint8_t> before(rows.begin(), rows.end());
  d.pixel_count(1) = 2;  // no entry this frame
  step_scroller(s);
  for (std::size_t r = 0; r < kStripRows; ++r) {
    for (std::size_t x = 0; x < kScrollRowBytes; ++x) {
      const std::size_t from = x < kScrollRowBytes - 2 ? x + 2 : x;
      ASSERT_EQ(rows[r * kScrollRowBytes + x], before[r * kScrollRowBytes + from]) << r << "," << x;
    }
  }
  EXPECT_EQ(d.pixel_count(1), 4);
}

TEST_F(ScrollerTest, TheCounterAddIsOneWordOverPixelCountAndTheFirstCell) {
  // Only a block outside the limits can carry; the carry lands in the first
  // glyph cell, exactly as the 16-bit add does on DOS.
  d.pixel_count(1) = 6;
  d.glyph_cells(1)[0] = 0x10;
  d.speed(1) = 300;
  d.words_per_row(1) = 14;  // 2 x 14 + 300 = 328: the rows still line up
  step_scroller(s);
  EXPECT_EQ(d.pixel_count(1), (6 + 300) & 0xFF);
  EXPECT_EQ(d.glyph_cells(1)[0], 0x11);
}

TEST_F(ScrollerTest, ScrollerTwoUsesItsOwnFields) {
  set_text(d, 2, {0xF2, 'Z'});
  ScrollerState two(d, 2);
  step_scroller(two);
  EXPECT_EQ(entered_glyph(d, 2), 'Z');
  EXPECT_EQ(entered_font(d, 2), 2);
  EXPECT_EQ(static_cast<std::uint16_t>(d.speed_index(2)), 3);
  EXPECT_EQ(static_cast<std::uint16_t>(d.speed_index(1)), 1);
  EXPECT_EQ(static_cast<std::uint16_t>(d.text_index(1)), 0xFFFF);
}

}  // namespace
}  // namespace intro
