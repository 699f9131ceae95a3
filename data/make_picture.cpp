// Stand-in picture maker: writes a simple 320 x 200 indexed PNG for the default intro.
//
// Usage: make_picture OUT.png
#include <cstdio>
#include <string>

#include "kit/block_io.hpp"
#include "kit/images.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_picture OUT.png\n");
    return 2;
  }
  intro::kit::IndexedImage image;
  image.width = 320;
  image.height = 200;
  image.palette_entries = 256;
  auto set = [&](int i, int r, int g, int b) {
    image.palette[static_cast<std::size_t>(i * 3)] = intro::kit::from_dac(static_cast<std::uint8_t>(r));
    image.palette[static_cast<std::size_t>(i * 3 + 1)] = intro::kit::from_dac(static_cast<std::uint8_t>(g));
    image.palette[static_cast<std::size_t>(i * 3 + 2)] = intro::kit::from_dac(static_cast<std::uint8_t>(b));
  };
  for (int i = 0; i < 16; ++i) set(10 + i, 62 - i * 2, 30 + i * 2, 10);  // text gradient 1
  for (int i = 0; i < 64; ++i) set(32 + i, i < 32 ? i : 63 - i, 10, i < 32 ? 62 - i : i - 1);  // cycled
  for (int i = 0; i < 16; ++i) set(30 + i, 20 + i * 2, 62 - i * 2, 62);  // text gradient 2
  for (int i = 0; i < 64; ++i) set(100 + i, i / 4, i / 3, i / 2 + 10);   // backdrop
  image.pixels.resize(64'000);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const bool band = (y / 25) % 2 == 0 && y < 100;
      image.pixels[static_cast<std::size_t>(y * 320 + x)] =
          static_cast<std::uint8_t>(band ? 46 + (x / 5 + y) % 50 : 100 + (y * 63) / 199);
    }
  }
  const std::string err = intro::kit::write_file_atomically(argv[1], intro::kit::encode_png(image));
  if (!err.empty()) {
    std::fprintf(stderr, "make_picture: %s\n", err.c_str());
    return 1;
  }
  return 0;
}
