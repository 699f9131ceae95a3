// The VGA's numbers every host shares: the DAC's 6-bit colours as 8 bits, the display's rate.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "core/vga.hpp"

namespace intro::vga {
namespace {

TEST(VgaTest, EverySixBitDacValueSpreadsEvenlyOverTheEightBitRange) {
  EXPECT_EQ(dac_to_8bit(0), 0);
  EXPECT_EQ(dac_to_8bit(1), 4);
  EXPECT_EQ(dac_to_8bit(32), 130);
  EXPECT_EQ(dac_to_8bit(63), 255);
  for (int v = 0; v < 64; ++v) {
    const int out = dac_to_8bit(static_cast<std::uint8_t>(v));
    EXPECT_LT(std::abs(out - v * 255.0 / 63.0), 1.0) << v;
    if (v > 0) {
      EXPECT_GT(out, dac_to_8bit(static_cast<std::uint8_t>(v - 1))) << v;
    }
    // The DAC keeps six bits; the two above them change nothing.
    for (const int high : {0x40, 0x80, 0xC0}) EXPECT_EQ(dac_to_8bit(static_cast<std::uint8_t>(v | high)), out) << v;
  }
}

TEST(VgaTest, TheDisplayRunsAt70Point086RefreshesASecond) {
  EXPECT_EQ(kClocksPerRefresh, 359'200u);
  EXPECT_NEAR(kRefreshHz, 70.086, 0.0005);
}

}  // namespace
}  // namespace intro::vga
