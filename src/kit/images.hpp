// Indexed images: PNG (libspng) and 8-bit PCX in, PNG out.
//
// Used by introkit build for the picture and the initial strips, and by dump
// and the font sheets. Palettes here are 8-bit per component, as the files
// hold them; the block's 6-bit DAC values are converted by the caller.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/vga.hpp"

namespace intro::kit {

struct IndexedImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;             // width x height palette indices, row 0 first
  std::array<std::uint8_t, 768> palette{};      // R, G, B of each entry, 8 bits each
  int palette_entries = 0;
};

// The most pixels an image may declare; its header is checked before any
// decoding, so a small file cannot ask for gigabytes.
inline constexpr std::uint64_t kMaxImagePixels = 1 << 22;

// How large an image may be: an image that goes in as it is (a scroller's
// buffer) kMaxImagePixels; a picture, which is brought to 320 x 200 whatever
// its form, 16,384 pixels a side and 64 million in all.
struct ImageBound {
  std::uint64_t pixels = kMaxImagePixels;
  std::uint64_t side = kMaxImagePixels;
  bool picture = false;
};
inline constexpr ImageBound kPictureBound{64'000'000, 16'384, true};
// Why a width x height image is refused by `bound`, or empty; one wording for every form.
std::string image_too_large(std::uint64_t width, std::uint64_t height, const ImageBound& bound);

// Reads an indexed PNG (bit depth 1 to 8) or an 8-bit, 256-colour PCX, by
// content (at most kMaxPictureFileBytes). Throws SourceError saying what the
// file is when it is neither.
IndexedImage read_indexed_image(const std::filesystem::path& path);
// The same for bytes in memory; `name` is the file named in errors.
IndexedImage decode_indexed_image(std::span<const std::uint8_t> bytes, const std::string& name,
                                  const ImageBound& bound = {});

// The image as an 8-bit indexed PNG with all its palette entries.
std::vector<std::uint8_t> encode_png(const IndexedImage& image);

// An 8-bit colour component as the 6-bit DAC value nearest below it; the
// inverse of vga::dac_to_8bit for 0 to 63.
constexpr std::uint8_t to_dac(std::uint8_t v) { return static_cast<std::uint8_t>(v >> 2); }

}  // namespace intro::kit
