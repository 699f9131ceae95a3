// Where the window puts the VGA picture, how it scales it, and its colours.
#include <gtest/gtest.h>

#include "case_names.hpp"

#include <cctype>
#include <string>

#include <array>

#include "platform/picture/screen_layout.hpp"
#include "platform/sim/sim_pc.hpp"

namespace intro::platform::picture {
namespace {

struct FitCase {
  const char* what;
  int output_width, output_height;
  // True shows the picture at 4:3, which makes screen pixels taller than wide; false keeps them
  // square, so 320 x 200 stays 8:5.
  bool aspect;
  // The largest texture side the renderer takes; 0 sets no limit.
  int max_texture;
  ScreenLayout expected;
};

void PrintTo(const FitCase& c, std::ostream* os) { *os << c.what; }

using intro::testing::case_name;

class FitScreenTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitScreenTest, PictureIsLetterboxedAtItsShapeWithAWholeMultipleIntermediate) {
  const FitCase& c = GetParam();
  const ScreenLayout l = fit_screen(c.output_width, c.output_height, c.aspect, c.max_texture);
  EXPECT_EQ(l.x, c.expected.x) << c.what;
  EXPECT_EQ(l.y, c.expected.y) << c.what;
  EXPECT_EQ(l.width, c.expected.width) << c.what;
  EXPECT_EQ(l.height, c.expected.height) << c.what;
  EXPECT_EQ(l.intermediate_width, c.expected.intermediate_width) << c.what;
  EXPECT_EQ(l.intermediate_height, c.expected.intermediate_height) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Windows, FitScreenTest,
    ::testing::Values(
        FitCase{"the default window fills exactly, rows 3.6 pixels tall", 960, 720, true, 0, {0, 0, 960, 720, 960, 800}},
        FitCase{"a wide window gets bars left and right", 1920, 1080, true, 0, {240, 0, 1440, 1080, 1600, 1200}},
        FitCase{"a tall window gets bars above and below", 960, 1000, true, 0, {0, 140, 960, 720, 960, 800}},
        FitCase{"square pixels at a whole scale need no smoothing", 960, 600, false, 0, {0, 0, 960, 600, 960, 600}},
        FitCase{"square pixels in a 4:3 window", 960, 720, false, 0, {0, 60, 960, 600, 960, 600}},
        FitCase{"a window smaller than the screen still shows all of it", 200, 150, true, 0, {0, 0, 200, 150, 320, 200}},
        FitCase{"a degenerate window gets a one-pixel picture", 0, 0, true, 0, {0, 0, 1, 1, 320, 200}},
        FitCase{"the intermediate stays within the renderer's limit", 7680, 5760, true, 4096,
                {0, 0, 7680, 5760, 3840, 4000}}),
    case_name<FitCase>);

TEST(ScreenColoursTest, ScreenPixelsTakeTheColourOfTheirPaletteIndex) {
  std::array<std::uint8_t, kPaletteBytes> dac{};
  // Each colour takes three bytes, red, green and blue, with values from 0 to 63.
  dac[3 * 7] = 63;      // colour 7: red
  dac[3 * 7 + 2] = 16;  // a little blue
  dac[3 * 255 + 1] = 63;
  const auto colours = dac_to_argb(dac);
  EXPECT_EQ(colours[0], 0xFF000000u);
  // Red 63 becomes 0xFF and blue 16 becomes 16 * 255 / 63, about 65 or 0x41; the top byte is
  // opaque alpha.
  EXPECT_EQ(colours[7], 0xFFFF0041u);
  EXPECT_EQ(colours[255], 0xFF00FF00u);

  std::array<std::uint8_t, kScreenBytes> screen{};
  // Setting the second and the last pixel catches a conversion that is shifted by one or stops
  // early.
  screen[1] = 7;
  screen[kScreenBytes - 1] = 255;
  std::array<std::uint32_t, kScreenBytes> out{};
  screen_to_argb(screen, colours, out);
  EXPECT_EQ(out[0], 0xFF000000u);
  EXPECT_EQ(out[1], 0xFFFF0041u);
  EXPECT_EQ(out[kScreenBytes - 1], 0xFF00FF00u);
}

}  // namespace
}  // namespace intro::platform::picture
