// [picture] placed into the block, and the memo of the last one.
#include "kit/picture_memo.hpp"

#include <algorithm>

#include "kit/images.hpp"
#include "kit/palette_plan.hpp"
#include "kit/source_error.hpp"

namespace intro::kit {

PlacedPicture place_picture(const LoadedPicture& picture, const PictureSettings& settings, const std::string& name) {
  const bool right_size = picture.width == 320 && picture.height == 200;
  if (!right_size && !settings.fit) {
    throw SourceError(name, "a picture of " + std::to_string(picture.width) + " x " +
                                std::to_string(picture.height) +
                                " pixels; expected 320 x 200, or write fit = \"cover\" in [picture] to cut and scale it");
  }
  PlacedPicture placed;
  if (picture.indexed && right_size && !settings.range) {
    const IndexedImage& image = *picture.indexed;
    std::copy(image.pixels.begin(), image.pixels.end(), placed.pixels.begin());
    for (std::size_t i = 0; i < placed.palette.size(); ++i) placed.palette[i] = to_dac(image.palette[i]);
    placed.written.fill(true);
    for (const std::uint8_t p : image.pixels) placed.used[p] = true;
    for (int i = 0; i < image.palette_entries && i < 256; ++i) placed.set[static_cast<std::size_t>(i)] = true;
    // Its palette stands as it is, unless keep_black is asked for.
    if (settings.keep_black.value_or(false) && (placed.palette[0] | placed.palette[1] | placed.palette[2]) != 0) {
      std::fill_n(placed.palette.begin(), 3, std::uint8_t{0});
      placed.blackened = true;
    }
    return placed;
  }
  // A quantised picture keeps entry 0 black unless told otherwise: the wipes
  // clear to colour 0, so they open and close on black.
  const auto [lo, hi] = settings.range.value_or(std::pair{0, 255});
  const RgbImage rgb = right_size ? picture.rgb : cover_resize(picture, 320, 200);
  const Quantised q = quantise(rgb, hi - lo + 1, settings.dither, lo == 0 && settings.keep_black.value_or(true));
  for (std::size_t i = 0; i < q.pixels.size(); ++i) {
    placed.pixels[i] = static_cast<std::uint8_t>(lo + q.pixels[i]);
    placed.used[placed.pixels[i]] = true;
  }
  for (std::size_t k = 0; k < q.colours.size(); ++k) {
    const std::size_t e = static_cast<std::size_t>(lo) + k;
    placed.written[e] = placed.set[e] = true;
    for (std::size_t a = 0; a < 3; ++a) placed.palette[e * 3 + a] = to_dac(q.colours[k][a]);
  }
  return placed;
}

void PictureMemo::decode(std::vector<std::uint8_t> bytes, const std::string& name) {
  name_ = name;
  if (settings_ && bytes == bytes_) return;
  decoded_ = decode_picture(bytes, name);
  bytes_ = std::move(bytes);
  settings_.reset();
}

const PlacedPicture& PictureMemo::place(const PictureSettings& settings) {
  if (!decoded_ && settings_ == settings) return kept_;
  // The kept picture's file with other settings: decoded once more, as the
  // whole picture is not kept.
  const LoadedPicture picture = decoded_ ? std::move(*decoded_) : decode_picture(bytes_, name_);
  decoded_.reset();
  settings_.reset();
  kept_ = place_picture(picture, settings, name_);
  settings_ = settings;
  ++placed_;
  return kept_;
}

}  // namespace intro::kit
