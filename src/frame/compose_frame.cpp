// compose_frame: erase, transparent draw, and the band copies on the retrace.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/clipped_copy.hpp"
#include "frame/frame.hpp"

namespace intro {
namespace {

constexpr std::size_t kStripBytes = kStripRows * kScreenWidth;  // 5,120
constexpr std::size_t kBandBytes = kBandRows * kScreenWidth;    // 8,320

void erase_strip(Intro& intro, Scroller n) {
  const std::size_t at = intro.data.previous_top(n);
  move_clipped(intro.back_buffer.pixels, at, intro.data.picture(), at, kStripBytes);
}

// out[i] = pixels[i] if it is non-zero, else under[i], for 16 bytes; out may
// be under. GCC and Clang take the 16 bytes as one vector (SSE2 on x86-64,
// plain words where the target has no vectors); other compilers go byte by
// byte.
inline void select_16(const std::uint8_t* pixels, const std::uint8_t* under, std::uint8_t* out) {
#if defined(__GNUC__)
  using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
  Bytes16 p;
  Bytes16 u;
  std::memcpy(&p, pixels, sizeof p);
  std::memcpy(&u, under, sizeof u);
  const auto transparent = reinterpret_cast<Bytes16>(p == 0);
  const Bytes16 result = (p & ~transparent) | (u & transparent);
  std::memcpy(out, &result, sizeof result);
#else
  for (std::size_t i = 0; i < 16; ++i) out[i] = pixels[i] != 0 ? pixels[i] : under[i];
#endif
}

// The strip inside its limits: every row lies wholly in scroll_rows and in
// the back buffer, which never overlap. The row goes in groups of 16 bytes,
// each group written whole: a non-zero pixel, or the back buffer's own byte
// where the pixel is 0, so the bytes are those of a store of the non-zero
// pixels alone. Selecting a byte twice changes nothing, so a row's last 16
// bytes are one more group that may overlap the one before; it is read
// before the other groups are written and stored after them.
void draw_strip_fast(std::uint8_t* dst, const std::uint8_t* src, std::size_t left, std::size_t width) {
  for (std::size_t r = 0; r < kStripRows; ++r) {
    const std::uint8_t* s = src + r * kScrollRowBytes + left;
    std::uint8_t* d = dst + r * kScreenWidth + left;
    if (width < 16) {
      for (std::size_t x = 0; x < width; ++x) d[x] = s[x] != 0 ? s[x] : d[x];
      continue;
    }
    std::uint8_t last[16];
    select_16(s + width - 16, d + width - 16, last);
    for (std::size_t x = 0; x + 16 <= width; x += 16) select_16(s + x, d + x, d + x);
    std::memcpy(d + width - 16, last, sizeof last);
  }
}

// Any other window or top: the same walk, byte by byte, reading the block
// from scroll_rows on and leaving out every byte outside the block or the
// back buffer.
void draw_strip_checked(Intro& intro, Scroller n) {
  IntroData d = intro.data;
  const ScrollWindow window = d.window(n);
  const std::size_t left = window.left;
  const std::size_t width = window.width;
  const std::size_t right = window.right;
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

void draw_strip(Intro& intro, Scroller n) {
  IntroData d = intro.data;
  const ScrollWindow window = d.window(n);
  const std::size_t left = window.left;
  const std::size_t width = window.width;
  const std::size_t right = window.right;
  const std::size_t top = d.top(n);
  if (left + width + right == kScreenWidth && top + kStripBytes <= kScreenBytes) {
    draw_strip_fast(intro.back_buffer.pixels.data() + top, d.scroll_rows(n).data(), left, width);
  } else {
    draw_strip_checked(intro, n);
  }
}

void present_band(Intro& intro, Scroller n) {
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
