// The sharp picture: sampling taps, the rows scaled across, and the rows that changed.
#include "platform/sdl/sharp_picture.hpp"

#include <algorithm>
#include <cstring>

#include "platform/sdl/screen_layout.hpp"

namespace intro::platform::sdl {
namespace {

// `b` weighing `weight` / 256 against `a`, per channel, rounded: red and
// blue side by side in one word, green alone, each 8-bit channel with 16
// bits of room so that no product reaches its neighbour.
std::uint32_t blend(std::uint32_t a, std::uint32_t b, std::uint32_t weight) {
  const std::uint32_t keep = 256 - weight;
  const std::uint32_t red_blue = ((a & 0xFF00FFu) * keep + (b & 0xFF00FFu) * weight + 0x800080u) >> 8;
  const std::uint32_t green = ((a & 0xFF00u) * keep + (b & 0xFF00u) * weight + 0x8000u) >> 8;
  return 0xFF000000u | (red_blue & 0xFF00FFu) | (green & 0xFF00u);
}

}  // namespace

std::vector<SharpPicture::Tap> SharpPicture::taps(int output, int intermediate, int screen) {
  // Output pixel i has its centre at (i + 1/2) x intermediate / output in the
  // intermediate, between the centres of pixels p and p + 1 where
  // p + f = (2i + 1) x intermediate / (2 output) - 1/2; exact in integers.
  const int per_pixel = intermediate / screen;
  const long long den = 2LL * output;
  std::vector<Tap> taps(static_cast<std::size_t>(output));
  for (int i = 0; i < output; ++i) {
    const long long num = (2LL * i + 1) * intermediate - output;
    long long p = num / den;
    auto weight = static_cast<std::uint32_t>(((num % den) * 256 + den / 2) / den);
    if (weight == 256) {
      ++p;
      weight = 0;
    }
    const int near = static_cast<int>(std::min<long long>(p, intermediate - 1));
    const int next = std::min(near + 1, intermediate - 1);
    Tap& t = taps[static_cast<std::size_t>(i)];
    t.a = static_cast<std::uint16_t>(near / per_pixel);
    t.b = static_cast<std::uint16_t>(next / per_pixel);
    t.weight = t.a == t.b ? 0 : static_cast<std::uint16_t>(weight);
    if (t.weight == 0) t.b = t.a;
  }
  return taps;
}

void SharpPicture::resize(int width, int height, int intermediate_width, int intermediate_height) {
  width_ = std::max(width, 1);
  height_ = std::max(height, 1);
  across_ = taps(width_, std::max(intermediate_width, width_), kScreenWidth);
  blended_columns_.clear();
  runs_.clear();
  for (std::size_t x = 0; x < across_.size(); ++x) {
    if (across_[x].weight != 0) blended_columns_.push_back(x);
    if (runs_.empty() || runs_.back().x != across_[x].a) runs_.push_back(Run{across_[x].a, 0});
    ++runs_.back().count;
  }
  down_ = taps(height_, std::max(intermediate_height, height_), kScreenHeight);
  for (std::vector<std::uint32_t>& row : wide_) row.assign(static_cast<std::size_t>(width_), 0);
  have_screen_ = false;
}

void SharpPicture::widen_row(int y, std::uint32_t* out) const {
  const std::uint8_t* src = screen_.data() + static_cast<std::size_t>(y) * kScreenWidth;
  std::array<std::uint32_t, kScreenWidth> line;
  for (int x = 0; x < kScreenWidth; ++x) line[static_cast<std::size_t>(x)] = colours_[src[x]];
  for (const Run& run : runs_) out = std::fill_n(out, run.count, line[run.x]);
  out -= across_.size();
  for (const std::size_t x : blended_columns_) {
    const Tap& t = across_[x];
    out[x] = blend(line[t.a], line[t.b], t.weight);
  }
}

RowRange SharpPicture::update(std::span<const std::uint8_t, kScreenBytes> screen,
                              std::span<const std::uint8_t, kPaletteBytes> dac) {
  const std::array<std::uint32_t, 256> colours = dac_to_argb(dac);
  std::array<bool, 256> colour_changed{};
  bool any_colour_changed = !have_screen_;
  for (std::size_t i = 0; i < colours.size(); ++i) {
    colour_changed[i] = colours[i] != colours_[i];
    any_colour_changed = any_colour_changed || colour_changed[i];
  }
  bool any_row_changed = false;
  for (int y = 0; y < kScreenHeight; ++y) {
    const std::size_t at = static_cast<std::size_t>(y) * kScreenWidth;
    const std::uint8_t* now = screen.data() + at;
    bool changed = !have_screen_ || std::memcmp(now, screen_.data() + at, kScreenWidth) != 0;
    if (!changed && any_colour_changed) {
      changed = std::any_of(now, now + kScreenWidth, [&](std::uint8_t index) { return colour_changed[index]; });
    }
    row_changed_[static_cast<std::size_t>(y)] = changed;
    any_row_changed = any_row_changed || changed;
  }
  // Kept even when no pixel shows the change: a colour that changed unseen
  // is the new one when a pixel takes it later.
  have_screen_ = true;
  colours_ = colours;
  if (!any_row_changed) {
    changed_runs_.clear();
    return {};
  }
  std::copy(screen.begin(), screen.end(), screen_.begin());
  RowRange rows{height_, 0};
  changed_runs_.clear();
  for (int y = 0; y < height_; ++y) {
    const Tap& t = down_[static_cast<std::size_t>(y)];
    if (row_changed_[t.a] || row_changed_[t.b]) {
      rows.first = std::min(rows.first, y);
      rows.end = y + 1;
      if (!changed_runs_.empty() && changed_runs_.back().end == y) {
        changed_runs_.back().end = y + 1;
      } else {
        changed_runs_.push_back({y, y + 1});
      }
    }
  }
  return rows;
}

void SharpPicture::write_rows(RowRange rows, void* out, int pitch_bytes) {
  // Output rows go down the screen rows in order, so the one or two screen
  // rows each needs are made once, scaled across into a row that stays in
  // the cache while it is copied to every output row that shows it. Rows y
  // and y + 1 never share a slot.
  std::array<int, 2> held{-1, -1};
  const auto widened = [&](int y) {
    std::vector<std::uint32_t>& row = wide_[static_cast<std::size_t>(y & 1)];
    if (held[static_cast<std::size_t>(y & 1)] != y) {
      widen_row(y, row.data());
      held[static_cast<std::size_t>(y & 1)] = y;
    }
    return reinterpret_cast<const std::uint8_t*>(row.data());
  };
  auto* line = static_cast<std::uint8_t*>(out);
  const std::size_t bytes = static_cast<std::size_t>(width_) * 4;
  for (int y = rows.first; y < rows.end; ++y, line += pitch_bytes) {
    const Tap& t = down_[static_cast<std::size_t>(y)];
    const std::uint8_t* a = widened(t.a);
    if (t.weight == 0) {
      std::memcpy(line, a, bytes);
      continue;
    }
    // Byte by byte, which the compiler does many at a time; the blend of a
    // byte with itself is that byte, and 255 alpha stays 255.
    const std::uint8_t* b = widened(t.b);
    const std::uint16_t weight = t.weight;
    const auto keep = static_cast<std::uint16_t>(256 - weight);
    for (std::size_t i = 0; i < bytes; ++i) line[i] = static_cast<std::uint8_t>((a[i] * keep + b[i] * weight + 128) >> 8);
  }
}

}  // namespace intro::platform::sdl
