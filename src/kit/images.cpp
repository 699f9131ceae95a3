// PNG through libspng; PCX by hand (run-length encoded, 256-colour palette at the end).
#include "kit/images.hpp"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <spng.h>

#include "kit/source_error.hpp"

namespace intro::kit {
namespace {

// Lets the unique_ptr free the context on every way out, including the many throws while reading.
struct SpngFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Spng = std::unique_ptr<spng_ctx, SpngFree>;

// Used to word a refusal once the indexed type has been ruled out, so the default is only a
// fallback.
const char* colour_type_name(std::uint8_t type) {
  switch (type) {
    case SPNG_COLOR_TYPE_GRAYSCALE: return "greyscale";
    case SPNG_COLOR_TYPE_TRUECOLOR: return "RGB";
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: return "greyscale with alpha";
    case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA: return "RGBA";
    default: return "indexed";
  }
}

// The order matters: header, size check, colour type and palette come before any pixel memory is
// allocated. Every failure is thrown as a SourceError naming the file.
IndexedImage read_png(std::span<const std::uint8_t> bytes, const std::string& name, const ImageBound& bound) {
  Spng ctx(spng_ctx_new(0));
  // Ancillary chunks (text, profiles) are not kept beyond this much.
  spng_set_chunk_limits(ctx.get(), 1 << 20, 4 << 20);
  // libspng reads from this memory without copying it, so `bytes` has to outlive the context.
  spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size());
  spng_ihdr ihdr{};
  if (int err = spng_get_ihdr(ctx.get(), &ihdr); err != 0) throw SourceError(name, std::string("broken PNG: ") + spng_strerror(err));
  // Must stay ahead of the casts to int and the resize below, which rely on bounded dimensions.
  if (const std::string large = image_too_large(ihdr.width, ihdr.height, bound); !large.empty()) throw SourceError(name, large);
  if (ihdr.color_type != SPNG_COLOR_TYPE_INDEXED) {
    throw SourceError(name, std::string("a ") + colour_type_name(ihdr.color_type) +
                                " PNG without a palette; expected an indexed (palette) PNG");
  }
  spng_plte plte{};
  if (int err = spng_get_plte(ctx.get(), &plte); err != 0) throw SourceError(name, std::string("PNG palette: ") + spng_strerror(err));
  IndexedImage image;
  image.width = static_cast<int>(ihdr.width);
  image.height = static_cast<int>(ihdr.height);
  image.palette_entries = static_cast<int>(plte.n_entries);
  // A palette may have fewer than 256 entries; those after the last stay 0, 0, 0.
  for (std::uint32_t i = 0; i < plte.n_entries && i < 256; ++i) {
    image.palette[i * 3] = plte.entries[i].red;
    image.palette[i * 3 + 1] = plte.entries[i].green;
    image.palette[i * 3 + 2] = plte.entries[i].blue;
  }
  const auto failed = [&](int err) { return SourceError(name, std::string("PNG: ") + spng_strerror(err)); };
  std::size_t size = 0;
  // SPNG_FMT_PNG keeps the file's own bit depth, so for depths under 8 this is the size of packed
  // rows, not one byte a pixel.
  if (int err = spng_decoded_image_size(ctx.get(), SPNG_FMT_PNG, &size); err != 0) throw failed(err);
  const std::size_t w = ihdr.width;
  const std::size_t depth = ihdr.bit_depth;
  image.pixels.resize(w * ihdr.height);
  // Eight bits a pixel are the indices as they are: decoded straight into
  // the image. Fewer are unpacked row by row (an interlaced image, whose
  // rows come in seven passes, from one whole decoding).
  if (depth == 8 && size == image.pixels.size()) {
    if (int err = spng_decode_image(ctx.get(), image.pixels.data(), image.pixels.size(), SPNG_FMT_PNG, 0); err != 0) throw failed(err);
    return image;
  }
  // Each packed row starts on a byte boundary, so the bits are rounded up: 10 pixels of 1 bit take
  // (10 + 7) / 8 = 2 bytes.
  const std::size_t stride = (w * depth + 7) / 8;
  const auto unpack = [&](const std::uint8_t* packed, std::size_t y) {
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t bit = x * depth;
      // The leftmost pixel sits in the highest bits. At depth 2, x = 5 begins at bit 10: byte 1,
      // shift 8 - 2 - 2 = 4, mask 3.
      const unsigned shift = static_cast<unsigned>(8 - depth - bit % 8);
      image.pixels[y * w + x] = static_cast<std::uint8_t>((packed[bit / 8] >> shift) & ((1u << depth) - 1));
    }
  };
  // Row-by-row decoding would hand over the passes' partial rows, which the loop below would take
  // for whole rows in order.
  if (ihdr.interlace_method != SPNG_INTERLACE_NONE) {
    std::vector<std::uint8_t> packed(size);
    if (int err = spng_decode_image(ctx.get(), packed.data(), size, SPNG_FMT_PNG, 0); err != 0) throw failed(err);
    for (std::size_t y = 0; y < ihdr.height; ++y) unpack(packed.data() + y * stride, y);
    return image;
  }
  // With the progressive flag and no buffer this only prepares the decoder; the rows come from
  // spng_decode_row.
  if (int err = spng_decode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE); err != 0) throw failed(err);
  std::vector<std::uint8_t> row(stride);
  for (std::size_t y = 0; y < ihdr.height; ++y) {
    const int err = spng_decode_row(ctx.get(), row.data(), row.size());
    // SPNG_EOI arrives together with the last row, which is valid, so it is unpacked before the
    // loop ends.
    if (err != 0 && err != SPNG_EOI) throw failed(err);
    unpack(row.data(), y);
    if (err == SPNG_EOI) break;
  }
  return image;
}

IndexedImage read_pcx(std::span<const std::uint8_t> b, const std::string& name, const ImageBound& bound) {
  // The 128-byte header and the 769 bytes of palette marker and palette must both fit; the fixed
  // offsets used below rely on it.
  if (b.size() < 128 + 769) throw SourceError(name, "a PCX file cut short");
  auto le16 = [&](std::size_t at) { return static_cast<int>(b[at] | (b[at + 1] << 8)); };
  const int bits = b[3];
  const int planes = b[65];
  if (bits != 8 || planes != 1) {
    throw SourceError(name, "a PCX of " + std::to_string(planes) + " plane(s) of " + std::to_string(bits) +
                                " bits; expected 8-bit, 256-colour PCX (one plane)");
  }
  if (b[b.size() - 769] != 0x0C) throw SourceError(name, "a PCX without its 256-colour palette at the end");
  IndexedImage image;
  // The corners are inclusive: Xmin 0 and Xmax 319 make 320 pixels.
  image.width = le16(8) - le16(4) + 1;
  image.height = le16(10) - le16(6) + 1;
  const int bytes_per_line = le16(66);
  // A line may be longer than the image is wide, because of padding, but not shorter: width bytes
  // are copied out of each one.
  if (image.width <= 0 || image.height <= 0 || bytes_per_line < image.width) {
    throw SourceError(name, "a PCX with a broken header: Xmin " + std::to_string(le16(4)) + ", Xmax " + std::to_string(le16(8)) +
                                ", Ymin " + std::to_string(le16(6)) + ", Ymax " + std::to_string(le16(10)) +
                                ", bytes per line " + std::to_string(bytes_per_line));
  }
  const auto width = static_cast<std::size_t>(image.width);
  const auto height = static_cast<std::size_t>(image.height);
  if (const std::string large = image_too_large(width, height, bound); !large.empty()) throw SourceError(name, large);
  image.palette_entries = 256;
  std::memcpy(image.palette.data(), b.data() + b.size() - 768, 768);
  image.pixels.assign(width * height, 0);
  std::size_t at = 128;
  // Run data stops at the palette marker, so palette bytes are never taken for pixels.
  const std::size_t end = b.size() - 769;
  std::vector<std::uint8_t> line(static_cast<std::size_t>(bytes_per_line));
  for (int y = 0; y < image.height; ++y) {
    std::size_t x = 0;
    while (x < line.size()) {
      if (at >= end) throw SourceError(name, "PCX image data cut short at row " + std::to_string(y));
      std::uint8_t v = b[at++];
      std::size_t run = 1;
      // Both top bits set mark a run: the low six bits are its length and the next byte its value,
      // so C5 07 is five pixels of 7. A colour of C0 or above therefore has to be stored as a run
      // of one. A length of 0 writes nothing.
      if ((v & 0xC0) == 0xC0) {
        run = v & 0x3Fu;
        if (at >= end) throw SourceError(name, "PCX image data cut short at row " + std::to_string(y));
        v = b[at++];
      }
      // A run that passes the end of the line is cut there; the rest does not carry into the next
      // row.
      for (std::size_t k = 0; k < run && x < line.size(); ++k) line[x++] = v;
    }
    // Only the visible width is kept; padding bytes at the end of the line are dropped.
    std::memcpy(image.pixels.data() + static_cast<std::size_t>(y) * width, line.data(), width);
  }
  return image;
}

}  // namespace

std::string image_too_large(std::uint64_t width, std::uint64_t height, const ImageBound& bound) {
  // The sides are tested first, so under either bound declared in the header the product stays far
  // within 64 bits.
  if (width <= bound.side && height <= bound.side && width * height <= bound.pixels) return {};
  if (bound.picture) {
    // These limits are spelled out in the text and have to be changed along with kPictureBound.
    return "a picture of " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels; at most 16384 on a side and 64 million in all are read";
  }
  return "an image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels; expected at most " +
         std::to_string(bound.pixels) + " pixels (a scroller's buffer is 328 x 16)";
}

IndexedImage decode_indexed_image(std::span<const std::uint8_t> bytes, const std::string& name, const ImageBound& bound) {
  static const std::uint8_t kPngMagic[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPngMagic, 8) == 0) return read_png(bytes, name, bound);
  // Byte 0 is the PCX signature and byte 2 its run-length encoding flag; read_pcx checks depth,
  // planes and palette itself.
  if (bytes.size() >= 4 && bytes[0] == 0x0A && bytes[2] == 1) return read_pcx(bytes, name, bound);
  throw SourceError(name, "neither a PNG nor a PCX image; expected an indexed PNG or an 8-bit PCX");
}

// Applies the default bound, kMaxImagePixels, not kPictureBound.
IndexedImage read_indexed_image(const std::filesystem::path& path) {
  return decode_indexed_image(read_source(path, kMaxPictureFileBytes, "a picture"), path.string());
}

// palette_entries must not exceed 256, the room in plte.entries, and `pixels` must hold exactly
// width x height bytes or libspng refuses to encode.
std::vector<std::uint8_t> encode_png(const IndexedImage& image) {
  Spng ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  // Has to be set before encoding, so that libspng keeps the output in memory for
  // spng_get_png_buffer.
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = static_cast<std::uint32_t>(image.width);
  ihdr.height = static_cast<std::uint32_t>(image.height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_INDEXED;
  spng_set_ihdr(ctx.get(), &ihdr);
  spng_plte plte{};
  plte.n_entries = static_cast<std::uint32_t>(image.palette_entries);
  for (int i = 0; i < image.palette_entries; ++i) {
    const auto k = static_cast<std::size_t>(i);
    plte.entries[k].red = image.palette[k * 3];
    plte.entries[k].green = image.palette[k * 3 + 1];
    plte.entries[k].blue = image.palette[k * 3 + 2];
  }
  spng_set_plte(ctx.get(), &plte);
  std::vector<std::uint8_t> pixels = image.pixels;
  if (int err = spng_encode_image(ctx.get(), pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE); err != 0) {
    throw SourceError("PNG", std::string("cannot encode: ") + spng_strerror(err));
  }
  std::size_t size = 0;
  int err = 0;
  void* buf = spng_get_png_buffer(ctx.get(), &size, &err);
  if (buf == nullptr) throw SourceError("PNG", std::string("cannot encode: ") + spng_strerror(err));
  std::vector<std::uint8_t> out(static_cast<std::uint8_t*>(buf), static_cast<std::uint8_t*>(buf) + size);
  // Getting the buffer hands its ownership to the caller; the context no longer frees it.
  std::free(buf);
  return out;
}

}  // namespace intro::kit
