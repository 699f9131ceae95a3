// The window's picture as the player makes it: sharp at every size, and
// redone only where the screen or its colours changed.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "case_names.hpp"
#include "platform/sdl/screen_layout.hpp"
#include "platform/sdl/sharp_picture.hpp"

namespace intro::platform::sdl {
namespace {

using Screen = std::array<std::uint8_t, kScreenBytes>;
using Dac = std::array<std::uint8_t, kPaletteBytes>;

constexpr std::uint8_t kUnused = 200;      // a colour no pixel shows
constexpr std::uint8_t kOnlyInRow0 = 130;  // pixel (5, 0) alone shows it

// Every pixel differs from its neighbours, every colour from the others.
Screen busy_screen() {
  Screen s{};
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) s[static_cast<std::size_t>(y * kScreenWidth + x)] = (x * 3 + y * 7) & 0x7F;
  }
  s[5] = kOnlyInRow0;
  return s;
}

Dac spread_dac() {
  Dac d{};
  for (int i = 0; i < 256; ++i) {
    d[static_cast<std::size_t>(i * 3)] = static_cast<std::uint8_t>(i & 63);
    d[static_cast<std::size_t>(i * 3 + 1)] = static_cast<std::uint8_t>((i >> 2) ^ 21);
    d[static_cast<std::size_t>(i * 3 + 2)] = static_cast<std::uint8_t>((i * 5 + 7) & 63);
  }
  return d;
}

std::vector<std::uint32_t> all_rows(SharpPicture& p) {
  std::vector<std::uint32_t> out(static_cast<std::size_t>(p.width()) * static_cast<std::size_t>(p.height()));
  p.write_rows({0, p.height()}, out.data(), p.width() * 4);
  return out;
}

struct SizeCase {
  const char* what;
  int width, height, intermediate_width, intermediate_height;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.what; }

class SharpPictureSizeTest : public ::testing::TestWithParam<SizeCase> {};

// Each output pixel shows the screen pixel under its centre, or, where two
// screen pixels meet within it, a colour between theirs: never a third.
TEST_P(SharpPictureSizeTest, EveryPixelIsThePixelUnderItsCentreOrABlendWhereTwoMeet) {
  const SizeCase& c = GetParam();
  const Screen screen = busy_screen();
  const Dac dac = spread_dac();
  const std::array<std::uint32_t, 256> colours = dac_to_argb(dac);
  SharpPicture p;
  p.resize(c.width, c.height, c.intermediate_width, c.intermediate_height);
  ASSERT_FALSE(p.update(screen, dac).empty());
  const std::vector<std::uint32_t> out = all_rows(p);
  int exact = 0;
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) {
      const std::uint32_t shown = out[static_cast<std::size_t>(y * c.width + x)];
      // The screen pixels an output pixel touches, by its edges.
      const int x0 = x * kScreenWidth / c.width;
      const int x1 = std::min(((x + 1) * kScreenWidth - 1) / c.width, kScreenWidth - 1);
      const int y0 = y * kScreenHeight / c.height;
      const int y1 = std::min(((y + 1) * kScreenHeight - 1) / c.height, kScreenHeight - 1);
      const int cx = (2 * x + 1) * kScreenWidth / (2 * c.width);
      const int cy = (2 * y + 1) * kScreenHeight / (2 * c.height);
      const std::uint32_t centre = colours[screen[static_cast<std::size_t>(cy * kScreenWidth + cx)]];
      if (shown == centre) {
        ++exact;
        continue;
      }
      for (int shift = 0; shift < 24; shift += 8) {
        std::uint32_t lo = 255, hi = 0;
        for (int sy = y0; sy <= y1; ++sy) {
          for (int sx = x0; sx <= x1; ++sx) {
            const std::uint32_t v = (colours[screen[static_cast<std::size_t>(sy * kScreenWidth + sx)]] >> shift) & 0xFF;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
          }
        }
        const std::uint32_t v = (shown >> shift) & 0xFF;
        ASSERT_TRUE(v >= lo && v <= hi) << "pixel (" << x << ", " << y << ")";
      }
    }
  }
  // At a whole multiple nothing blends; otherwise at most one output row or
  // column per screen pixel edge does.
  const bool whole = c.width == c.intermediate_width && c.height == c.intermediate_height;
  const long long blended = static_cast<long long>(c.width) * c.height - exact;
  if (whole) {
    EXPECT_EQ(blended, 0);
  }
  EXPECT_LE(blended, static_cast<long long>(kScreenHeight) * c.width + static_cast<long long>(kScreenWidth) * c.height);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SharpPictureSizeTest,
                         ::testing::Values(SizeCase{"three by four times", 960, 800, 960, 800},
                                           SizeCase{"the default window at four to three", 960, 720, 960, 800},
                                           SizeCase{"smaller than the screen", 200, 150, 320, 200},
                                           SizeCase{"odd sizes both ways", 1001, 757, 1280, 800}),
                         intro::testing::case_name<SizeCase>);

struct ChangeCase {
  const char* what;
  void (*change)(Screen&, Dac&);
  int first_screen_row, last_screen_row;  // -1: nothing changes
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.what; }

// The default window: 3 output rows a screen row, with a blended row
// between some of them (720 / 200 = 3.6).
class SharpPictureChangeTest : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(SharpPictureChangeTest, OnlyTheRowsThatShowAChangeAreMadeAgain) {
  const ChangeCase& c = GetParam();
  Screen screen = busy_screen();
  Dac dac = spread_dac();
  SharpPicture p;
  p.resize(960, 720, 960, 800);
  ASSERT_EQ(p.update(screen, dac).first, 0);
  ASSERT_TRUE(p.update(screen, dac).empty()) << "a snapshot like the last one changes nothing";
  c.change(screen, dac);
  const RowRange rows = p.update(screen, dac);
  if (c.first_screen_row < 0) {
    EXPECT_TRUE(rows.empty());
  } else {
    // The output rows of those screen rows, and a blended row on either side.
    EXPECT_GE(rows.first, c.first_screen_row * 720 / 200 - 1) << c.what;
    EXPECT_LE(rows.first, (c.first_screen_row * 720 + 199) / 200) << c.what;
    EXPECT_LE(rows.end, (c.last_screen_row + 1) * 720 / 200 + 1) << c.what;
    EXPECT_GE(rows.end, (c.last_screen_row + 1) * 720 / 200) << c.what;
  }
  // Whatever was made again, the picture is the one made from scratch.
  SharpPicture fresh;
  fresh.resize(960, 720, 960, 800);
  fresh.update(screen, dac);
  EXPECT_EQ(all_rows(p), all_rows(fresh)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Changes, SharpPictureChangeTest,
    ::testing::Values(
        ChangeCase{"one pixel in row 100", [](Screen& s, Dac&) { s[100 * 320 + 7] ^= 1; }, 100, 100},
        ChangeCase{"rows 20 to 45",
                   [](Screen& s, Dac&) {
                     for (int y = 20; y <= 45; ++y) s[static_cast<std::size_t>(y * 320 + y)] = 0;
                   },
                   20, 45},
        ChangeCase{"a colour shown in the top row only", [](Screen&, Dac& d) { d[kOnlyInRow0 * 3] ^= 1; }, 0, 0},
        ChangeCase{"a colour that no pixel shows", [](Screen&, Dac& d) { d[kUnused * 3 + 2] ^= 1; }, -1, -1},
        ChangeCase{"the last row", [](Screen& s, Dac&) { s[199 * 320 + 319] ^= 1; }, 199, 199}),
    intro::testing::case_name<ChangeCase>);

// Two strips' bands far apart are two runs: the rows between them are
// neither made again nor sent.
TEST(SharpPictureTest, ChangesFarApartAreSeparateRunsWithoutTheRowsBetween) {
  Screen screen = busy_screen();
  Dac dac = spread_dac();
  SharpPicture p;
  p.resize(960, 720, 960, 800);
  p.update(screen, dac);
  screen[20 * 320 + 5] ^= 1;
  screen[150 * 320 + 5] ^= 1;
  const RowRange all = p.update(screen, dac);
  const std::vector<RowRange>& runs = p.changed_runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].first, all.first);
  EXPECT_EQ(runs[1].end, all.end);
  EXPECT_LE(runs[0].end, 21 * 720 / 200 + 1);
  EXPECT_GE(runs[1].first, 150 * 720 / 200 - 1);
  EXPECT_TRUE(p.update(screen, dac).empty());
  EXPECT_TRUE(p.changed_runs().empty());
}

// A colour that changed while no pixel showed it is shown changed once a
// pixel takes it.
TEST(SharpPictureTest, AColourChangedUnseenIsShownChangedWhenAPixelTakesItLater) {
  Screen screen = busy_screen();
  Dac dac = spread_dac();
  SharpPicture p;
  p.resize(320, 200, 320, 200);
  p.update(screen, dac);
  dac[kUnused * 3] = 63;
  dac[kUnused * 3 + 1] = 0;
  dac[kUnused * 3 + 2] = 0;
  EXPECT_TRUE(p.update(screen, dac).empty());
  screen[0] = kUnused;
  ASSERT_FALSE(p.update(screen, dac).empty());
  EXPECT_EQ(all_rows(p)[0], 0xFFFF0000u);
}

}  // namespace
}  // namespace intro::platform::sdl
