// The text screen: DOS's console output on mode 3, and its picture.
#include "platform/picture/text_mode.hpp"

#include <algorithm>
#include <cstring>

namespace intro::platform::picture {

// Replays console bytes into a grid of character cells, draws such a grid through a font as 32-bit
// pixels, and resamples a picture to another size. The functions share no state: the caller passes
// the cells to the drawing step and its pixels to the scaler, which writes into the caller's
// buffer. Scaling works out one table of taps per axis first, then makes each output pixel from
// four source pixels, blended across and then down.
std::array<std::uint8_t, kTextColumns * kTextRows> text_screen_cells(std::string_view console) {
  std::array<std::uint8_t, kTextColumns * kTextRows> cells;
  cells.fill(' ');
  int row = 0;
  int column = 0;
  const auto next_row = [&] {
    if (++row < kTextRows) return;
    // The cursor stays on the last row while the cells move up. The column is untouched, so LF
    // without CR goes on below the same column.
    row = kTextRows - 1;
    std::memmove(cells.data(), cells.data() + kTextColumns, kTextColumns * (kTextRows - 1));
    std::fill(cells.end() - kTextColumns, cells.end(), ' ');
  };
  const auto put = [&](std::uint8_t c) {
    cells[static_cast<std::size_t>(row * kTextColumns + column)] = c;
    // Wrapping at once keeps the column within 0 to 79, so filling the last cell of row 24 scrolls
    // straight away.
    if (++column == kTextColumns) {
      column = 0;
      next_row();
    }
  };
  for (const char byte : console) {
    const auto c = static_cast<std::uint8_t>(byte);
    switch (c) {
      case '\r': column = 0; break;
      case '\n': next_row(); break;
      case '\b': column = std::max(0, column - 1); break;
      case 0x07: break;
      case '\t':
        // At least one space is written: a tab at column 8 goes to 16, and one at column 79 wraps
        // to column 0 and ends there.
        do put(' '); while (column % 8 != 0);
        break;
      default: put(c);
    }
  }
  return cells;
}

std::vector<std::uint32_t> text_screen_pixels(std::span<const std::uint8_t, kTextColumns * kTextRows> cells,
                                              std::span<const std::uint8_t, 4096> font) {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kTextWidth) * kTextHeight, kTextBlack);
  for (int cell = 0; cell < kTextColumns * kTextRows; ++cell) {
    const std::uint8_t c = cells[static_cast<std::size_t>(cell)];
    const bool line_drawing = c >= 0xC0 && c <= 0xDF;
    const int x0 = cell % kTextColumns * 9;
    const int y0 = cell / kTextColumns * 16;
    for (int y = 0; y < 16; ++y) {
      const std::uint8_t bits = font[static_cast<std::size_t>(c) * 16 + static_cast<std::size_t>(y)];
      std::uint32_t* out = pixels.data() + static_cast<std::size_t>(y0 + y) * kTextWidth + x0;
      for (int x = 0; x < 8; ++x) out[x] = (bits & (0x80 >> x)) != 0 ? kTextGrey : kTextBlack;
      out[8] = line_drawing && (bits & 1) != 0 ? kTextGrey : kTextBlack;
    }
  }
  return pixels;
}

namespace {

// For each output position along one axis: the two source pixels it blends
// and the second one's weight in 1/256.
struct Tap {
  int first = 0, second = 0, weight = 0;
};

// For 400 to 600 the factor is 2 and the intermediate 800. Output 1 has its centre at 384, so left
// is 1, right is 2 and the weight 128: an even mix of source pixels 0 and 1.
std::vector<Tap> taps(int source, int output) {
  const int factor = (output + source - 1) / source;  // the smallest whole multiple at least as large
  const int intermediate = source * factor;
  std::vector<Tap> out(static_cast<std::size_t>(output));
  for (int i = 0; i < output; ++i) {
    // The output pixel's centre on the intermediate, in 1/256 of its pixels.
    const long long centre = ((2LL * i + 1) * intermediate * 256) / (2LL * output) - 128;
    const long long at = std::max(0LL, centre);
    const int left = static_cast<int>(at / 256);
    // At equal sizes the last left is already the final pixel, so right would lie one past it.
    const int right = std::min(left + 1, intermediate - 1);
    out[static_cast<std::size_t>(i)] = {left / factor, right / factor, static_cast<int>(at % 256)};
  }
  return out;
}

std::uint32_t blend(std::uint32_t a, std::uint32_t b, int weight) {
  std::uint32_t out = 0xFF000000;
  for (int shift = 0; shift < 24; shift += 8) {
    const int ca = static_cast<int>((a >> shift) & 0xFF);
    const int cb = static_cast<int>((b >> shift) & 0xFF);
    // The weights sum to 256 and 128 rounds to nearest, so equal inputs come back unchanged and no
    // channel carries into the next.
    out |= static_cast<std::uint32_t>((ca * (256 - weight) + cb * weight + 128) >> 8) << shift;
  }
  return out;
}

}  // namespace

void scale_sharply(std::span<const std::uint32_t> source, int source_width, int source_height, void* out, int width,
                   int height, int pitch_bytes) {
  const std::vector<Tap> across = taps(source_width, width);
  const std::vector<Tap> down = taps(source_height, height);
  for (int y = 0; y < height; ++y) {
    const Tap& d = down[static_cast<std::size_t>(y)];
    const std::uint32_t* top = source.data() + static_cast<std::size_t>(d.first) * source_width;
    const std::uint32_t* bottom = source.data() + static_cast<std::size_t>(d.second) * source_width;
    // The pitch counts bytes, so the row is found before the cast to pixels.
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(out) + static_cast<std::ptrdiff_t>(y) * pitch_bytes);
    for (int x = 0; x < width; ++x) {
      const Tap& a = across[static_cast<std::size_t>(x)];
      row[x] = blend(blend(top[a.first], top[a.second], a.weight), blend(bottom[a.first], bottom[a.second], a.weight),
                     d.weight);
    }
  }
}

}  // namespace intro::platform::picture
