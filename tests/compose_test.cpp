// compose_frame: erase, transparent draw and the two presented bands.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "frame/frame.hpp"
#include "support.hpp"

namespace intro {
namespace {

// Sets up a machine with a known picture and two strips, runs compose_frame, and reads single
// pixels of the screen or the back buffer. Tests write tops, windows and strip rows through d, and
// compose_frame reads them through m.intro. A strip is 16 rows high and the band around it reaches
// five rows further on either side, 26 in all; most expected row numbers follow from that. Tops
// are byte offsets into a 320-byte-wide screen, while strip buffers have 328 bytes to a row.
class ComposeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A picture whose every pixel tells its row: row y is colour 100 + y % 100.
    for (std::size_t i = 0; i < kScreenBytes; ++i) d.picture()[i] = static_cast<std::uint8_t>(100 + (i / 320) % 100);
    // The back buffer has to start as the picture, because a frame refreshes just the rows around
    // the strips.
    std::copy(d.picture().begin(), d.picture().end(), m.back->pixels.begin());
    place(1, 40 * 320);
    place(2, 120 * 320);
    m.pc.set_video_mode(VideoMode::graphics_320x200);
  }
  // Setting both tops to the same offset makes the strip count as not having moved, so the next
  // frame has no older position to clear.
  void place(Scroller n, std::uint16_t top) {
    d.top(n) = top;
    d.previous_top(n) = top;
  }
  std::uint8_t screen(std::size_t x, std::size_t y) { return m.pc.screen()[y * 320 + x]; }
  std::uint8_t back(std::size_t x, std::size_t y) { return m.back->pixels[y * 320 + x]; }
  std::uint8_t picture(std::size_t y) { return static_cast<std::uint8_t>(100 + y % 100); }

  // m must be declared before d, which is initialised from it.
  testing::Machine m;
  IntroData d = m.data;
};

TEST_F(ComposeTest, DrawsInsideTheWindowWithColourZeroTransparent) {
  // Left 70, width 184 and right 66 add up to 320, so the window covers columns 70 to 253.
  testing::set_window(d, 1, 70, 184, 66);
  std::span<std::uint8_t> rows = d.scroll_rows(1);
  for (std::size_t r = 0; r < 16; ++r) {
    for (std::size_t x = 0; x < 328; ++x) rows[r * 328 + x] = (x % 2 == 0) ? 0 : 7;
  }
  compose_frame(m.intro);
  // Row 45 is row 5 of the strip that starts at row 40. Column 70 is even and shows picture colour
  // 145; column 71 is odd and shows 7.
  for (std::size_t x = 0; x < 320; ++x) {
    const bool inside = x >= 70 && x <= 253;
    const std::uint8_t expected = inside && x % 2 == 1 ? 7 : picture(45);
    ASSERT_EQ(screen(x, 45), expected) << x;
  }
  EXPECT_EQ(screen(100, 35), picture(35)) << "the band's five rows above the strip show the picture";
  EXPECT_EQ(screen(100, 60), picture(60)) << "and its five rows below";
  EXPECT_EQ(screen(100, 34), 0) << "outside the band nothing is written";
  EXPECT_EQ(screen(100, 61), 0);
}

TEST_F(ComposeTest, FullWidthWindowShowsColumnsZeroTo319AndNeverTheEntryColumns) {
  testing::set_window(d, 2, 0, 320, 0);
  std::span<std::uint8_t> rows = d.scroll_rows(2);
  for (std::size_t r = 0; r < 16; ++r) {
    // Visible columns get 1 to 200, so none is transparent, and the eight entry columns get 255,
    // which would stand out if one were drawn.
    for (std::size_t x = 0; x < 328; ++x) rows[r * 328 + x] = static_cast<std::uint8_t>(x < 320 ? 1 + x % 200 : 255);
  }
  compose_frame(m.intro);
  for (std::size_t r = 0; r < 16; ++r) {
    for (std::size_t x = 0; x < 320; ++x) ASSERT_EQ(screen(x, 120 + r), 1 + x % 200);
  }
}

TEST_F(ComposeTest, ScrollerTwoCoversScrollerOneAndNeitherErasesTheOther) {
  // The strips cover rows 50 to 65 and 52 to 67, so they overlap in rows 52 to 65.
  place(1, 50 * 320);
  place(2, 52 * 320);
  std::fill(d.scroll_rows(1).begin(), d.scroll_rows(1).end(), std::uint8_t{11});
  // A row has an even 328 bytes, so an even index is an even column in every row, and the gaps
  // line up as vertical stripes.
  for (std::size_t i = 0; i < d.scroll_rows(2).size(); i += 2) d.scroll_rows(2)[i] = 22;
  testing::set_window(d, 1, 0, 320, 0);
  testing::set_window(d, 2, 0, 320, 0);
  compose_frame(m.intro);
  compose_frame(m.intro);  // the second frame's erases must not wipe the other strip
  EXPECT_EQ(screen(0, 52), 22);
  EXPECT_EQ(screen(1, 52), 11);
  EXPECT_EQ(screen(1, 50), 11);
  EXPECT_EQ(screen(0, 67), 22);
  EXPECT_EQ(screen(1, 67), picture(67)) << "row 67 is below scroller 1 and a gap of scroller 2";
}

TEST_F(ComposeTest, MovesOfUpToFiveRowsLeaveNoTraceAndSixLeaveOneRow) {
  // Each scroller moves while the other, drawn too, stays: both erases work.
  for (const Scroller n : kScrollers) {
    // Moving scroller 1 from row 40 down six puts its band at rows 41 to 66, which misses old row
    // 40. Moving it up six gives rows 29 to 54, which misses old row 55. With five rows the band
    // still reaches the whole old strip.
    for (const int rows : {5, 6, -5, -6}) {
      SCOPED_TRACE(::testing::Message() << "scroller " << n.number() << ", " << rows << " rows");
      // Puts the tops back to rows 40 and 120 and the back buffer back to the picture, so that no
      // case inherits the moved strip of the one before.
      SetUp();
      for (const Scroller k : kScrollers) {
        testing::set_window(d, k, 0, 320, 0);
        // The moving strip is 9 and the other 8, so counting 9s finds leftovers of the moving one
        // alone.
        std::fill(d.scroll_rows(k).begin(), d.scroll_rows(k).end(), static_cast<std::uint8_t>(k == n ? 9 : 8));
      }
      compose_frame(m.intro);
      const std::size_t old_first = d.top(n) / 320u;
      // previous_top must take the old value before top changes, or the frame would not know where
      // the strip was.
      d.previous_top(n) = d.top(n);
      d.top(n) = static_cast<std::uint16_t>(d.top(n) + rows * 320);
      compose_frame(m.intro);
      int stale = 0;
      const std::size_t first = d.top(n) / 320u;
      for (std::size_t y = 0; y < 200; ++y) {
        const bool in_strip = y >= first && y < first + 16;
        if (!in_strip && screen(100, y) == 9) ++stale;
      }
      EXPECT_EQ(stale, std::abs(rows) == 6 ? 1 : 0);
      if (rows == 6) {
        EXPECT_EQ(screen(100, old_first), 9) << "the old first row";
      }
      if (rows == -6) {
        EXPECT_EQ(screen(100, old_first + 15), 9) << "the old last row";
      }
    }
  }
}

TEST_F(ComposeTest, BandsAtTheLimitsTouchTheFirstAndLastScreenRows) {
  // 1600 is row 5, so the band is rows 0 to 25; 57280 is row 179, so the other band is rows 174 to
  // 199.
  place(1, 1600);
  place(2, 57280);
  compose_frame(m.intro);
  EXPECT_EQ(screen(0, 0), picture(0));
  EXPECT_EQ(screen(319, 25), picture(25));
  EXPECT_EQ(screen(0, 26), 0);
  EXPECT_EQ(screen(0, 173), 0);
  EXPECT_EQ(screen(0, 174), picture(174));
  EXPECT_EQ(screen(319, 199), picture(199));
}

TEST_F(ComposeTest, TheScreenChangesOnlyAfterTheRetraceStarts) {
  std::fill(d.scroll_rows(1).begin(), d.scroll_rows(1).end(), std::uint8_t{9});
  testing::Recorder rec;
  m.pc.add_sink(&rec);
  compose_frame(m.intro);
  // The call returns inside retrace 0 with the strip already in the back buffer; the recorder gets
  // its frame during the second call.
  EXPECT_TRUE(m.pc.in_retrace());
  EXPECT_EQ(m.pc.refresh(), 0u);
  EXPECT_EQ(back(100, 40), 9);
  compose_frame(m.intro);  // moves past the end of retrace 0: refresh 1 shows frame 1
  ASSERT_EQ(rec.frames.size(), 1u);
  EXPECT_EQ(rec.frames[0].refresh, 1u);
  EXPECT_EQ(rec.frames[0].screen[40 * 320 + 100], 9);
}

TEST_F(ComposeTest, RowColourZeroShowsThePictureThroughTheGlyph) {
  // A strip entered by the scroller with row colour 0 in row 3 leaves zeros
  // in that row of the buffer: the picture shows through.
  std::span<std::uint8_t> rows = d.scroll_rows(1);
  std::fill(rows.begin(), rows.end(), std::uint8_t{5});
  // Buffer row 3 lands on screen row 43, as the strip starts at row 40; row 42 is the control that
  // still shows the glyph colour.
  std::fill(rows.begin() + 3 * 328, rows.begin() + 4 * 328, std::uint8_t{0});
  compose_frame(m.intro);
  EXPECT_EQ(screen(100, 43), picture(43));
  EXPECT_EQ(screen(100, 42), 5);
}

TEST_F(ComposeTest, AStripRunningOffTheScreenTakesEachRowFromItsOwnBufferRow) {
  // The strip's last six rows lie below the screen, so the draw goes byte by
  // byte; each buffer row is 328 bytes, the eight entry columns included.
  place(1, 190 * 320);
  testing::set_window(d, 1, 0, 320, 0);
  std::span<std::uint8_t> rows = d.scroll_rows(1);
  // The values never reach 0, so nothing is transparent. Each row starts 77 values after the one
  // before (328 - 251), so a draw that stepped 320 bytes a row would read wrong values from the
  // second row on.
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<std::uint8_t>(1 + i % 251);
  compose_frame(m.intro);
  for (std::size_t r = 0; r < 10; ++r) {
    for (std::size_t x = 0; x < 320; ++x) ASSERT_EQ(back(x, 190 + r), rows[r * 328 + x]) << "row " << r << ", x " << x;
  }
}

TEST(ComposeLimits, WindowsAndTopsOutsideTheLimitsStayInsideTheBuffers) {
  struct Case {
    std::uint16_t left, width, right, top, previous;
  };
  // The cases include a zero width, a width of 65535, a window of 300 + 300 columns that runs past
  // 320, and a previous top of 64000, the first offset below a 320x200 screen.
  for (const Case& c : {Case{0, 0, 0, 0, 0}, Case{0, 65535, 0, 63000, 65535}, Case{65535, 65535, 65535, 1599, 64000},
                        Case{300, 300, 300, 57600, 60000}}) {
    testing::Machine m;
    IntroData d = m.data;
    std::fill(d.scroll_rows(1).begin(), d.scroll_rows(1).end(), std::uint8_t{3});
    testing::set_window(d, 1, c.left, c.width, c.right);
    d.top(1) = c.top;
    d.previous_top(1) = c.previous;
    m.pc.set_video_mode(VideoMode::graphics_320x200);
    // Taken after the window and tops are set, since those lie in the block too.
    const std::vector<std::uint8_t> before(m.bytes(), m.bytes() + kBlockBytes);
    compose_frame(m.intro);  // ASan and the clipped copies see to the rest
    // compose_frame writes the back buffer and the screen, never the block.
    EXPECT_TRUE(std::equal(before.begin(), before.end(), m.bytes())) << c.left << " " << c.width << " " << c.top;
  }
}

}  // namespace
}  // namespace intro
