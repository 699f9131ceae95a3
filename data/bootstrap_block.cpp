// Makes a stand-in intro block with the built settings and generated assets.
//
// Usage: bootstrap_block OUT
#include <cstdio>
#include <cstring>
#include <string_view>

#include "kit/block_io.hpp"
#include "kit/defaults.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bootstrap_block OUT\n");
    return 2;
  }
  auto block = intro::kit::make_block();
  intro::IntroData d(*block);
  intro::kit::apply_built_defaults(d);
  intro::kit::set_exit_message(d, "Thanks for watching!");
  // Palette: a grey ramp, then bands of colour; components 0 to 62.
  auto pal = d.picture_palette();
  for (int c = 1; c < 256; ++c) {
    pal[c * 3 + 0] = static_cast<std::uint8_t>((c * 7) % 63);
    pal[c * 3 + 1] = static_cast<std::uint8_t>((c * 3) % 63);
    pal[c * 3 + 2] = static_cast<std::uint8_t>((c * 5) % 63);
  }
  auto pic = d.picture();
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) pic[y * 320 + x] = static_cast<std::uint8_t>(32 + ((x / 5 + y / 3) % 64));
  }
  // Fonts: every glyph a framed box with the code's bits inside.
  auto fonts = d.fonts();
  for (int f = 0; f < 5; ++f) {
    for (int g = 0; g < 256; ++g) {
      std::uint8_t* glyph = fonts.data() + f * 4096 + g * 16;
      if (g == ' ') continue;
      for (int r = 2; r < 14; ++r) glyph[r] = static_cast<std::uint8_t>(r == 2 || r == 13 ? 0x7E : 0x42 | ((g >> (r % 8)) & 1 ? 0x18 : 0));
      if (f > 0) glyph[f + 2] |= 0x24;
    }
  }
  const std::string_view text = "BOOTSTRAP BLOCK \xF2 FAST \xF3 SLOW ";
  std::memcpy(d.text(2).data(), text.data(), text.size());
  std::memcpy(d.text(1).data(), text.data(), text.size());
  const std::string err = intro::kit::write_file_atomically(argv[1], *block);
  if (!err.empty()) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }
  return 0;
}
