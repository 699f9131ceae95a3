// Pictures in the forms people have them: PNG of any colour type, JPEG, GIF,
// and the indexed forms (indexed PNG, 8-bit PCX) that go into the block as
// they are.
//
// Used by introkit build for [picture]. A truecolour picture (or any picture
// given a `colours` range) is brought to 320 x 200 and quantised by
// palette_plan.hpp; an indexed one that fits keeps its indices and palette.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kit/images.hpp"

namespace intro::kit {

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // width x height x 3, row 0 first
};

struct LoadedPicture {
  RgbImage rgb;                          // every picture, as colours (see `reduced`)
  int width = 0;                         // the picture's size, as the file gives it
  int height = 0;
  // `rgb` holds the picture at 1/reduced of its size across and down (1, 2,
  // 4 or 8): a large JPEG is decoded at the size that fitting it to 320 x 200
  // needs, each pixel the average of its reduced x reduced square.
  int reduced = 1;
  std::optional<IndexedImage> indexed;   // indexed PNG, PCX and GIF: indices and palette as the file has them
  const char* kind = "";                 // "indexed PNG", "RGB PNG", "JPEG", "GIF", "PCX", ...
};

// Reads a picture by its content (a regular file of at most
// kMaxPictureFileBytes). Throws SourceError naming the file when it is none
// of the forms above or is broken; refuses a picture of any form over 16384
// pixels on a side or 64 million pixels (kPictureBound), from its header.
//
// A picture other than 320 x 200 is read only as far as fitting it to 320 x
// 200 uses it: a truecolour PNG or a JPEG leaves the rows and columns
// outside the middle 4:3 that cover_resize averages black (a PNG's rows
// after it, a JPEG's on every side), and a JPEG of at least twice 320 x 200
// in that cut is decoded reduced (libjpeg's scaled DCT), by the most that
// still gives every pixel of the result at least one whole reduced pixel.
LoadedPicture load_picture(const std::filesystem::path& path);

// The same for bytes already read; `name` is what errors call them.
LoadedPicture decode_picture(const std::vector<std::uint8_t>& bytes, const std::string& name);

// The middle of `image` cut to the 4:3 of a VGA monitor and resampled (by
// averaging the source pixels each target pixel covers) to `width` x
// `height`; a 320 x 200 result looks on the monitor as the photo did.
RgbImage cover_resize(const RgbImage& image, int width, int height);

// The same for a picture as decode_picture gives it: each target pixel
// averages the same span of the file's pixels as cover_resize of the whole
// picture would, a reduced picture's pixels weighted by how much of the
// span each covers. For a picture that is not reduced, the same bytes.
RgbImage cover_resize(const LoadedPicture& picture, int width, int height);

}  // namespace intro::kit
