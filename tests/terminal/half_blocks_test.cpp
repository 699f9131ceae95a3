// The terminal player's pure parts: fitting, colours, sampling, changed-cell output.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <random>

#include "platform/terminal/half_blocks.hpp"
#include "terminal/screen_model.hpp"

namespace intro::platform::terminal {
namespace {

using testing::indexed;
using testing::rgb;
using testing::ScreenModel;

// Two half-cells stack in one cell, so a 4:3 picture needs cols = 8 * rows / 3. For 80x25 that is
// 66.67, rounded to 67, with (80 - 67) / 2 = 6 columns on the left. For 200x100 the width limits:
// 200 * 3 / 8 = 75 rows, and (100 - 75) / 2 = 12 above.
TEST(TerminalFitTest, KnownSizesGiveTheseCellsAndOffsets) {
  struct Case {
    int term_cols, term_rows, cols, rows, left, top;
  };
  const Case cases[] = {
      {160, 60, 160, 60, 0, 0},   // exactly 4:3 in square half-cells
      {80, 24, 64, 24, 8, 0},     // height decides, centred across
      {80, 25, 67, 25, 6, 0},     // 66.67 columns round to 67
      {200, 100, 200, 75, 0, 12}, // width decides, centred down
      {100, 10, 27, 10, 36, 0},
      {8, 3, 8, 3, 0, 0},
      {400, 300, 400, 150, 0, 75},  // larger than the VGA's own pixels
      {1, 1, 1, 1, 0, 0},
      {0, 0, 1, 1, 0, 0},  // a terminal that reports no size still gets a cell
      {-5, 40, 1, 1, 0, 19},
  };
  for (const Case& c : cases) {
    const Fit f = fit_picture(c.term_cols, c.term_rows);
    EXPECT_EQ(f.cols, c.cols) << c.term_cols << "x" << c.term_rows;
    EXPECT_EQ(f.rows, c.rows) << c.term_cols << "x" << c.term_rows;
    EXPECT_EQ(f.left, c.left) << c.term_cols << "x" << c.term_rows;
    EXPECT_EQ(f.top, c.top) << c.term_cols << "x" << c.term_rows;
  }
}

TEST(TerminalFitTest, EverySizeFitsFillsOneSideAndStaysWithinHalfACellOfFourToThree) {
  // Width 1 is left out because it cannot keep the bound: one column asks for 0.375 rows but gets
  // the minimum of one, and |3 * 1 - 8 * 1| = 5.
  for (int tc = 2; tc <= 300; ++tc) {
    for (int tr = 1; tr <= 120; ++tr) {
      const Fit f = fit_picture(tc, tr);
      ASSERT_LE(f.cols, tc);
      ASSERT_LE(f.rows, tr);
      // Touching one side of the terminal shows that the picture is as large as it can be, not
      // merely small enough.
      ASSERT_TRUE(f.cols == tc || f.rows == tr) << tc << "x" << tr;
      // cols : 2 rows = 4 : 3 means 3 cols = 8 rows; half a row off is 4.
      ASSERT_LE(std::abs(3 * f.cols - 8 * f.rows), 4) << tc << "x" << tr;
      ASSERT_EQ(f.left, (tc - f.cols) / 2);
      ASSERT_EQ(f.top, (tr - f.rows) / 2);
    }
  }
}

TEST(TerminalColourTest, ColortermChoosesTruecolorOnlyWhenItSaysSo) {
  struct Case {
    const char* value;
    ColourMode mode;
  };
  const Case cases[] = {
      {nullptr, ColourMode::cube256},   {"", ColourMode::cube256},          {"truecolor", ColourMode::truecolor},
      {"24bit", ColourMode::truecolor}, {"TrueColor", ColourMode::truecolor}, {"256color", ColourMode::cube256},
      {"yes", ColourMode::cube256},
  };
  // A null pointer stands for an unset variable. Streaming it as text would be undefined, hence
  // the substitute word.
  for (const Case& c : cases) EXPECT_EQ(colour_mode_from_env(c.value), c.mode) << (c.value ? c.value : "(unset)");
}

// Cube entries are 16 + 36 * red + 6 * green + blue, each a level from 0 to 5: (95, 135, 175) has
// levels 1, 2, 3 and gives 67. Greys are 232 + i with value 8 + 10 * i, so 128 gives 244. Red 115
// lies 20 from both 95 and 135, and the darker level gives 52.
TEST(TerminalColourTest, CubeIndexPicksTheseEntries) {
  struct Case {
    std::uint8_t r, g, b, index;
  };
  const Case cases[] = {
      {0, 0, 0, 16},        {255, 255, 255, 231}, {255, 0, 0, 196},   {0, 255, 0, 46},   {0, 0, 255, 21},
      {95, 135, 175, 67},   {128, 128, 128, 244},  // exact grey beats the cube's 135
      {47, 47, 47, 236},    {48, 48, 48, 236},     {8, 8, 8, 232},     {238, 238, 238, 255},
      {0, 162, 0, 34},      {41, 81, 255, 27},     {203, 203, 42, 184}, {114, 0, 0, 52},
      {115, 0, 0, 52},  // a tie goes to the darker level
      {116, 0, 0, 88},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cube_index(c.r, c.g, c.b), c.index) << int{c.r} << "," << int{c.g} << "," << int{c.b};
  }
}

// The xterm palette's entries 16 to 255.
std::array<std::uint32_t, 256> xterm_palette() {
  // Entries 0 to 15 stay zero and take no part in the search; terminals commonly let users
  // redefine those colours.
  std::array<std::uint32_t, 256> p{};
  const int levels[6] = {0, 95, 135, 175, 215, 255};
  for (int i = 0; i < 216; ++i) {
    // The index is split in base 6, red first: i = 51 gives levels 1, 2, 3, so entry 67 is (95,
    // 135, 175).
    p[static_cast<std::size_t>(16 + i)] = static_cast<std::uint32_t>(levels[i / 36] << 16 | levels[i / 6 % 6] << 8 |
                                                                     levels[i % 6]);
  }
  for (int i = 0; i < 24; ++i) {
    const int v = 8 + 10 * i;
    p[static_cast<std::size_t>(232 + i)] = static_cast<std::uint32_t>(v << 16 | v << 8 | v);
  }
  return p;
}

// Squared distance is enough because results are only compared with each other. The largest, 3 *
// 255 * 255, fits easily in an int.
int distance(std::uint32_t c, int r, int g, int b) {
  const int dr = static_cast<int>(c >> 16) - r;
  const int dg = static_cast<int>((c >> 8) & 0xFF) - g;
  const int db = static_cast<int>(c & 0xFF) - b;
  return dr * dr + dg * dg + db * db;
}

TEST(TerminalColourTest, CubeIndexIsTheNearestEntryForEveryDacColour) {
  const std::array<std::uint32_t, 256> palette = xterm_palette();
  // Red and green step by three while blue takes all 64 levels. That keeps the exhaustive palette
  // search to 22 * 22 * 64 colours and still includes both ends, 0 and 63.
  for (int r6 = 0; r6 < 64; r6 += 3) {
    for (int g6 = 0; g6 < 64; g6 += 3) {
      for (int b6 = 0; b6 < 64; ++b6) {
        const int r = vga::dac_to_8bit(static_cast<std::uint8_t>(r6));
        const int g = vga::dac_to_8bit(static_cast<std::uint8_t>(g6));
        const int b = vga::dac_to_8bit(static_cast<std::uint8_t>(b6));
        int best = distance(palette[16], r, g, b);
        for (std::size_t i = 17; i < 256; ++i) best = std::min(best, distance(palette[i], r, g, b));
        const std::uint8_t got =
            cube_index(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b));
        // Checked before the lookup, since the unused zero entries below 16 would otherwise pass
        // as black.
        ASSERT_GE(got, 16);
        // Distances are compared rather than indices, so either of two equally near entries is
        // accepted here; the table of fixed cases pins down a tie.
        ASSERT_EQ(distance(palette[got], r, g, b), best) << r << "," << g << "," << b;
      }
    }
  }
}

// Screen memory and DAC for sampling tests.
struct Picture {
  std::array<std::uint8_t, kScreenBytes> screen{};
  std::array<std::uint8_t, kPaletteBytes> dac{};
  // Components are 6-bit DAC levels, 0 to 63, not 8-bit values: 63 comes out of the sampler as
  // 0xFF.
  void colour(std::uint8_t index, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    dac[3 * index] = r;
    dac[3 * index + 1] = g;
    dac[3 * index + 2] = b;
  }
  // x1 and y1 are exclusive, so neighbouring areas can share a bound without overlapping.
  void fill(int x0, int y0, int x1, int y1, std::uint8_t index) {
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) screen[static_cast<std::size_t>(y * 320 + x)] = index;
    }
  }
};

TEST(TerminalSamplerTest, CellsInsideFlatAreasShowTheirColourAndEdgeCellsTheAverage) {
  Picture p;
  p.colour(1, 63, 0, 0);
  p.colour(2, 0, 0, 63);
  p.fill(0, 0, 161, 200, 1);  // column 161 makes the edge fall inside a cell
  p.fill(161, 0, 320, 200, 2);
  // 320 pixels over 160 columns puts pixels 160 and 161 in column 80, the one cell in each row
  // that straddles the two colours.
  const Fit fit = fit_picture(160, 60);  // each cell two pixels wide
  const Sampler sampler(fit, ColourMode::truecolor);
  std::vector<Cell> cells;
  sampler.sample(p.screen, p.dac, cells);
  ASSERT_EQ(cells.size(), 160u * 60u);
  for (int row = 0; row < 60; ++row) {
    const Cell& left = cells[static_cast<std::size_t>(row * 160 + 10)];
    const Cell& edge = cells[static_cast<std::size_t>(row * 160 + 80)];  // x 160 red, 161 blue
    const Cell& right = cells[static_cast<std::size_t>(row * 160 + 150)];
    EXPECT_EQ(left, (Cell{0xFF0000, 0xFF0000}));
    EXPECT_EQ(right, (Cell{0x0000FF, 0x0000FF}));
    // The mean is 127.5 in red and in blue, which rounds up to 128, or 0x80.
    EXPECT_EQ(edge, (Cell{0x800080, 0x800080}));  // (255 + 0) / 2 rounded
  }
}

TEST(TerminalSamplerTest, UpperAndLowerHalvesComeFromTheirOwnRows) {
  Picture p;
  p.colour(1, 63, 63, 63);
  p.fill(0, 0, 320, 5, 1);  // rows 0..4 white, the rest colour 0 (black)
  // 120 half-rows over 200 lines: half-row 0 is line 0, 1 is lines 1-2, 2 is lines 3-4, 3 is line 5.
  const Sampler sampler(fit_picture(160, 60), ColourMode::truecolor);
  std::vector<Cell> cells;
  sampler.sample(p.screen, p.dac, cells);
  // A row holds 160 cells, so indices 0, 160 and 320 are the first cells of rows 0, 1 and 2. Row 1
  // is the one whose halves fall on different sides of the colour change.
  EXPECT_EQ(cells[0], (Cell{0xFFFFFF, 0xFFFFFF}));
  EXPECT_EQ(cells[160], (Cell{0xFFFFFF, 0x000000}));  // half-rows 2 (lines 3-4) and 3 (line 5)
  EXPECT_EQ(cells[320], (Cell{0x000000, 0x000000}));
}

TEST(TerminalSamplerTest, TinyAndHugeTerminalsSampleWithoutGaps) {
  Picture p;
  p.colour(1, 0, 63, 0);
  p.fill(0, 0, 320, 200, 1);
  // At 1x1 a half-cell averages a large part of the picture, while at 700x300 there are more
  // columns and half-rows than pixels and lines. A half-cell narrower than a pixel must still pick
  // one up, or it would not come out green.
  for (const auto& [c, r] : std::array<std::pair<int, int>, 4>{{{1, 1}, {3, 1}, {400, 150}, {700, 300}}}) {
    const Sampler sampler(fit_picture(c, r), ColourMode::cube256);
    std::vector<Cell> cells;
    sampler.sample(p.screen, p.dac, cells);
    ASSERT_EQ(cells.size(), static_cast<std::size_t>(sampler.fit().cols * sampler.fit().rows));
    for (const Cell& cell : cells) ASSERT_EQ(cell, (Cell{46, 46})) << c << "x" << r;
  }
}

// A frame of random cells from a few colours, so that neighbours repeat.
std::vector<Cell> random_cells(std::mt19937& rng, const Fit& fit, ColourMode mode) {
  std::uniform_int_distribution<int> pick(0, 3);
  const std::uint32_t truecolours[4] = {0x000000, 0xFF8000, 0x00FF00, 0x123456};
  // A cell's numbers mean 0xRRGGBB in truecolor mode and palette indices in the other, so each
  // mode needs its own set.
  const std::uint32_t indices[4] = {16, 208, 46, 232};
  const std::uint32_t* colours = mode == ColourMode::truecolor ? truecolours : indices;
  std::vector<Cell> cells(static_cast<std::size_t>(fit.cols * fit.rows));
  // Braced initialisers are evaluated left to right, so the upper colour is drawn first and a
  // given seed repeats the same frame.
  for (Cell& c : cells) c = Cell{colours[pick(rng)], colours[pick(rng)]};
  return cells;
}

void expect_screen_shows(const ScreenModel& screen, const std::vector<Cell>& cells, const Fit& fit, ColourMode mode) {
  // The numbers in a cell do not say which kind of colour they are, so the mode decides how the
  // expected value is tagged before it is compared.
  const auto tagged = [&](std::uint32_t c) { return mode == ColourMode::truecolor ? rgb(c) : indexed(c); };
  for (int row = 0; row < fit.rows; ++row) {
    for (int col = 0; col < fit.cols; ++col) {
      const Cell& want = cells[static_cast<std::size_t>(row * fit.cols + col)];
      const testing::ScreenCell& got = screen.at(fit.left + col, fit.top + row);
      // What is compared is the colour seen in each half, not the glyph, which leaves the renderer
      // free to choose among half blocks, full blocks and spaces.
      ASSERT_EQ(got.upper(), tagged(want.upper)) << col << "," << row;
      ASSERT_EQ(got.lower(), tagged(want.lower)) << col << "," << row;
    }
  }
}

// A 12x6 terminal with an 8x4 picture at column 2, row 1. It is written out by hand, not fitted,
// to leave a margin on all four sides where stray output would show.
const Fit kSmallFit{12, 6, 8, 4, 2, 1};

TEST(TerminalRenderTest, AFirstFrameWritesEveryCellInsideThePictureAreaOnly) {
  std::mt19937 rng(7);
  for (const ColourMode mode : {ColourMode::truecolor, ColourMode::cube256}) {
    const std::vector<Cell> frame = random_cells(rng, kSmallFit, mode);
    std::string out;
    // An empty previous frame means that nothing on the screen is known, so all 8 * 4 = 32 cells
    // must be written.
    render_changes({}, frame, kSmallFit, mode, out);
    ScreenModel screen(12, 6);
    screen.feed(out);
    EXPECT_EQ(screen.glyphs_written(), 32);
    EXPECT_EQ(screen.cursor_moves(), 4);  // one a row
    expect_screen_shows(screen, frame, kSmallFit, mode);
    for (int row = 0; row < 6; ++row) {
      for (int col = 0; col < 12; ++col) {
        const bool inside = row >= 1 && row < 5 && col >= 2 && col < 10;
        if (!inside) {
          // A margin cell that still has the default background was not painted with a picture
          // colour.
          ASSERT_EQ(screen.at(col, row).bg, testing::kDefaultColour) << col << "," << row;
        }
      }
    }
  }
}

TEST(TerminalRenderTest, AnUnchangedFrameWritesNothing) {
  std::mt19937 rng(8);
  const ColourMode mode = ColourMode::truecolor;
  const std::vector<Cell> frame = random_cells(rng, kSmallFit, mode);
  // The text put in beforehand shows that output is appended, and that an unchanged frame adds not
  // even the enclosing control sequences.
  std::string out = "kept";
  render_changes(frame, frame, kSmallFit, ColourMode::truecolor, out);
  EXPECT_EQ(out, "kept");
}

TEST(TerminalRenderTest, OnlyChangedCellsAreWrittenAndTheScreenEndsUpShowingTheNewFrame) {
  std::mt19937 rng(9);
  for (int round = 0; round < 50; ++round) {
    const ColourMode mode = round % 2 == 0 ? ColourMode::truecolor : ColourMode::cube256;
    const std::vector<Cell> before = random_cells(rng, kSmallFit, mode);
    std::vector<Cell> after = before;
    const std::vector<Cell> other = random_cells(rng, kSmallFit, mode);
    int changed = 0;
    for (std::size_t i = 0; i < after.size(); ++i) {
      if (rng() % 4 == 0) after[i] = other[i];
      // A replacement may happen to equal the old cell, so changes are counted by comparing and
      // not by how often a cell was replaced.
      if (!(after[i] == before[i])) ++changed;
    }
    ScreenModel screen(12, 6);
    std::string out;
    // Both frames go to the same screen model, because the second output is only correct on top of
    // what the first one drew.
    render_changes({}, before, kSmallFit, mode, out);
    screen.feed(out);
    // The model's glyph count runs on across feeds, so the first frame's share is subtracted
    // later.
    const int first_glyphs = screen.glyphs_written();
    out.clear();
    render_changes(before, after, kSmallFit, mode, out);
    screen.feed(out);
    ASSERT_EQ(screen.glyphs_written() - first_glyphs, changed);
    expect_screen_shows(screen, after, kSmallFit, mode);
  }
}

TEST(TerminalRenderTest, NeighbouringChangesShareOneCursorMoveAndColoursAreNotRepeated) {
  const std::vector<Cell> before(32, Cell{0, 0});
  std::vector<Cell> after = before;
  // Terminal positions count from 1 and include the picture's offset: row 1, column 2 becomes 1 +
  // 1 + 1 = 3 and 2 + 2 + 1 = 5, hence 3;5 in the expected text. The last cell, row 3, column 7,
  // becomes 5;10.
  for (int col = 2; col < 6; ++col) after[static_cast<std::size_t>(8 + col)] = Cell{0xFF0000, 0x0000FF};  // row 1
  after[31] = Cell{0x00FF00, 0x00FF00};                                                                  // row 3, last
  std::string out;
  render_changes(before, after, kSmallFit, ColourMode::truecolor, out);
  const std::string half(testing::kUpperHalf);
  // The run of four needs a single move and a single colour sequence. The green cell has equal
  // halves, so a space with only the background set is enough. The 2026 pair brackets the update
  // so that a terminal supporting it shows the frame in one go.
  EXPECT_EQ(out, "\x1b[?2026h\x1b[3;5H\x1b[38;2;255;0;0;48;2;0;0;255m" + half + half + half + half +
                     "\x1b[5;10H\x1b[48;2;0;255;0m \x1b[?2026l");
}

// The colours the terminal has are used whichever way round a cell needs
// them: the lower half block swaps the roles, a full block shows the
// foreground alone; a gap in a row is skipped forward, not positioned.
TEST(TerminalRenderTest, ColoursTheTerminalHasAreReusedInEitherRoleAndGapsInARowAreSkippedForward) {
  const std::vector<Cell> before(32, Cell{0, 0});
  std::vector<Cell> after = before;
  const Cell red_on_blue{0xFF0000, 0x0000FF};
  after[8 + 1] = red_on_blue;                 // row 1: set both colours
  after[8 + 2] = Cell{0x0000FF, 0xFF0000};    // the same two, swapped: U+2584, no SGR
  after[8 + 3] = Cell{0xFF0000, 0xFF0000};    // red alone, the foreground: U+2588, no SGR
  after[8 + 6] = Cell{0x0000FF, 0x0000FF};    // two cells on: blue alone, the background: a space
  std::string out;
  render_changes(before, after, kSmallFit, ColourMode::truecolor, out);
  // After column 3 the cursor stands at column 4, so reaching column 6 takes a skip of two, the
  // 2C. The colours are set once and serve all four cells.
  EXPECT_EQ(out, "\x1b[?2026h\x1b[3;4H\x1b[38;2;255;0;0;48;2;0;0;255m\xE2\x96\x80\xE2\x96\x84\xE2\x96\x88\x1b[2C \x1b[?2026l");
  ScreenModel screen(12, 6);
  std::string first;
  render_changes({}, before, kSmallFit, ColourMode::truecolor, first);
  // Exact bytes alone would not prove the picture right, so the same output is also played over
  // the first frame and the resulting colours are checked.
  screen.feed(first + out);
  expect_screen_shows(screen, after, kSmallFit, ColourMode::truecolor);
}

TEST(TerminalRenderTest, TheFallbackWritesPaletteIndices) {
  const std::vector<Cell> after(32, Cell{196, 21});
  std::string out;
  render_changes({}, after, kSmallFit, ColourMode::cube256, out);
  // The upper colour is the foreground (38;5) and the lower one the background (48;5). The ;2;
  // form would introduce RGB values, which a 256-colour terminal may not understand.
  EXPECT_NE(out.find("\x1b[38;5;196;48;5;21m"), std::string::npos);
  EXPECT_EQ(out.find(";2;"), std::string::npos);
}

}  // namespace
}  // namespace intro::platform::terminal
