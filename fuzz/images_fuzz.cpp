// The picture loaders: any bytes decode to an image of the size its header
// declares, or are refused with a SourceError. Every form introkit takes:
// PNG of any colour type, JPEG, GIF and PCX.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kit/images.hpp"
#include "kit/picture_load.hpp"
#include "kit/source_error.hpp"

namespace {

void expect_sane(int width, int height, std::size_t values, std::size_t per_pixel, std::uint64_t max_pixels) {
  const auto pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  if (width <= 0 || height <= 0 || pixels > max_pixels || values != pixels * per_pixel) {
    std::fprintf(stderr, "an image of %d x %d with %zu values\n", width, height, values);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace intro;
  try {
    const kit::IndexedImage image = kit::decode_indexed_image(std::span<const std::uint8_t>(data, size), "fuzz.img");
    expect_sane(image.width, image.height, image.pixels.size(), 1, kit::kMaxImagePixels);
    if (image.palette_entries < 0 || image.palette_entries > 256) std::abort();
  } catch (const kit::SourceError&) {
  }
  try {
    const kit::LoadedPicture picture = kit::decode_picture(std::vector<std::uint8_t>(data, data + size), "fuzz.img");
    // Pictures, which are brought to 320 x 200 whatever their form, may be
    // larger than the bound of images that go in as they are.
    constexpr std::uint64_t kMaxPicturePixels = kit::kPictureBound.pixels;
    expect_sane(picture.rgb.width, picture.rgb.height, picture.rgb.rgb.size(), 3, kMaxPicturePixels);
    if (picture.indexed) {
      expect_sane(picture.indexed->width, picture.indexed->height, picture.indexed->pixels.size(), 1,
                  kMaxPicturePixels);
    }
  } catch (const kit::SourceError&) {
  }
  return 0;
}
