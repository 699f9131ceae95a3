// The window's picture as the player makes it: sharp at every size, and
// redone only where the screen or its colours changed.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "case_names.hpp"
#include "platform/picture/screen_layout.hpp"
#include "platform/picture/sharp_picture.hpp"

namespace intro::platform::picture {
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

// The window's default picture, through 960 x 800, once made from `screen`.
SharpPicture made_at_960x720(const Screen& screen, const Dac& dac) {
  SharpPicture p;
  p.resize(960, 720, 960, 800);
  p.update(screen, dac);
  return p;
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
  int first_screen_column, last_screen_column;
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.what; }

// Two output sizes: the default window, 3 output columns and 3.6 rows a
// screen pixel (a blended row between some rows), and an odd size that
// blends columns too.
class SharpPictureChangeTest : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(SharpPictureChangeTest, OnlyThePixelsThatShowAChangeAreMadeAgain) {
  const ChangeCase& c = GetParam();
  for (const SizeCase size : {SizeCase{"default", 960, 720, 960, 800}, SizeCase{"odd", 1001, 757, 1280, 800}}) {
    SCOPED_TRACE(size.what);
    Screen screen = busy_screen();
    Dac dac = spread_dac();
    SharpPicture p;
    p.resize(size.width, size.height, size.intermediate_width, size.intermediate_height);
    ASSERT_EQ(p.update(screen, dac).first, 0);
    ASSERT_TRUE(p.update(screen, dac).empty()) << "a snapshot like the last one changes nothing";
    ASSERT_TRUE(p.changed_areas().empty());
    std::vector<std::uint32_t> kept = all_rows(p);
    c.change(screen, dac);
    const RowRange rows = p.update(screen, dac);
    const std::vector<Area>& areas = p.changed_areas();
    if (c.first_screen_row < 0) {
      EXPECT_TRUE(rows.empty());
      EXPECT_TRUE(areas.empty());
    } else {
      // The output rows and columns of those screen pixels, and a blended
      // one on either side.
      const int h = size.height, w = size.width;
      EXPECT_GE(rows.first, c.first_screen_row * h / 200 - 1);
      EXPECT_LE(rows.first, (c.first_screen_row * h + 199) / 200);
      EXPECT_LE(rows.end, (c.last_screen_row + 1) * h / 200 + 1);
      EXPECT_GE(rows.end, (c.last_screen_row + 1) * h / 200);
      ASSERT_FALSE(areas.empty());
      EXPECT_EQ(areas.front().y, rows.first);
      EXPECT_EQ(areas.back().y + areas.back().height, rows.end);
      for (const Area& a : areas) {
        EXPECT_GE(a.x, c.first_screen_column * w / 320 - 1);
        EXPECT_LE(a.x + a.width, (c.last_screen_column + 1) * w / 320 + 1);
      }
    }
    // Whatever was made again, the picture is the one made from scratch.
    SharpPicture fresh;
    fresh.resize(size.width, size.height, size.intermediate_width, size.intermediate_height);
    fresh.update(screen, dac);
    const std::vector<std::uint32_t> want = all_rows(fresh);
    EXPECT_EQ(all_rows(p), want);
    p.write_changes(kept.data(), size.width * 4);
    EXPECT_EQ(kept, want) << "the changes written over the picture before them";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, SharpPictureChangeTest,
    ::testing::Values(
        ChangeCase{"one pixel in row 100", [](Screen& s, Dac&) { s[100 * 320 + 7] ^= 1; }, 100, 100, 7, 7},
        ChangeCase{"a diagonal from row 20 to 45",
                   [](Screen& s, Dac&) {
                     for (int y = 20; y <= 45; ++y) s[static_cast<std::size_t>(y * 320 + y)] = 0;
                   },
                   20, 45, 20, 45},
        ChangeCase{"two pixels far apart in one row",
                   [](Screen& s, Dac&) {
                     s[60 * 320 + 10] ^= 1;
                     s[60 * 320 + 300] ^= 1;
                   },
                   60, 60, 10, 300},
        ChangeCase{"a colour shown in the top row only", [](Screen&, Dac& d) { d[kOnlyInRow0 * 3] ^= 1; }, 0, 0, 5, 5},
        ChangeCase{"three colours apart, one of them shown",
                   [](Screen&, Dac& d) {
                     for (const int colour : {int{kOnlyInRow0}, int{kUnused}, kUnused + 20}) d[colour * 3 + 1] ^= 1;
                   },
                   0, 0, 5, 5},
        ChangeCase{"a colour that no pixel shows", [](Screen&, Dac& d) { d[kUnused * 3 + 2] ^= 1; }, -1, -1, -1, -1},
        ChangeCase{"the last pixel", [](Screen& s, Dac&) { s[199 * 320 + 319] ^= 1; }, 199, 199, 319, 319}),
    intro::testing::case_name<ChangeCase>);

// Two strips' bands far apart are two areas: the rows between them are
// neither made again nor sent.
TEST(SharpPictureTest, ChangesFarApartAreSeparateAreasWithoutTheRowsBetween) {
  Screen screen = busy_screen();
  const Dac dac = spread_dac();
  SharpPicture p = made_at_960x720(screen, dac);
  screen[20 * 320 + 5] ^= 1;
  screen[150 * 320 + 5] ^= 1;
  const RowRange all = p.update(screen, dac);
  const std::vector<Area>& areas = p.changed_areas();
  ASSERT_EQ(areas.size(), 2u);
  EXPECT_EQ(areas[0].y, all.first);
  EXPECT_EQ(areas[1].y + areas[1].height, all.end);
  EXPECT_LE(areas[0].y + areas[0].height, 21 * 720 / 200 + 1);
  EXPECT_GE(areas[1].y, 150 * 720 / 200 - 1);
  EXPECT_EQ(areas[0].x, 15);
  EXPECT_EQ(areas[0].width, 3);
  EXPECT_TRUE(p.update(screen, dac).empty());
  EXPECT_TRUE(p.changed_areas().empty());
}

// Rows that touch but change far apart across are not one wide area: a
// change at the left in rows 10 to 20 and one at the right in rows 21 to 30
// are an area each, as narrow as its change, with at most the one output
// row that blends rows 20 and 21 between them.
TEST(SharpPictureTest, TouchingRowsThatChangeFarApartAcrossAreSeparateAreas) {
  Screen screen = busy_screen();
  const Dac dac = spread_dac();
  SharpPicture p = made_at_960x720(screen, dac);
  for (int y = 10; y <= 20; ++y) screen[static_cast<std::size_t>(y * 320 + 4)] ^= 1;
  for (int y = 21; y <= 30; ++y) screen[static_cast<std::size_t>(y * 320 + 300)] ^= 1;
  p.update(screen, dac);
  const std::vector<Area>& areas = p.changed_areas();
  ASSERT_GE(areas.size(), 2u);
  ASSERT_LE(areas.size(), 3u);
  EXPECT_LE(areas.front().x + areas.front().width, 5 * 3 + 1);
  EXPECT_GE(areas.back().x, 300 * 3 - 1);
  if (areas.size() == 3) {
    EXPECT_EQ(areas[1].height, 1);
  }
}

// A canvas's ImageData holds red, green, blue and alpha bytes: the same
// picture with red and blue the other way round in each word.
TEST(SharpPictureTest, InCanvasOrderEachPixelIsRedGreenBlueAlphaInMemory) {
  const Screen screen = busy_screen();
  const Dac dac = spread_dac();
  SharpPicture words;
  SharpPicture bytes(PixelOrder::rgba_bytes);
  for (SharpPicture* p : {&words, &bytes}) {
    p->resize(1001, 757, 1280, 800);
    p->update(screen, dac);
  }
  const std::vector<std::uint32_t> argb = all_rows(words);
  const std::vector<std::uint32_t> rgba = all_rows(bytes);
  for (std::size_t i = 0; i < argb.size(); ++i) {
    std::uint8_t b[4];
    std::memcpy(b, &rgba[i], 4);
    const std::uint32_t as_argb = std::uint32_t{b[3]} << 24 | std::uint32_t{b[0]} << 16 | std::uint32_t{b[1]} << 8 | b[2];
    ASSERT_EQ(as_argb, argb[i]) << "pixel " << i;
  }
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
}  // namespace intro::platform::picture
