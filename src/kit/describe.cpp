// What introkit show prints of a block: its description, as text or JSON.
#include "kit/describe.hpp"

#include <cstdio>
#include <optional>
#include <span>
#include <string_view>

#include "kit/block_text.hpp"
#include "kit/markup.hpp"
#include "scroller/step_scroller.hpp"

namespace intro::kit {
namespace {

// Sample lines of a font: "AaBb 09!" drawn with '#'.
std::string font_sample(const Font& font) {
  static constexpr std::string_view kSample = "AaBbQq 09!?";
  std::string out;
  for (std::size_t y = 0; y < 16; ++y) {
    std::string line = "    ";
    for (const char c : kSample) {
      // A glyph is 16 bytes, one a row, with bit 7 as the leftmost pixel: row 2 of 'A' (65) is
      // byte 65 * 16 + 2 = 1042. The cast keeps a character code from turning negative where char
      // is signed.
      const std::uint8_t bits = font[static_cast<std::uint8_t>(c) * 16u + y];
      for (int x = 0; x < 8; ++x) line += (bits & (0x80 >> x)) ? '#' : ' ';
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    // A blank row loses its indent too and prints as an empty line, so a sample is 16 lines
    // whatever the font holds.
    out += line + "\n";
  }
  return out;
}

// A text with no end marker is shown to the end of its area, so a block that the dump refuses for
// this can still be described.
std::string text_markup(ConstIntroData d, Scroller n) {
  const std::span<const std::uint8_t> text = d.text(n);
  const std::optional<std::size_t> end = find_text_end(text);
  return render_markup(text.first(end.value_or(text.size())));
}

std::string hex_bytes(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  for (std::uint8_t b : bytes) {
    s += kDigits[b >> 4];
    s += kDigits[b & 15];
  }
  return s;
}

// Palette entry `e` as the screen shows it, 8 bits a component: each 6-bit
// DAC value v as (v << 2) | (v >> 4), as the window and the page show it.
std::string rgb(ConstIntroData d, std::size_t e) {
  char text[8];
  // The mask keeps v within 0 to 63, so each result fits two hex digits: 63 gives 252 | 3 = 255,
  // 32 gives 128 | 2 = 130. The seven characters and the closing zero then fill text exactly.
  auto eight = [&](std::size_t c) {
    const unsigned v = d.picture_palette()[e * 3 + c] & 63u;
    return (v << 2) | (v >> 4);
  };
  std::snprintf(text, sizeof text, "#%02x%02x%02x", eight(0), eight(1), eight(2));
  return text;
}

// The palette the intro loads, eight entries a line, and what rotates.
std::string palette_text(ConstIntroData d) {
  std::string s = "\npalette (as loaded at the start; each 6-bit value v shown as (v << 2) | (v >> 4)):\n";
  for (std::size_t e = 0; e < 256; e += 8) {
    char head[16];
    std::snprintf(head, sizeof head, "  %3zu-%-3zu", e, e + 7);
    s += head;
    for (std::size_t k = e; k < e + 8; ++k) s += " " + rgb(d, k);
    s += "\n";
  }
  // Fewer than 3 bytes is no whole entry: count would be 0 below, and count - 1 would wrap round.
  if (d.cycle_enabled() != kFlagEnabled || d.cycle_length() < 3) return s + "  cycling: off\n";
  // The first index counts entries, but the length and the source offset count bytes, three an
  // entry. First 32, length 48 and offset 96 read as entries 32-47 with the colours of 32-47.
  const std::size_t first = d.cycle_first_index(), count = d.cycle_length() / 3, from = d.cycle_source_offset() / 3;
  s += "  cycling: entries " + std::to_string(first) + "-" + std::to_string(first + count - 1) +
       " rotate by one entry a refresh, with the colours of entries " + std::to_string(from) + "-" +
       std::to_string(from + count - 1);
  if (d.cycle_length() % 3 != 0 || d.cycle_source_offset() % 3 != 0) s += " (not whole entries: the bytes rotate)";
  return s + "\n";
}

// A scroller's row colours as RGB, top row first, eight a line.
std::string row_colours_text(ConstIntroData d, Scroller n) {
  std::string s;
  for (std::size_t row = 0; row < 16; ++row) {
    if (row % 8 == 0) s += row == 0 ? "  row colours as shown:" : "\n                       ";
    // The row's byte is an index into the palette, not a colour itself.
    s += " " + rgb(d, d.row_colours(n)[row]);
  }
  return s + "\n";
}

}  // namespace

std::string describe_text(const Block& block) {
  const ConstIntroData d(block);
  std::string s = "closing message: " + quote(message_text(d)) + "\n\nsettings:\n";
  for (const SettingKey& k : kSharedSettings) s += "  " + std::string(k.name) + " = " + value_text(d, k, *k.shared) + "\n";
  const std::array<FontSource, kFontCount> sources = font_sources(d);
  for (const Scroller n : kScrollers) {
    s += "\nscroller " + std::to_string(n.number()) + ":\n";
    // The block stores a byte offset into the fonts and the manifest counts fonts from 1, so an
    // offset of 2 * kFontBytes prints as 3.
    s += "  font = " + std::to_string(d.font_offset(n) / kFontBytes + 1) + "\n";
    for (const SettingKey& k : kScrollerSettings) {
      s += "  " + std::string(k.name) + " = " + value_text(d, k, ConstIntroData::pick(*k.pair, n)) + "\n";
      if (std::string_view(k.name) == "row_colours") s += row_colours_text(d, n);
    }
    s += "  text:\n";
    const std::string markup = text_markup(d, n);
    std::size_t at = 0;
    while (at < markup.size()) {
      const std::size_t end = markup.find('\n', at);
      s += "    " + markup.substr(at, end - at) + "\n";
      at = end + 1;
    }
  }
  for (std::size_t k = 0; k < kFontCount; ++k) {
    s += "\nfont " + std::to_string(k + 1);
    if (sources[k].file_of != k) s += " (" + std::string(sources[k].style) + " of font " + std::to_string(sources[k].file_of + 1) + ")";
    s += ":\n" + font_sample(font_of(d, k));
  }
  return s + palette_text(d);
}

// Unlike the text form, this gives all 256 glyphs of a font. The object is put together by hand:
// value_text results go in unquoted, so they have to be valid JSON values as they stand.
std::string describe_json(const Block& block) {
  const ConstIntroData d(block);
  std::string s = "{\n  \"message\": " + json_string(message_text(d)) + ",\n  \"settings\": {";
  for (std::size_t i = 0; i < kSharedSettings.size(); ++i) {
    const SettingKey& k = kSharedSettings[i];
    s += std::string(i ? ", " : "") + json_string(k.name) + ": " + value_text(d, k, *k.shared);
  }
  s += "},\n";
  for (const Scroller n : kScrollers) {
    s += "  \"scroller" + std::to_string(n.number()) + "\": {\"font\": " + std::to_string(d.font_offset(n) / kFontBytes + 1);
    for (const SettingKey& k : kScrollerSettings) {
      s += ", " + json_string(k.name) + ": " + value_text(d, k, ConstIntroData::pick(*k.pair, n));
    }
    // The comma is right after the last scroller too, since the fonts follow it.
    s += ", \"text\": " + json_string(text_markup(d, n)) + "},\n";
  }
  s += "  \"fonts\": [";
  for (std::size_t k = 0; k < kFontCount; ++k) {
    s += std::string(k ? ",\n    " : "\n    ") + "[";
    for (std::size_t g = 0; g < 256; ++g) {
      // Glyph g of font k starts g * 16 bytes into that font and comes out as 32 hex digits, top
      // row first.
      s += std::string(g ? ", " : "") + "\"" + hex_bytes(d.fonts().subspan(k * kFontBytes + g * 16, 16)) + "\"";
    }
    s += "]";
  }
  s += "],\n  \"picture_palette\": [";
  // These are the stored bytes, not widened to 8 bits as rgb() does.
  for (std::size_t i = 0; i < 768; ++i) s += (i ? ", " : "") + std::to_string(d.picture_palette()[i]);
  s += "]\n}\n";
  return s;
}

}  // namespace intro::kit
