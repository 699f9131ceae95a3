// The checks behind introkit build's warnings.
#include "kit/source_warnings.hpp"

#include <cstdio>
#include <set>
#include <span>

#include "base/cp437.hpp"
#include "kit/fade_warnings.hpp"
#include "scroller/step_scroller.hpp"

namespace intro::kit {
namespace {

// The prefix of a warning. With no line known it is the file alone, and a column without a line is
// dropped.
std::string at(const SourcePlace& p) {
  std::string s = p.file;
  if (p.line > 0) s += ":" + std::to_string(p.line) + ":" + std::to_string(p.column);
  return s + ": warning: ";
}

// Says what is wrong with text colours on `entries`, or nothing.
std::string colour_trouble(const PaletteUse& use, std::span<const std::uint8_t> entries) {
  // The two kinds of trouble are gathered by entry number, so an entry that several rows use is
  // told once.
  std::array<bool, 256> on_picture{};
  std::array<bool, 256> unset{};
  bool any = false;
  for (const std::uint8_t e : entries) {
    // Text in the planned cycle glows along with the picture there: meant.
    if (use.cycle_planned[e]) continue;
    // The picture is asked first: an entry that it uses and that nothing sets is told as the
    // picture's alone.
    if (use.picture[e]) on_picture[e] = any = true;
    else if (!use.set[e]) unset[e] = any = true;
  }
  if (!any) return {};
  std::string s;
  if (const std::string r = entry_ranges(on_picture); !r.empty()) {
    s += "palette entries " + r + " are the picture's own colours";
  }
  if (const std::string r = entry_ranges(unset); !r.empty()) {
    s += std::string(s.empty() ? "" : ", and ") + "palette entries " + r + " are set by nothing (they show black)";
  }
  return s + "; keep the picture out of them with [picture] colours and fill them with a [palette] ramp";
}

// Glyphs with no pixel set that are meant to be visible (not NUL, space or 0xFF).
bool blank_glyph(ConstIntroData d, std::size_t font, std::uint8_t c) {
  // These three codes are blank by intent, so an empty glyph there is no trouble.
  if (c == 0x00 || c == 0x20 || c == 0xFF) return false;
  // A glyph is 16 bytes, one per row of pixels, in the order of the character codes: 0x41 starts
  // 1040 bytes into its font.
  const auto glyph = d.fonts().subspan(font * kFontBytes + c * 16u, 16);
  for (const std::uint8_t row : glyph) {
    if (row != 0) return false;
  }
  return true;
}

// "; write e instead" when the usual replacement for `c` has a glyph for
// each of its characters in the font; else "".
std::string replacement(ConstIntroData d, std::size_t font, std::uint8_t c) {
  const std::string_view with = base::usual_replacement(base::cp437_to_unicode(c));
  if (with.empty()) return {};
  // The loop has no step of its own: decode_utf8 moves `at` past each character it reads.
  for (std::size_t at = 0; at < with.size();) {
    const std::optional<char32_t> u = base::decode_utf8(with, at);
    const std::optional<std::uint8_t> byte = u ? base::unicode_to_cp437(*u) : std::nullopt;
    // One character that cannot be shown drops the whole suggestion, so that no advice leads to
    // another blank.
    if (!byte || blank_glyph(d, font, *byte)) return {};
  }
  return "; write " + std::string(with) + " instead";
}

// Gives 'A' (0x41) for 0x41: the code stays readable where the terminal cannot show the character.
std::string glyph_name(std::uint8_t c) {
  char code[8];
  std::snprintf(code, sizeof code, "0x%02X", c);
  std::string s = "'";
  base::append_utf8(s, base::cp437_to_unicode(c));
  return s + "' (" + code + ")";
}

// Walks the text as bytes, keeping track of the font chosen so far, because whether a character is
// blank depends on the font in force where it stands.
void add_text_warnings(ConstIntroData d, Scroller n, const ScrollerSources& src, const PaletteUse& use, std::vector<std::string>& out) {
  const std::span<const std::uint8_t> text = d.text(n).first(src.text_bytes);
  const std::size_t start_font = d.font_offset(n) / kFontBytes;
  // A start offset beyond the last font falls back to the first, which keeps the glyph lookups
  // inside the font data.
  std::size_t font = start_font < kFontCount ? start_font : 0;
  std::set<std::pair<std::size_t, std::uint8_t>> told;
  auto place = [&](std::size_t i) {
    SourcePlace p{src.text_file};
    // A byte without a recorded place is told with the file's name alone.
    if (i < src.places.size()) {
      p.line = src.places[i].line;
      p.column = src.places[i].column;
    }
    return p;
  };
  auto glyph = [&](std::size_t i, std::uint8_t c) {
    // Order matters: a pair enters `told` only once its glyph is found blank, and a failed insert
    // means it was told before.
    if (!blank_glyph(d, font, c) || !told.insert({font, c}).second) return;
    out.push_back(at(place(i)) + glyph_name(c) + " has no glyph in font " + std::to_string(font + 1) +
                  " and shows as a blank" + replacement(d, font, c) + " (told once per font and character)");
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::uint8_t c = text[i];
    if (!is_code(c)) {
      glyph(i, c);
      continue;
    }
    const auto operands = static_cast<std::size_t>(operand_count(c));
    // A code whose operands run past the end stops the walk, so the reads below stay inside the
    // text. With 10 bytes, a code at 8 with two operands would need byte 10.
    if (i + operands >= text.size()) break;
    if (c == CODE_ROW_COLOURS && use.planned) {
      if (const std::string t = colour_trouble(use, text.subspan(i + 1, 16)); !t.empty()) {
        out.push_back(at(place(i)) + "{colours}: " + t);
      }
    } else if (c == CODE_FONT) {
      const std::uint8_t op = text[i + 1];
      // '3' selects index 2, which the messages call font 3. Any other operand leaves the font as
      // it is and is checked as a character in it.
      if (op >= '1' && op <= '5') font = static_cast<std::size_t>(op - '1');
      else glyph(i, op);
    }
    // Steps over the operands, so that colour numbers are not taken for characters; the loop's own
    // ++i passes the code itself.
    i += operands;
  }
}

}  // namespace

std::vector<std::string> source_warnings(ConstIntroData d, const BuildSources& sources) {
  std::vector<std::string> out;
  const PaletteUse& use = sources.palette;
  // Lengths and offsets of the cycle are in bytes, three to an entry. Below 3 there is not one
  // whole entry to rotate.
  if (use.planned && d.cycle_enabled() == kFlagEnabled && d.cycle_length() >= 3) {
    const std::size_t first = d.cycle_first_index();
    const std::size_t count = d.cycle_length() / 3;
    std::array<bool, 256> shown{};
    std::array<bool, 256> source_unset{};
    for (std::size_t k = 0; k < count; ++k) {
      // Entries past 255 are left out, as the flags cover 256. A range that the plan meant to
      // cycle is not told.
      if (first + k < 256 && use.picture[first + k] && !use.cycle_planned[first + k]) shown[first + k] = true;
      // The source has its own start: offset 96 means entry 32, so a length of 48 reads entries 32
      // to 47.
      const std::size_t from = d.cycle_source_offset() / 3 + k;
      if (from < 256 && !use.set[from]) source_unset[from] = true;
    }
    if (const std::string r = entry_ranges(shown); !r.empty()) {
      out.push_back(at(sources.cycle) + "palette cycling rotates entries " + r +
                    ", which the picture uses: those parts of it change colour; name the range in [palette] cycle "
                    "if that is meant, or move it (cycle_first_index, cycle_source_offset = first entry x 3, "
                    "cycle_length = entries x 3)");
    }
    if (const std::string r = entry_ranges(source_unset); !r.empty()) {
      out.push_back(at(sources.cycle) + "palette cycling takes its colours from entries " + r +
                    ", which nothing sets (black); fill them with a [palette] cycle or ramp");
    }
  }
  for (const Scroller n : kScrollers) {
    const ScrollerSources& src = sources.scrollers[n.index()];
    // The texts and colours of a scroller that is off are never seen, so they are not checked.
    if (d.enabled(n) != kFlagEnabled) continue;
    if (use.planned && !src.auto_colours) {
      if (const std::string t = colour_trouble(use, d.row_colours(n)); !t.empty()) {
        out.push_back(at(src.row_colours) + "scroller" + std::to_string(n.number()) + " row_colours: " + t);
      }
    }
    if (!src.text_file.empty()) add_text_warnings(d, n, src, use, out);
  }
  for (const FadeWarning& w : fade_warnings(d)) {
    // Looked up by the field's byte offset; a field that no key set is told at the manifest as a
    // whole.
    const auto set = sources.fields.find(w.field->offset);
    out.push_back(at(set != sources.fields.end() ? set->second.place : SourcePlace{sources.manifest}) + w.text);
  }
  return out;
}

}  // namespace intro::kit
