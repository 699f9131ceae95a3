// check_block: every limit, each violation named with its field, offset, value and limit.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "support.hpp"

namespace intro {
namespace {

// Applies one change to a freshly built block and returns what the check says about it. The
// IntroData is passed by value but refers to the machine's own bytes, so the change reaches the
// block that is checked. No change carries over from one call to the next.
std::vector<std::string> violations_after(const std::function<void(IntroData)>& change) {
  testing::Machine m;
  change(m.data);
  return kit::block_violations(*m.block);
}

// The other tests rest on this one: a violation already in the defaults would turn up in each of
// their lists as well.
TEST(BlockLimitsTest, TheBuiltDefaultsPass) { EXPECT_EQ(violations_after([](IntroData) {}), std::vector<std::string>{}); }

// Each case must give exactly one violation. Where breaking one limit would break a second, the
// change also adjusts the neighbouring fields, so that only the limit under test fails.
TEST(BlockLimitsTest, EachBrokenLimitIsReportedWithFieldOffsetValueAndLimit) {
  struct Case {
    const char* name;
    std::function<void(IntroData)> change;
    std::string expected;  // the one violation, as described
  };
  // Some cases lean on the defaults. Scroller 2 starts at speed_index 2, so two CODE_FASTER reach
  // 4; its vertical_step starts at 320, so five CODE_VERTICAL_FASTER reach 1920. The cycle length
  // is 192, which gives 200 x 3 + 192 = 792 and 577 + 192 = 769, both past 768. The speed table
  // case uses 6 with 161 because 6 + 2 x 161 = 328 keeps the sum rule satisfied, and copies both
  // into the scroller's own fields so that they still match the table.
  const std::vector<Case> cases = {
      {"window width 0", [](IntroData d) { d.window_width(1) = 0; d.window_left(1) = 254; },
       "window_width (1) at offset 0x5075: value 0, expected at least 1"},
      {"window sum", [](IntroData d) { d.window_right(2) = 13; },
       "window_width (2) at offset 0x506F: value 321, expected window_left + window_width + window_right exactly 320"},
      {"top_min not a row", [](IntroData d) { d.top_min(1) = 2561; },
       "top_min (1) at offset 0x507B: value 2561, expected a multiple of 320 within 1600 to 57280 (rows 5 to 179)"},
      {"top_max below row 5", [](IntroData d) { d.top_max(2) = 1280; },
       "top_max (2) at offset 0x5079: value 1280, expected a multiple of 320 within 1600 to 57280 (rows 5 to 179)"},
      {"vertical step above five rows", [](IntroData d) { d.vertical_step(1) = 1920; },
       "vertical_step (1) at offset 0x5083: value 1920, expected a multiple of 320 within 0 to 1600"},
      {"speed index 4", [](IntroData d) { d.speed_index(2) = 4; },
       "speed_index (2) at offset 0x5095: value 4, expected within 0 to 3"},
      {"speed not the table's", [](IntroData d) { d.speed(1) = 4; },
       "speed (1) at offset 0x509B: value 4, expected the speed_table entry at speed_index"},
      {"speed table entry", [](IntroData d) { d.speed_table()[2] = 6; d.words_table()[2] = 161; d.speed(2) = 6; d.words_per_row(2) = 161; },
       "speed_table at offset 0x2A5C: value 6, expected 0, 2, 4 or 8"},
      {"words table entry", [](IntroData d) { d.words_table()[0] = 163; },
       "words_table at offset 0x2A5E: value 163, expected speed_table entry + 2 x words_table entry = 328"},
      {"font offset", [](IntroData d) { d.font_offset(1) = 0x5000; },
       "font_offset (1) at offset 0x508F: value 20480, expected 0, 4096, 8192, 12288 or 16384 (font 1 to 5)"},
      {"cycle length", [](IntroData d) { d.cycle_length() = 190; },
       "cycle_length at offset 0x5088: value 190, expected a multiple of 3 within 3 to 768 while cycling is enabled"},
      {"cycle past DAC 255", [](IntroData d) { d.cycle_first_index() = 200; },
       "cycle_first_index at offset 0x5085: value 792, expected cycle_first_index x 3 + cycle_length at most 768"},
      {"cycle source even when disabled", [](IntroData d) { d.cycle_enabled() = 'N'; d.cycle_source_offset() = 577; },
       "cycle_source_offset at offset 0x5086: value 769, expected cycle_source_offset + cycle_length at most 768"},
      {"no CODE_END", [](IntroData d) { std::fill(d.text(1).begin(), d.text(1).end(), std::uint8_t{'A'}); },
       "text (1) at offset 0x306B: value 4096, expected a CODE_END (0xE7) outside the codes' operands within the "
       "4,096-byte area"},
      {"CODE_END only as an operand", [](IntroData d) {
         // 0xF6 at byte 4094 takes byte 4095 as its operand, so the 0xE7 there does not end the
         // text. The 'A' fill removes any other end.
         std::fill(d.text(2).begin(), d.text(2).end(), std::uint8_t{'A'});
         d.text(2)[4094] = 0xF6;
         d.text(2)[4095] = 0xE7;
       },
       "text (2) at offset 0x406B: value 4096, expected a CODE_END (0xE7) outside the codes' operands within the "
       "4,096-byte area"},
      {"operands past the area", [](IntroData d) {
         // The sixteen operands of 0xF1 at byte 4090 would run to byte 4106, past the last one at
         // 4095. This text has no CODE_END either, but only the overrun is reported. The offset is
         // that of the code itself: 0x406B + 4090 = 0x5065.
         std::fill(d.text(2).begin(), d.text(2).end(), std::uint8_t{'A'});
         d.text(2)[4090] = 0xF1;
       },
       "text (2) at offset 0x5065: value 241, expected the code's operand bytes inside the text's 4,096-byte area"},
      {"speed codes leave 0 to 3", [](IntroData d) { testing::set_text(d, 2, {'A', 0xF2, 0xF2, 0xF3, 0xF3}); },
       "speed_index (2) at offset 0x5095: value 4 reached by the code at text byte 2, expected within 0 to 3 after "
       "CODE_FASTER or CODE_SLOWER"},
      {"speed codes that do not cancel", [](IntroData d) { testing::set_text(d, 2, {0xF3, 'A'}); },
       "speed_index (2) at offset 0x5095: value -1, expected CODE_FASTER and CODE_SLOWER cancelling out within one pass"},
      {"vertical codes past five rows", [](IntroData d) { testing::set_text(d, 2, {0xF4, 0xF4, 0xF4, 0xF4, 0xF4, 0xF5, 0xF5, 0xF5, 0xF5, 0xF5}); },
       "vertical_step (2) at offset 0x5081: value 1920 reached by the code at text byte 4, expected a multiple of 320 "
       "within 0 to 1600 after CODE_VERTICAL_FASTER or _SLOWER"},
      {"vertical codes that do not cancel", [](IntroData d) { testing::set_text(d, 2, {0xF4}); },
       "vertical_step (2) at offset 0x5081: value 320, expected CODE_VERTICAL_FASTER and CODE_VERTICAL_SLOWER "
       "cancelling out within one pass"},
      // The first pass starts at text_index + 1: here the operands of
      // {colours} are read as sixteen CODE_FASTER.
      {"codes of the first, partial pass", [](IntroData d) {
         // Starting at byte 1, the first two 0xF2 take speed_index from 2 to 3 and then to 4 at
         // byte 2. Only this first breach is listed, although more 0xF2 follow. Read from byte 0,
         // the same bytes would be harmless colours.
         testing::set_text(d, 2, {0xF1, 0xF2, 0xF2, 0xF2, 0xF2, 0xF2, 0xF2, 0xF2, 0xF2, 0xF2, 0xF2, 0xF2, 0xF2, 0xF2,
                                  0xF2, 0xF2, 0xF2, 'H', 'I'});
         d.text_index(2) = 0;
       },
       "speed_index (2) at offset 0x5095: value 4 reached by the code at text byte 2, expected within 0 to 3 after "
       "CODE_FASTER or CODE_SLOWER"},
      // The first pass (bytes 5 and 6) takes speed_index from 1 to 2, so the
      // whole passes start at 2 and reach 4 at byte 1; from byte 0 with the
      // block's 1 they would stay within 0 to 3.
      {"whole passes on top of the partial one", [](IntroData d) {
         testing::set_text(d, 2, {0xF2, 0xF2, 0xF3, 0xF3, 0xF3, 'A', 0xF2});
         d.speed_index(2) = 1;
         // speed has to equal the speed_table entry at speed_index, so it moves along with the
         // index, and words_per_row with it: 2 + 2 x 163 = 328. Otherwise a mismatch would be
         // listed beside the violation wanted here.
         d.speed(2) = 2;
         d.words_per_row(2) = 163;
         d.text_index(2) = 4;
       },
       "speed_index (2) at offset 0x5095: value 4 reached by the code at text byte 1, expected within 0 to 3 after "
       "CODE_FASTER or CODE_SLOWER"},
      {"a window of width 0 at the right edge", [](IntroData d) {
         // 320 + 0 + 0 still adds up to 320, so the sum rule alone would let this empty window
         // through; the width needs its own lower limit.
         d.window_left(1) = 320;
         d.window_width(1) = 0;
         d.window_right(1) = 0;
       },
       "window_width (1) at offset 0x5075: value 0, expected at least 1"},
      {"a window of width 0 at the left edge", [](IntroData d) {
         // The same at the other edge: 0 + 0 + 320 also satisfies the sum.
         d.window_left(2) = 0;
         d.window_width(2) = 0;
         d.window_right(2) = 320;
       },
       "window_width (2) at offset 0x506F: value 0, expected at least 1"},
      {"a code whose operand would be past the last byte", [](IntroData d) {
         // The smallest possible overrun: the code sits on byte 4095 and its single operand would
         // be byte 4096, the first one outside the area.
         std::fill(d.text(2).begin(), d.text(2).end(), std::uint8_t{'A'});
         d.text(2)[4095] = 0xF7;
       },
       "text (2) at offset 0x506A: value 247, expected the code's operand bytes inside the text's 4,096-byte area"},
      {"first read outside the text", [](IntroData d) { d.text_index(2) = 4095; },
       "text_index (2) at offset 0x29C4: value 4095, expected 0xFFFF or within 0 to 4094, so that the first read is "
       "inside the text's 4,096-byte area"},
      {"first read at the very end of the text", [](IntroData d) {
         // A text_index of 4093 makes byte 4094 the first one read. The 0xF1 there needs sixteen
         // operands and only one byte is left. The index itself is within its limit, so the text
         // is what gets reported.
         testing::set_text(d, 2, {'A'});
         d.text(2)[4094] = 0xF1;
         d.text_index(2) = 4093;
       },
       "text (2) at offset 0x5069: value 241, expected the code's operand bytes inside the text's 4,096-byte area"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole list is compared, so an extra violation fails the case just as a missing or
    // differently worded one does.
    EXPECT_EQ(violations_after(c.change), std::vector<std::string>{c.expected});
  }
}

TEST(BlockLimitsTest, CodesOfADisabledScrollerAndOperandsAreNotCounted) {
  // Scroller 1 is disabled as built: its codes never run. A 0xF2 inside
  // operands is a colour, not a code; CODE_FONT's operand is consumed too.
  EXPECT_TRUE(violations_after([](IntroData d) {
                // If these were counted, three CODE_FASTER with no CODE_SLOWER would break the
                // rule that they cancel out within a pass.
                testing::set_text(d, 1, {0xF2, 0xF2, 0xF2});
                // Sixteen 0xF2 fill the operands of 0xF1 exactly, and 0xF7 then takes the 0xE7 as
                // its operand, so the text goes on to the 'A'.
                testing::set_text(d, 2, {0xF1, 0xF2, 0xF2, 0xF2, 0xF2, 0xF2, 0xF2, 0xF2, 0xF2, 0xF2, 0xF2, 0xF2, 0xF2,
                                         0xF2, 0xF2, 0xF2, 0xF2, 0xF7, 0xE7, 'A'});
              }).empty());
}

TEST(BlockLimitsTest, AFirstPassFromTextIndexThatKeepsTheLimitsIsAccepted) {
  // From byte 2: CODE_FASTER takes speed_index 2 to 3; every later pass goes
  // 3, 2, 3 and ends where it began. A disabled scroller never reads, so its
  // text_index does not matter.
  EXPECT_TRUE(violations_after([](IntroData d) {
                testing::set_text(d, 2, {0xF3, 'A', 0xF2, 'B'});
                d.text_index(2) = 1;
                // Far outside the 0 to 4094 that an enabled scroller is held to.
                d.text_index(1) = 5000;
              }).empty());
}

// The counterpart of the broken limits: values standing exactly on a bound, where a comparison
// that is off by one would refuse a valid block.
TEST(BlockLimitsTest, ValuesAtTheLimitsAreAccepted) {
  struct Case {
    const char* name;
    std::function<void(IntroData)> change;
  };
  // The strip bounds are whole rows: 5 x 320 = 1600 and 179 x 320 = 57280. top_min may equal
  // top_max, which holds the strip still.
  const std::vector<Case> cases = {
      {"strips at rows 5 and 179", [](IntroData d) { d.top_min(2) = 1600; d.top_max(2) = 57280; }},
      {"a strip held at row 5", [](IntroData d) { d.top_min(1) = 1600; d.top_max(1) = 1600; }},
      {"five rows a frame", [](IntroData d) { d.vertical_step(2) = 1600; }},
      {"a window across the whole screen", [](IntroData d) {
         d.window_left(2) = 0;
         d.window_width(2) = 320;
         d.window_right(2) = 0;
       }},
      {"cycling up to colour 255", [](IntroData d) {
         // Both sums land exactly on the limit: 192 x 3 + 192 = 768 for the colours written and
         // 576 + 192 = 768 for the source.
         d.cycle_first_index() = 192;
         d.cycle_length() = 192;
         d.cycle_source_offset() = 576;
       }},
      {"cycling all 256 colours", [](IntroData d) {
         // A length of 768 uses up the whole range, so the first index and the source offset can
         // only be 0.
         d.cycle_first_index() = 0;
         d.cycle_length() = 768;
         d.cycle_source_offset() = 0;
       }},
      {"CODE_END as the text's last byte", [](IntroData d) {
         // With 'A' everywhere else, the end is found only if the scan includes byte 4095.
         std::fill(d.text(2).begin(), d.text(2).end(), std::uint8_t{'A'});
         d.text(2)[4095] = 0xE7;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(violations_after(c.change), std::vector<std::string>{});
  }
}

// check_block returns the full number of violations but writes no more of them than the size it is
// given, so a caller can tell from the result that its list was cut short.
TEST(BlockLimitsTest, TheFindingsNeverGoPastTheSpaceGivenButAllAreCounted) {
  testing::Machine m;
  // These four changes make five violations, because a width of 0 breaks both the minimum width
  // and the sum of 320. A speed_index of 7 counts once: with no table entry to compare, speed adds
  // no second finding.
  m.data.window_width(1) = 0;
  m.data.top_min(2) = 0;
  m.data.speed_index(1) = 7;
  m.data.cycle_length() = 0;
  // A recognisable filler for all four slots, so that a write past the two allowed shows up in the
  // third or fourth.
  const Violation untouched{"untouched", 9, 9, 9, "untouched", 9};
  std::array<Violation, 4> out{};
  out.fill(untouched);
  EXPECT_EQ(check_block(m.data, out.data(), 2), 5u);
  // The second finding is window_width again, this time for the sum.
  EXPECT_STREQ(out[1].field, "window_width");
  EXPECT_STREQ(out[2].field, "untouched");
  EXPECT_STREQ(out[3].field, "untouched");
  // With a size of 0 nothing is written, so a null pointer will do when only the count is wanted.
  EXPECT_EQ(check_block(m.data, nullptr, 0), 5u);
}

// The same four changes, seen through the list of descriptions, which has to hold all five
// findings and not merge the two that concern window_width.
TEST(BlockLimitsTest, EveryViolationIsListedOnItsOwn) {
  const auto v = violations_after([](IntroData d) {
    d.window_width(1) = 0;
    d.top_min(2) = 0;
    d.speed_index(1) = 7;
    d.cycle_length() = 0;
  });
  EXPECT_EQ(v.size(), 5u) << ::testing::PrintToString(v);  // the window's width and its sum
}

}  // namespace
}  // namespace intro
