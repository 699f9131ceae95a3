// The picture loaders: any bytes decode to an image of the size its header
// declares, or are refused with a SourceError.
#include <cstdio>
#include <cstdlib>

#include "kit/images.hpp"
#include "kit/source_error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace intro;
  try {
    const kit::IndexedImage image = kit::decode_indexed_image(std::span<const std::uint8_t>(data, size), "fuzz.img");
    const auto pixels = static_cast<std::uint64_t>(image.width) * static_cast<std::uint64_t>(image.height);
    if (image.width <= 0 || image.height <= 0 || pixels > kit::kMaxImagePixels || image.pixels.size() != pixels ||
        image.palette_entries < 0 || image.palette_entries > 256) {
      std::fprintf(stderr, "an image of %d x %d with %zu pixels and %d palette entries\n", image.width, image.height,
                   image.pixels.size(), image.palette_entries);
      std::abort();
    }
  } catch (const kit::SourceError&) {
  }
  return 0;
}
