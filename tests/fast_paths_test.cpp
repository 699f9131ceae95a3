// The tuned paths of the frame loop against plain byte-by-byte walks: the
// transparent draw over windows of every width class, and DAC port writes
// that wrap past colour 255.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <vector>

#include "frame/frame.hpp"
#include "support.hpp"

namespace intro {
namespace {

// Checks compose_frame and the simulated DAC port against simple loops that handle one byte at a
// time. Each parameter describes one window or one port write; the test computes the expected
// bytes from it, runs the real path and compares the whole picture or palette, so a stray write
// outside the target fails too. In the windows listed below, left, width and right add up to 320,
// and top is a byte offset, so 640 is row 2.
struct Window {
  std::uint16_t left, width, right, top;
};

void PrintTo(const Window& w, std::ostream* os) {
  *os << "left " << w.left << ", width " << w.width << ", right " << w.right << ", top " << w.top;
}

class TransparentDraw : public ::testing::TestWithParam<Window> {};

// Non-zero pixels in every pattern the vector groups meet: runs, singles,
// and zeros next to group edges.
void fill_strips(testing::Machine& m) {
  for (const Scroller n : kScrollers) {
    const auto rows = m.data.scroll_rows(n);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // For number 1 the zeros fall at i = 2, 7, 12 and so on. The narrowing adds more: at i = 59,
      // 59 * 13 + 1 is 768, which is 0 in a byte.
      rows[i] = (i * 7 + static_cast<std::size_t>(n.number())) % 5 == 0 ? 0 : static_cast<std::uint8_t>(i * 13 + 1);
    }
  }
}

TEST_P(TransparentDraw, WritesExactlyTheNonZeroPixelsOfEachWindowRow) {
  const Window w = GetParam();
  testing::Machine m;
  const auto picture = m.data.picture();
  // Values run from 1 to 251, so a transparent zero copied by mistake always shows.
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>(i % 251 + 1);
  fill_strips(m);
  // Scroller 1 carries the window under test; scroller 2 is kept out of the
  // way, far below, with a full window.
  m.data.window_left(1) = w.left;
  m.data.window_width(1) = w.width;
  m.data.window_right(1) = w.right;
  m.data.top(1) = w.top;
  m.data.previous_top(1) = w.top;
  m.data.window_left(2) = 0;
  m.data.window_width(2) = 320;
  m.data.window_right(2) = 0;
  m.data.top(2) = 150 * 320;
  m.data.previous_top(2) = 150 * 320;
  std::vector<std::uint8_t> expected(picture.begin(), picture.end());
  for (const Scroller n : kScrollers) {
    const std::size_t top = m.data.top(n);
    const std::size_t left = m.data.window_left(n);
    const std::size_t width = m.data.window_width(n);
    const auto rows = m.data.scroll_rows(n);
    for (std::size_t r = 0; r < kStripRows; ++r) {
      for (std::size_t x = left; x < left + width; ++x) {
        // Strip and screen share the column x but have their own row strides.
        const std::uint8_t pixel = rows[r * kScrollRowBytes + x];
        if (pixel != 0) expected[top + r * kScreenWidth + x] = pixel;
      }
    }
  }
  std::copy(picture.begin(), picture.end(), m.back->pixels.begin());
  compose_frame(m.intro);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), m.back->pixels.begin()));
}

// Widths 15, 16, 17 and 31 lie around multiples of 16; 0 must draw nothing and 320 fills the row.
INSTANTIATE_TEST_SUITE_P(WindowWidths, TransparentDraw,
                         ::testing::Values(Window{160, 0, 160, 320}, Window{0, 1, 319, 320}, Window{3, 15, 302, 640},
                                           Window{5, 16, 299, 960}, Window{7, 17, 296, 1280},
                                           Window{1, 31, 288, 3200}, Window{70, 184, 66, 2560},
                                           Window{10, 298, 12, 20800}, Window{0, 320, 0, 0},
                                           Window{300, 20, 0, 58880}));

struct DacWrite {
  std::uint8_t index;
  std::size_t bytes;
};

void PrintTo(const DacWrite& w, std::ostream* os) { *os << w.bytes << " bytes from colour " << int{w.index}; }

class DacPortWrites : public ::testing::TestWithParam<DacWrite> {};

TEST_P(DacPortWrites, StoreSixBitsPerByteAndWrapFromColour255ToColour0) {
  const DacWrite w = GetParam();
  platform::sim::SimPc pc;
  pc.set_video_mode(VideoMode::graphics_320x200);
  std::vector<std::uint8_t> data(w.bytes);
  // Many of these bytes have their top two bits set, such as the first, 0xC1, which must be stored
  // as 0x01.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 37 + 0xC1);
  std::array<std::uint8_t, kPaletteBytes> expected{};
  std::size_t at = w.index * 3u;
  for (const std::uint8_t b : data) {
    expected[at] = b & 0x3F;
    // From colour 254, 12 bytes fill 762 to 767 and then 0 to 5, leaving at = 6. Runs over 768
    // bytes overwrite their own start, and the later byte wins.
    at = (at + 1) % kPaletteBytes;
  }
  pc.write_dac_index(w.index);
  pc.write_dac_data(data);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), pc.dac().begin()));
  EXPECT_EQ(pc.dac_port_writes(), w.bytes);
  // The next write goes on where this one stopped.
  const std::array<std::uint8_t, 1> one{0xFF};
  // No index is written first, so the port must have kept its position, even within a colour: the
  // runs of 800 and 2000 bytes stop after a second component.
  pc.write_dac_data(one);
  EXPECT_EQ(pc.dac()[at], 0x3F);
}

INSTANTIATE_TEST_SUITE_P(Runs, DacPortWrites,
                         ::testing::Values(DacWrite{32, 192}, DacWrite{0, 0}, DacWrite{254, 12}, DacWrite{255, 3},
                                           DacWrite{0, 768}, DacWrite{100, 800}, DacWrite{250, 2000}));

// The BIOS call that sets a block of colours writes the same DAC: six bits
// of each byte stay.
TEST(DacBlockTest, KeepsSixBitsOfEveryByte) {
  struct Case {
    std::size_t at;
    std::uint8_t written;
    std::uint8_t kept;
  };
  const Case cases[] = {{0, 0xFF, 63}, {1, 0x40, 0}, {2, 0x7F, 63}, {3, 0x80, 0},
                        {4, 0xC1, 1},  {5, 0x3E, 62}, {766, 0x9F, 31}, {767, 0x3F, 63}};
  std::array<std::uint8_t, kPaletteBytes> colours{};
  for (const Case& c : cases) colours[c.at] = c.written;
  platform::sim::SimPc pc;
  pc.set_video_mode(VideoMode::graphics_320x200);
  pc.set_dac_block(colours);
  for (const Case& c : cases) EXPECT_EQ(pc.dac()[c.at], c.kept) << "byte " << c.at;
}

}  // namespace
}  // namespace intro
