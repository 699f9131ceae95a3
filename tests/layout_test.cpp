// The block layout and typed field access.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support.hpp"

namespace intro {
namespace {

// Each field is a 16-bit value stored low byte first, so 0x1234 written to top_max (1) at 0x507D
// leaves 0x34 there and 0x12 in the next byte. Arithmetic through the field wraps modulo 65536:
// 0xFFFF + 1 gives 0, and 0 - 320 gives 65216.
TEST(LayoutTest, SixteenBitFieldsAreLittleEndianAndWrap) {
  testing::Machine m;
  m.data.top_max(1) = 0x1234;
  EXPECT_EQ(m.bytes()[0x507D], 0x34);
  EXPECT_EQ(m.bytes()[0x507E], 0x12);
  m.data.text_index(2) = 0xFFFF;
  m.data.text_index(2) += 1;
  EXPECT_EQ(static_cast<std::uint16_t>(m.data.text_index(2)), 0);
  m.data.vertical_step(1) = 0;
  m.data.vertical_step(1) -= 320;
  EXPECT_EQ(static_cast<std::uint16_t>(m.data.vertical_step(1)), 65216);
}

TEST(LayoutTest, WindowAndMotionViewsAreTheScrollersOwnFields) {
  testing::Machine m;
  // A copy of the whole block before any write, so that the loop at the end can show which bytes
  // stayed as they were.
  const std::vector<std::uint8_t> before(m.bytes(), m.bytes() + kBlockBytes);
  ScrollWindow window = m.data.window(2);
  window.left = 0x0102;
  window.width = 0x0304;
  window.right = 0x0506;
  EXPECT_EQ(m.bytes()[0x506B], 0x02);
  EXPECT_EQ(m.bytes()[0x506F], 0x04);
  EXPECT_EQ(m.bytes()[0x506D], 0x06);
  VerticalMotion motion = m.data.motion(2);
  motion.top = 0x1111;
  motion.previous_top = 0x2222;
  motion.top_min = 0x3333;
  motion.top_max = 0x4444;
  motion.direction = 'U';
  motion.vertical_step = 0x5555;
  // Both bytes of each word are the same here, so these checks pin down where a field lies; the
  // low and high bytes of the window words above differ.
  for (const auto& [offset, value] : std::initializer_list<std::pair<std::uint32_t, std::uint8_t>>{
           {0x2A47, 0x11}, {0x2A64, 0x22}, {0x5077, 0x33}, {0x5079, 0x44}, {0x5080, 'U'}, {0x5081, 0x55}}) {
    EXPECT_EQ(m.bytes()[offset], value) << std::hex << offset;
  }
  // Nothing else, scroller 1's fields least of all, was written.
  const std::set<std::uint32_t> written = {0x506B, 0x506C, 0x506D, 0x506E, 0x506F, 0x5070, 0x2A47, 0x2A48, 0x2A64,
                                           0x2A65, 0x5077, 0x5078, 0x5079, 0x507A, 0x5080, 0x5081, 0x5082};
  for (std::uint32_t i = 0; i < kBlockBytes; ++i) {
    if (!written.contains(i)) {
      ASSERT_EQ(m.bytes()[i], before[i]) << std::hex << i;
    }
  }
  // The table is indexed from 0 but scrollers are numbered from 1.
  static_assert(kScrollers[0].number() == 1 && kScrollers[1].number() == 2);
}

// The two scrollers' fields lie at no fixed distance from each other: scroll_rows of scroller 1
// comes before that of scroller 2, window_left of scroller 1 comes 6 bytes after. Each pair
// therefore has to name both offsets.
TEST(LayoutTest, ScrollerFieldsSitAtTheirOwnOffsets) {
  struct Case {
    const layout::Pair& pair;
    std::uint32_t one, two;
  };
  for (const Case& c : {Case{layout::scroll_rows, 0x002E, 0x1544}, Case{layout::window_left, 0x5071, 0x506B},
                        Case{layout::speed, 0x509B, 0x5097}, Case{layout::words_per_row, 0x509A, 0x5099},
                        Case{layout::font_offset, 0x508F, 0x508D}, Case{layout::direction, 0x507F, 0x5080}}) {
    EXPECT_EQ(IntroData::pick(c.pair, 1).offset, c.one) << c.pair[0].name;
    EXPECT_EQ(IntroData::pick(c.pair, 2).offset, c.two) << c.pair[0].name;
  }
}

TEST(LayoutTest, TheBuiltDefaultsHoldTheFormatsInitialValues) {
  testing::Machine m;
  IntroData d = m.data;
  // Reading starts at text_index + 1, so 0xFFFF wraps to make byte 0 the first one read.
  EXPECT_EQ(static_cast<std::uint16_t>(d.text_index(1)), 0xFFFF);
  EXPECT_EQ(d.pixel_count(2), 8);
  EXPECT_EQ(d.row_colours(1)[15], 0x19);
  EXPECT_EQ(d.row_colours(2)[0], 0x1E);
  EXPECT_EQ(m.bytes()[0x1543], 0x1A);
  EXPECT_EQ(m.bytes()[0x2A59], 0x2E);
  EXPECT_EQ(m.bytes()[0x002D], '$');
  // At 320 bytes a row, 0xBE00 (48640) is the start of row 152 and 0x8980 (35200) the start of row
  // 110.
  EXPECT_EQ(static_cast<std::uint16_t>(d.top(1)), 0xBE00);
  EXPECT_EQ(static_cast<std::uint16_t>(d.top(2)), 0x8980);
  EXPECT_EQ(d.text(2)[4095], 0xE7);
}

}  // namespace
}  // namespace intro
