// cycle_palette: the rotation of the cycled range and its DAC writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "frame/frame.hpp"
#include "support.hpp"

namespace intro {
namespace {

// Runs cycle_palette on a machine with a known picture palette and compares the DAC with the
// colours the rotation should have reached. Tests adjust the length, source offset or first index
// first, then call fill_buffer, which loads the work palette that the rotation turns. Lengths and
// source offsets count bytes, three to a colour, while DAC positions count colours.
class CycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Values stay at 60 or below, within the six bits of a VGA DAC component.
    for (std::size_t i = 0; i < kPaletteBytes; ++i) d.picture_palette()[i] = static_cast<std::uint8_t>(i % 61);
    m.pc.set_video_mode(VideoMode::graphics_320x200);
  }
  // Call this after changing the length or source offset, since it copies by their current values.
  void fill_buffer() {
    std::copy_n(d.picture_palette().begin() + d.cycle_source_offset(), static_cast<std::uint16_t>(d.cycle_length()),
                d.work_palette().begin());
  }
  // DAC colour `index` as three components.
  std::array<std::uint8_t, 3> dac(std::size_t index) {
    return {m.pc.dac()[index * 3], m.pc.dac()[index * 3 + 1], m.pc.dac()[index * 3 + 2]};
  }
  std::array<std::uint8_t, 3> picture_colour(std::size_t index) {
    return {d.picture_palette()[index * 3], d.picture_palette()[index * 3 + 1], d.picture_palette()[index * 3 + 2]};
  }
  testing::Machine m;
  IntroData d = m.data;
};

TEST_F(CycleTest, EveryPhaseOfA64ColourRangeShowsTheColourKPlusPLater) {
  fill_buffer();
  // 128 steps are two full turns of 64 colours: step 1 puts colour 33 at index 32, and step 64
  // brings colour 32 back.
  for (std::size_t p = 1; p <= 128; ++p) {
    cycle_palette(m.intro);
    for (std::size_t k = 0; k < 64; ++k) ASSERT_EQ(dac(32 + k), picture_colour(32 + (k + p) % 64)) << p << "," << k;
    EXPECT_EQ(dac(31), (std::array<std::uint8_t, 3>{0, 0, 0})) << "colours outside the range are not written";
  }
}

TEST_F(CycleTest, OneColourRangeIsRewrittenUnchanged) {
  d.cycle_length() = 3;
  // Byte 30 is the start of colour 10; three calls of three components make the nine port writes.
  d.cycle_source_offset() = 30;
  fill_buffer();
  for (int p = 0; p < 3; ++p) {
    cycle_palette(m.intro);
    EXPECT_EQ(dac(32), picture_colour(10));
  }
  EXPECT_EQ(m.pc.dac_port_writes(), 9u);
}

TEST_F(CycleTest, SourceOffsetIsIndependentOfTheFirstIndex) {
  d.cycle_source_offset() = 0;
  fill_buffer();
  cycle_palette(m.intro);
  EXPECT_EQ(dac(32), picture_colour(1));
  EXPECT_EQ(dac(33), picture_colour(2));
  // Index 95 is the last of the range and receives colour 0, which wrapped round from the front.
  EXPECT_EQ(dac(95), picture_colour(0));
}

TEST_F(CycleTest, TheDacIsWrittenOnlyDuringARetrace) {
  fill_buffer();
  cycle_palette(m.intro);  // from the start of an active display: waits for its retrace
  EXPECT_TRUE(m.pc.in_retrace());
  EXPECT_EQ(m.pc.refresh(), 0u);
  cycle_palette(m.intro);  // in the retrace already: no wait
  EXPECT_EQ(m.pc.refresh(), 0u);
  EXPECT_TRUE(m.pc.in_retrace());
}

TEST_F(CycleTest, LengthsOutsideTheLimitsStayInsideTheBlockAndTheDac) {
  // 1 and 2 are less than one colour, and 769 is a byte more than 256 colours take.
  for (const int length : {0, 1, 2, 769, 65535}) {
    d.cycle_length() = static_cast<std::uint16_t>(length);
    d.cycle_first_index() = 250;
    const std::vector<std::uint8_t> before(m.bytes(), m.bytes() + kBlockBytes);
    cycle_palette(m.intro);
    // Only rotate_scratch and the cycle buffer after it, as far as the length
    // reaches, may change.
    const std::size_t from = layout::rotate_scratch.offset;
    // For length 0 this ends where the work palette begins, so only the scratch bytes may differ.
    const std::size_t to = std::min<std::size_t>(kBlockBytes, layout::work_palette.offset + static_cast<std::size_t>(length));
    for (std::size_t i = 0; i < kBlockBytes; ++i) {
      if (i < from || i >= to) {
        ASSERT_EQ(m.bytes()[i], before[i]) << "length " << length << ", byte " << i;
      }
    }
  }
}

}  // namespace
}  // namespace intro
