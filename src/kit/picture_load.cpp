// Pictures through libspng (PNG), libjpeg-turbo (JPEG) and giflib (GIF).
#include "kit/picture_load.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>
#include <spng.h>

#include "base/signals.hpp"
#include "kit/source_error.hpp"

namespace intro::kit {
namespace {

constexpr std::uint64_t kMaxSide = kPictureBound.side;
constexpr std::uint64_t kMaxPixels = kPictureBound.pixels;

void check_size(const std::string& name, std::uint64_t w, std::uint64_t h) {
  const std::string large = image_too_large(w, h, kPictureBound);
  if (!large.empty() || w == 0 || h == 0) {
    throw SourceError(name, large.empty() ? "a picture of " + std::to_string(w) + " x " + std::to_string(h) + " pixels" : large);
  }
}

RgbImage rgb_of(const IndexedImage& image) {
  RgbImage out{image.width, image.height, {}};
  out.rgb.resize(image.pixels.size() * 3);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    std::memcpy(out.rgb.data() + i * 3, image.palette.data() + image.pixels[i] * 3u, 3);
  }
  return out;
}

// Which of a picture's pixels fitting it averages: for each pixel of the
// result across (and down), the span [first, end) of the file's columns (and
// rows) in the middle 4:3 of the picture.
struct Span {
  int first = 0;
  int end = 0;
};
struct Cover {
  std::vector<Span> across;
  std::vector<Span> down;
};

std::vector<Span> cover_spans(int size, double from, double cut, int count) {
  const double step = cut / count;
  std::vector<Span> spans(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const int first = static_cast<int>(from + i * step);
    spans[static_cast<std::size_t>(i)] = {first, std::max(first + 1, std::min(size, static_cast<int>(from + (i + 1) * step)))};
  }
  return spans;
}

Cover cover_of(int width, int height, int to_width, int to_height) {
  // The target is 4:3 on the monitor whatever its pixel count; cut the source
  // to 4:3 around its middle.
  double cut_w = width;
  double cut_h = height;
  if (cut_w * 3 > cut_h * 4) cut_w = cut_h * 4 / 3;
  else cut_h = cut_w * 3 / 4;
  return {cover_spans(width, (width - cut_w) / 2, cut_w, to_width),
          cover_spans(height, (height - cut_h) / 2, cut_h, to_height)};
}

// The placing's own size: a picture of it goes in as it is.
constexpr int kPlacedWidth = 320;
constexpr int kPlacedHeight = 200;

// What of a width x height picture the placing reads: the columns and rows
// of its fitting (all of a 320 x 200 picture), and how far a JPEG of it may
// be reduced: by the most of 8, 4 and 2 that is no wider than the narrowest
// span, so that every pixel of the result still averages at least a whole
// reduced pixel's worth of the file (1/8 for 2560 x 1920 and up).
struct Needed {
  Span columns;
  Span rows;
  int reduced = 1;
};

Needed needed(int width, int height) {
  if (width == kPlacedWidth && height == kPlacedHeight) return {{0, width}, {0, height}, 1};
  const Cover c = cover_of(width, height, kPlacedWidth, kPlacedHeight);
  int narrowest = std::numeric_limits<int>::max();
  for (const std::vector<Span>* side : {&c.across, &c.down}) {
    for (const Span& s : *side) narrowest = std::min(narrowest, s.end - s.first);
  }
  int reduced = 1;
  while (reduced < 8 && reduced * 2 <= narrowest) reduced *= 2;
  return {{c.across.front().first, c.across.back().end}, {c.down.front().first, c.down.back().end}, reduced};
}

struct SpngFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// A truecolour PNG as colours, its transparent parts showing the black
// behind the picture, as on the screen. Rows are decoded one at a time into
// the picture, and none after the last that fitting reads; an interlaced PNG
// (its rows come in seven passes) is decoded whole first.
RgbImage decode_png_rgb(const std::vector<std::uint8_t>& bytes, const std::string& name) {
  std::unique_ptr<spng_ctx, SpngFree> ctx(spng_ctx_new(0));
  spng_set_chunk_limits(ctx.get(), 64u << 20, 64u << 20);
  spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size());
  spng_ihdr ihdr{};
  if (int err = spng_get_ihdr(ctx.get(), &ihdr); err != 0) throw SourceError(name, std::string("broken PNG: ") + spng_strerror(err));
  check_size(name, ihdr.width, ihdr.height);
  const auto failed = [&](int err) { return SourceError(name, std::string("PNG: ") + spng_strerror(err)); };
  std::size_t size = 0;
  if (int err = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size); err != 0) throw failed(err);
  const std::size_t width = ihdr.width;
  RgbImage out{static_cast<int>(ihdr.width), static_cast<int>(ihdr.height), {}};
  out.rgb.resize(width * ihdr.height * 3);
  const auto blend = [&](const std::uint8_t* rgba, std::size_t y) {
    std::uint8_t* to = out.rgb.data() + y * width * 3;
    for (std::size_t x = 0; x < width; ++x, rgba += 4, to += 3) {
      const unsigned a = rgba[3];
      for (std::size_t c = 0; c < 3; ++c) to[c] = static_cast<std::uint8_t>((rgba[c] * a + 127) / 255);
    }
  };
  if (ihdr.interlace_method != SPNG_INTERLACE_NONE) {
    std::vector<std::uint8_t> rgba(size);
    if (int err = spng_decode_image(ctx.get(), rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS); err != 0) throw failed(err);
    for (std::size_t y = 0; y < ihdr.height; ++y) blend(rgba.data() + y * width * 4, y);
    return out;
  }
  const auto end = static_cast<std::uint32_t>(needed(out.width, out.height).rows.end);
  if (int err = spng_decode_image(ctx.get(), nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE); err != 0) {
    throw failed(err);
  }
  std::vector<std::uint8_t> row(width * 4);
  for (std::uint32_t y = 0; y < end; ++y) {
    const int err = spng_decode_row(ctx.get(), row.data(), row.size());
    if (err != 0 && err != SPNG_EOI) throw failed(err);
    blend(row.data(), y);
    if (err == SPNG_EOI) break;
  }
  return out;
}

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX + 160];
  bool refused = false;  // not broken: refused by jpeg_progress
};

void jpeg_fail(j_common_ptr info) {
  auto* err = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, err->message);
  std::longjmp(err->jump, 1);
}

// libjpeg's warnings (damaged data it recovered from) would go to stderr
// unprefixed, mid-way through introkit's own messages; the picture it
// recovered is what the build shows.
void jpeg_quiet(j_common_ptr) {}

// A progressive JPEG is read scan by scan, and every scan costs a pass over
// the whole picture: a file of thousands of tiny scans takes minutes. A
// photograph has about ten (libjpeg's own progression has ten); 200 lets
// even one scan per coefficient of three components through, and costs at
// most about two seconds for the largest picture read.
constexpr int kMaxJpegScans = 200;

// Called by libjpeg between its steps: ends the decoding of a file with too
// many scans, or when a signal asks the program to stop.
void jpeg_progress(j_common_ptr info) {
  auto* err = reinterpret_cast<JpegError*>(info->err);
  const auto* decoder = reinterpret_cast<j_decompress_ptr>(info);
  if (decoder->input_scan_number > kMaxJpegScans) {
    std::snprintf(err->message, sizeof err->message,
                  "a progressive JPEG of more than %d scans; a photograph has about ten, and this many would take "
                  "minutes to read (save it again as a baseline JPEG, or as a PNG)",
                  kMaxJpegScans);
  } else if (base::stop_requested() != 0) {
    std::snprintf(err->message, sizeof err->message, "interrupted");
  } else {
    return;
  }
  err->refused = true;
  std::longjmp(err->jump, 1);
}

// What decode_jpeg_into makes: the picture's size in the file, and its
// pixels reduced by `reduced`.
struct JpegPicture {
  int width = 0;
  int height = 0;
  int reduced = 1;
  RgbImage rgb;
};

// Decodes into `out` what the placing reads (needed()), reduced as far as it
// allows; returns the library's message on failure. Nothing with a
// destructor lives in this frame, as setjmp demands.
const char* decode_jpeg_into(const std::vector<std::uint8_t>& bytes, JpegPicture& out, JpegError& err) {
  jpeg_decompress_struct info{};
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  err.mgr.output_message = jpeg_quiet;
  if (setjmp(err.jump) != 0) {
    jpeg_destroy_decompress(&info);
    return err.message;
  }
  jpeg_create_decompress(&info);
  jpeg_progress_mgr progress{};
  progress.progress_monitor = jpeg_progress;
  info.progress = &progress;
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  out.width = static_cast<int>(info.image_width);
  out.height = static_cast<int>(info.image_height);
  if (out.width <= 0 || out.height <= 0 || info.image_width > kMaxSide || info.image_height > kMaxSide ||
      static_cast<std::uint64_t>(out.width) * static_cast<std::uint64_t>(out.height) > kMaxPixels) {
    jpeg_destroy_decompress(&info);
    return nullptr;
  }
  const Needed need = needed(out.width, out.height);
  out.reduced = need.reduced;
  info.scale_num = 1;
  info.scale_denom = static_cast<unsigned>(need.reduced);
  jpeg_start_decompress(&info);
  out.rgb.width = static_cast<int>(info.output_width);
  out.rgb.height = static_cast<int>(info.output_height);
  const std::size_t stride = static_cast<std::size_t>(info.output_width) * 3;
  out.rgb.rgb.resize(stride * info.output_height);
  // Only the columns and rows that are placed, in reduced pixels: libjpeg
  // widens the columns to whole blocks, and still reads the rows it skips
  // (it must, to find the next), but makes no pixels of either. Two columns
  // more on each side keep the placed ones off the cropped edge, where the
  // smoothed upsampling of half-width colour has no neighbour to blend.
  const auto first_row = static_cast<JDIMENSION>(need.rows.first / need.reduced);
  const auto end_row = std::min(info.output_height, static_cast<JDIMENSION>((need.rows.end + need.reduced - 1) / need.reduced));
  const int margin = 2;
  auto left = static_cast<JDIMENSION>(std::max(0, need.columns.first / need.reduced - margin));
  auto columns = std::min(info.output_width, static_cast<JDIMENSION>((need.columns.end + need.reduced - 1) / need.reduced + margin)) - left;
  if (columns < info.output_width) jpeg_crop_scanline(&info, &left, &columns);
  if (first_row > 0) jpeg_skip_scanlines(&info, first_row);
  while (info.output_scanline < end_row) {
    JSAMPROW row = out.rgb.rgb.data() + static_cast<std::size_t>(info.output_scanline) * stride + std::size_t{left} * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  // What lies below is not decoded at all.
  jpeg_abort_decompress(&info);
  jpeg_destroy_decompress(&info);
  return nullptr;
}

JpegPicture decode_jpeg(const std::vector<std::uint8_t>& bytes, const std::string& name) {
  JpegPicture picture;
  JpegError err{};
  if (const char* message = decode_jpeg_into(bytes, picture, err)) {
    throw SourceError(name, (err.refused ? std::string() : std::string("broken JPEG: ")) + message);
  }
  check_size(name, static_cast<std::uint64_t>(picture.width), static_cast<std::uint64_t>(picture.height));
  return picture;
}

struct GifReader {
  const std::vector<std::uint8_t>* bytes;
  std::size_t at = 0;
};

int gif_read(GifFileType* gif, GifByteType* buf, int n) {
  auto* r = static_cast<GifReader*>(gif->UserData);
  const std::size_t left = r->bytes->size() - r->at;
  const std::size_t take = std::min(left, static_cast<std::size_t>(n < 0 ? 0 : n));
  std::memcpy(buf, r->bytes->data() + r->at, take);
  r->at += take;
  return static_cast<int>(take);
}

const char* gif_error(int code) {
  const char* text = GifErrorString(code);
  return text != nullptr ? text : "unknown error";
}

// The first frame of a GIF as an indexed image: its local colour table or
// else the global one; the transparent colour shows black. Read record by
// record, and a frame's pixels a row at a time into the picture, so that
// nothing is allocated on a frame's word before its size is checked and no
// frame after the first is decoded at all.
IndexedImage decode_gif(const std::vector<std::uint8_t>& bytes, const std::string& name) {
  GifReader reader{&bytes};
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, gif_read, &error);
  if (gif == nullptr) throw SourceError(name, std::string("broken GIF: ") + gif_error(error));
  struct Close {
    GifFileType* g;
    ~Close() { DGifCloseFile(g, nullptr); }
  } close{gif};
  check_size(name, static_cast<std::uint64_t>(gif->SWidth), static_cast<std::uint64_t>(gif->SHeight));
  const auto broken = [&] { return SourceError(name, std::string("broken GIF: ") + gif_error(gif->Error)); };
  GraphicsControlBlock gcb{};
  gcb.TransparentColor = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &record) != GIF_OK) throw broken();
    if (record == TERMINATE_RECORD_TYPE) throw SourceError(name, "a GIF without a picture");
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) != GIF_OK) throw broken();
      if (code == GRAPHICS_EXT_FUNC_CODE && ext != nullptr && ext[0] >= 4) DGifExtensionToGCB(ext[0], ext + 1, &gcb);
      while (ext != nullptr) {
        if (DGifGetExtensionNext(gif, &ext) != GIF_OK) throw broken();
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) != GIF_OK) throw broken();
    break;
  }
  const GifImageDesc& at = gif->Image;
  if (at.Width <= 0 || at.Height <= 0 ||
      static_cast<std::uint64_t>(at.Width) * static_cast<std::uint64_t>(at.Height) > kMaxPixels) {
    throw SourceError(name, "a GIF frame of " + std::to_string(at.Width) + " x " + std::to_string(at.Height) +
                                " pixels; at most 64 million are read");
  }
  const ColorMapObject* map = at.ColorMap ? at.ColorMap : gif->SColorMap;
  if (map == nullptr) throw SourceError(name, "a GIF without a colour table");
  IndexedImage image;
  image.width = gif->SWidth;
  image.height = gif->SHeight;
  image.palette_entries = std::clamp(map->ColorCount, 0, 256);
  for (int i = 0; i < image.palette_entries; ++i) {
    const auto k = static_cast<std::size_t>(i) * 3;
    const bool clear = i == gcb.TransparentColor;
    image.palette[k] = clear ? 0 : map->Colors[i].Red;
    image.palette[k + 1] = clear ? 0 : map->Colors[i].Green;
    image.palette[k + 2] = clear ? 0 : map->Colors[i].Blue;
  }
  const int transparent = gcb.TransparentColor < image.palette_entries ? gcb.TransparentColor : NO_TRANSPARENT_COLOR;
  const std::uint8_t background = static_cast<std::uint8_t>(
      transparent >= 0 ? transparent : (gif->SBackGroundColor < image.palette_entries ? gif->SBackGroundColor : 0));
  image.pixels.assign(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height), background);
  // Rows in the order the file holds them: interlaced frames in four passes.
  std::vector<int> order;
  order.reserve(static_cast<std::size_t>(at.Height));
  if (at.Interlace) {
    for (const auto& [first, step] : {std::pair{0, 8}, std::pair{4, 8}, std::pair{2, 4}, std::pair{1, 2}}) {
      for (int y = first; y < at.Height; y += step) order.push_back(y);
    }
  } else {
    for (int y = 0; y < at.Height; ++y) order.push_back(y);
  }
  std::vector<GifPixelType> line(static_cast<std::size_t>(at.Width));
  for (const int y : order) {
    if (DGifGetLine(gif, line.data(), at.Width) != GIF_OK) throw broken();
    const int sy = at.Top + y;
    if (sy < 0 || sy >= image.height) continue;
    for (int x = 0; x < at.Width; ++x) {
      const int sx = at.Left + x;
      const std::uint8_t v = line[static_cast<std::size_t>(x)];
      if (sx < 0 || sx >= image.width || v >= image.palette_entries) continue;
      image.pixels[static_cast<std::size_t>(sy) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(sx)] = v;
    }
  }
  return image;
}

}  // namespace

LoadedPicture load_picture(const std::filesystem::path& path) {
  return decode_picture(read_source(path, kMaxPictureFileBytes, "a picture"), path.string());
}

LoadedPicture decode_picture(const std::vector<std::uint8_t>& bytes, const std::string& name) {
  auto starts = [&](std::initializer_list<std::uint8_t> magic) {
    return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
  };
  LoadedPicture out;
  if (starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) {
    // Colour type is byte 25 of a PNG (in IHDR, the first chunk).
    if (bytes.size() > 25 && bytes[25] == SPNG_COLOR_TYPE_INDEXED) {
      out.indexed = decode_indexed_image(bytes, name, kPictureBound);
      out.rgb = rgb_of(*out.indexed);
      out.kind = "indexed PNG";
    } else {
      out.rgb = decode_png_rgb(bytes, name);
      out.kind = "truecolour PNG";
    }
  } else if (starts({0xFF, 0xD8, 0xFF})) {
    JpegPicture jpeg = decode_jpeg(bytes, name);
    out.rgb = std::move(jpeg.rgb);
    out.width = jpeg.width;
    out.height = jpeg.height;
    out.reduced = jpeg.reduced;
    out.kind = "JPEG";
    return out;
  } else if (starts({'G', 'I', 'F', '8'})) {
    out.indexed = decode_gif(bytes, name);
    out.rgb = rgb_of(*out.indexed);
    out.kind = "GIF";
  } else if (bytes.size() >= 4 && bytes[0] == 0x0A && bytes[2] == 1) {
    out.indexed = decode_indexed_image(bytes, name, kPictureBound);
    out.rgb = rgb_of(*out.indexed);
    out.kind = "PCX";
  } else {
    throw SourceError(name, "not a picture this tool reads; expected PNG, JPEG, GIF or 8-bit PCX");
  }
  out.width = out.rgb.width;
  out.height = out.rgb.height;
  return out;
}

namespace {

// `image` is a file_width x file_height picture reduced by `r`.
RgbImage resize_cover(const RgbImage& image, int file_width, int file_height, int r, int width, int height) {
  const Cover cover = cover_of(file_width, file_height, width, height);
  // For each pixel of the result across (down), the reduced columns (rows)
  // its span touches, each with how many of the file's columns (rows) of
  // the span it stands for: a whole-size picture's, one each.
  struct Part {
    std::size_t at = 0;
    std::uint32_t weight = 0;
  };
  struct Parts {
    std::vector<std::size_t> start;  // parts of pixel i: [start[i], start[i + 1])
    std::vector<Part> parts;
  };
  const auto parts_of = [r](const std::vector<Span>& spans, int limit) {
    Parts out;
    for (const Span& s : spans) {
      out.start.push_back(out.parts.size());
      for (int k = s.first / r; k * r < s.end && k < limit; ++k) {
        const int from = std::max(s.first, k * r);
        const int to = std::min(s.end, (k + 1) * r);
        out.parts.push_back({static_cast<std::size_t>(k), static_cast<std::uint32_t>(to - from)});
      }
    }
    out.start.push_back(out.parts.size());
    return out;
  };
  const Parts across = parts_of(cover.across, image.width);
  const Parts down = parts_of(cover.down, image.height);
  RgbImage out{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3)};
  std::uint8_t* to = out.rgb.data();
  const auto stride = static_cast<std::size_t>(image.width) * 3;
  for (int y = 0; y < height; ++y) {
    const Span rows = cover.down[static_cast<std::size_t>(y)];
    const Part* row_first = down.parts.data() + down.start[static_cast<std::size_t>(y)];
    const Part* row_end = down.parts.data() + down.start[static_cast<std::size_t>(y) + 1];
    for (int x = 0; x < width; ++x, to += 3) {
      const Span columns = cover.across[static_cast<std::size_t>(x)];
      const Part* column_first = across.parts.data() + across.start[static_cast<std::size_t>(x)];
      const Part* column_end = across.parts.data() + across.start[static_cast<std::size_t>(x) + 1];
      std::uint64_t sum[3] = {0, 0, 0};
      for (const Part* v = row_first; v != row_end; ++v) {
        const std::uint8_t* row = image.rgb.data() + v->at * stride;
        std::uint32_t line[3] = {0, 0, 0};
        for (const Part* u = column_first; u != column_end; ++u) {
          const std::uint8_t* p = row + u->at * 3;
          for (int c = 0; c < 3; ++c) line[c] += u->weight * p[c];
        }
        for (int c = 0; c < 3; ++c) sum[c] += std::uint64_t{v->weight} * line[c];
      }
      // Every span's weights add up to its length: the average of the file's pixels.
      const std::uint64_t n = static_cast<std::uint64_t>(rows.end - rows.first) * static_cast<std::uint64_t>(columns.end - columns.first);
      for (int c = 0; c < 3; ++c) to[c] = static_cast<std::uint8_t>((sum[c] + n / 2) / n);
    }
  }
  return out;
}

}  // namespace

RgbImage cover_resize(const RgbImage& image, int width, int height) {
  return resize_cover(image, image.width, image.height, 1, width, height);
}

RgbImage cover_resize(const LoadedPicture& picture, int width, int height) {
  return resize_cover(picture.rgb, picture.width, picture.height, picture.reduced, width, height);
}

}  // namespace intro::kit
