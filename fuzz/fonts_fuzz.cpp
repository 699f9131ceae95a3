// The font loaders: PSF1, PSF2 (also gzip-compressed), raw and the glyph text
// format. The first byte chooses the file name's extension (.txt or not);
// what the text format reads comes back through font_to_text.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "kit/fonts.hpp"
#include "kit/source_error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace intro;
  if (size == 0) return 0;
  const bool text = (data[0] & 1) != 0;
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  kit::Font font{};
  try {
    font = kit::decode_font(bytes, text ? "fuzz.txt" : "fuzz.psf", text ? ".txt" : ".psf");
  } catch (const kit::SourceError&) {
    return 0;
  }
  for (const std::string_view style : kit::kFontStyles) (void)kit::apply_style(font, style);
  try {
    if (kit::parse_font_text(kit::font_to_text(font), "again.txt") != font) {
      std::fprintf(stderr, "font_to_text does not read back to the same font\n");
      std::abort();
    }
  } catch (const kit::SourceError& e) {
    std::fprintf(stderr, "font_to_text gave text that is refused: %s\n", e.what());
    std::abort();
  }
  return 0;
}
