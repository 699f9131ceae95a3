// 8 x 16 fonts: the plain-text glyph format, PSF1/PSF2, raw VGA fonts, styles.
//
// Used by introkit build (load_font, apply_style) and dump (font_to_text,
// font_sheet). A font is 256 glyphs of 16 bytes, row 0 first, bit 7 the
// leftmost pixel: the layout of one font in the block.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace intro::kit {

using Font = std::array<std::uint8_t, 4096>;

// The text format: "glyph CODE [comment]" then 16 lines of 8 cells ('.' clear,
// '#' set); '#' lines and blank lines between glyphs are comments. Throws
// SourceError with line and column.
Font parse_font_text(std::string_view text, const std::string& file);

// Every glyph that has a set pixel, in the text format.
std::string font_to_text(const Font& font);

// A PSF1 or PSF2 font of 8 x 16 glyphs, with its Unicode table (if any) mapped
// to code page 437 positions; without a table glyph n goes to position n.
// Throws SourceError for anything else.
Font parse_psf(std::span<const std::uint8_t> bytes, const std::string& file);

// Reads a font file by its content: PSF1/PSF2 (also gzip-compressed), a raw
// 4,096-byte VGA font, or else the text format.
// At most kMaxFontFileBytes, packed or unpacked.
Font load_font(const std::filesystem::path& path);
// The same for the bytes of a file; `extension` (".txt") as load_font reads it
// from the name.
Font decode_font(std::span<const std::uint8_t> bytes, const std::string& name, std::string_view extension);

// The styles a font can be given on its way into the block.
inline constexpr std::array<std::string_view, 5> kFontStyles{"plain", "bold", "italic", "outline", "shadow"};
bool is_font_style(std::string_view style);
// bold: each set pixel also sets its right neighbour unless that narrows a
// gap of one or two pixels; italic: the rows above
// the baseline lean right; outline: the pixels around the glyph, not the
// glyph; shadow: the glyph plus a copy one pixel right and down.
Font apply_style(const Font& font, std::string_view style);

// All 256 glyphs as a 16 x 16 sheet with a one-pixel grid, as an indexed PNG
// (colour 0 background, 1 grid, 2 ink).
std::vector<std::uint8_t> font_sheet_png(const Font& font);

}  // namespace intro::kit
