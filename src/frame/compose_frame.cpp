// compose_frame: erase, transparent draw, and the band copies on the retrace.
#include <cstddef>
#include <cstdint>

#include "core/clipped_copy.hpp"
#include "frame/frame.hpp"

namespace intro {
namespace {

constexpr std::size_t kStripBytes = kStripRows * kScreenWidth;  // 5,120
constexpr std::size_t kBandBytes = kBandRows * kScreenWidth;    // 8,320

void erase_strip(Intro& intro, int n) {
  const std::size_t at = intro.data.previous_top(n);
  move_clipped(intro.back_buffer.pixels, at, intro.data.picture(), at, kStripBytes);
}

// The strip inside its limits: every row lies wholly in scroll_rows and in
// the back buffer, which never overlap. Every byte of the window is written,
// colour 0 with the back buffer's own value: the same bytes as a store of the
// non-zero pixels alone, in a form the compiler turns into vector selects.
// Selecting a byte twice changes nothing, so a row's last 16 bytes are done
// as one more group of 16 that may overlap the one before.
inline void select_16(std::uint8_t* __restrict d, const std::uint8_t* __restrict s) {
  for (std::size_t i = 0; i < 16; ++i) d[i] = s[i] != 0 ? s[i] : d[i];
}

void draw_strip_fast(std::uint8_t* __restrict dst, const std::uint8_t* __restrict src, std::size_t left,
                     std::size_t width) {
  for (std::size_t r = 0; r < kStripRows; ++r) {
    const std::uint8_t* __restrict s = src + r * kScrollRowBytes + left;
    std::uint8_t* __restrict d = dst + r * kScreenWidth + left;
    if (width < 16) {
      for (std::size_t x = 0; x < width; ++x) d[x] = s[x] != 0 ? s[x] : d[x];
      continue;
    }
    for (std::size_t x = 0; x + 16 <= width; x += 16) select_16(d + x, s + x);
    select_16(d + width - 16, s + width - 16);
  }
}

// Any other window or top: the same walk, byte by byte, reading the block
// from scroll_rows on and leaving out every byte outside the block or the
// back buffer.
void draw_strip_checked(Intro& intro, int n) {
  IntroData d = intro.data;
  const std::size_t left = d.window_left(n);
  const std::size_t width = d.window_width(n);
  const std::size_t right = d.window_right(n);
  const std::size_t base = IntroData::pick(layout::scroll_rows, n).offset;
  std::size_t dst = d.top(n);
  std::size_t src = 0;
  for (std::size_t r = 0; r < kStripRows; ++r) {
    dst += left;
    src += left;
    for (std::size_t x = 0; x < width; ++x, ++src, ++dst) {
      if (base + src >= kBlockBytes || dst >= kScreenBytes) continue;
      const std::uint8_t pixel = d.bytes()[base + src];
      if (pixel != 0) intro.back_buffer.pixels[dst] = pixel;
    }
    src += 8 + right;
    dst += right;
  }
}

void draw_strip(Intro& intro, int n) {
  IntroData d = intro.data;
  const std::size_t left = d.window_left(n);
  const std::size_t width = d.window_width(n);
  const std::size_t right = d.window_right(n);
  const std::size_t top = d.top(n);
  if (left + width + right == kScreenWidth && top + kStripBytes <= kScreenBytes) {
    draw_strip_fast(intro.back_buffer.pixels.data() + top, d.scroll_rows(n).data(), left, width);
  } else {
    draw_strip_checked(intro, n);
  }
}

void present_band(Intro& intro, int n) {
  const std::uint16_t at = static_cast<std::uint16_t>(intro.data.top(n) - kBandLead);
  move_clipped(intro.pc.screen(), at, intro.back_buffer.pixels, at, kBandBytes);
}

}  // namespace

void compose_frame(Intro& intro) {
  erase_strip(intro, 2);
  erase_strip(intro, 1);
  draw_strip(intro, 1);
  draw_strip(intro, 2);  // drawn last, so it covers scroller 1 where they meet
  intro.pc.wait_retrace_start();
  present_band(intro, 1);
  present_band(intro, 2);
}

}  // namespace intro
