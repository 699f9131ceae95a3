// What introkit build warns about: a block that is valid but will not look
// as meant.
//
// Text colours or the cycled range on palette entries that the picture uses
// or that nothing sets (they show the picture's colours or black), and scroll
// text characters that the chosen font has no glyph for (they show blank).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/intro_data.hpp"
#include "kit/markup.hpp"
#include "kit/palette_plan.hpp"

namespace intro::kit {

// A place in a source file for a warning; line and column 0 when unknown.
struct SourcePlace {
  std::string file;
  int line = 0;
  int column = 0;
};

// Where the manifest set a field of the block: the value's place and the key
// that holds it. Kept by the field's byte offset (each entry of an array
// field by its own offset).
struct FieldPlace {
  SourcePlace place;
  std::string key;
};
using FieldPlaces = std::map<std::uint32_t, FieldPlace>;

struct ScrollerSources {
  SourcePlace table;                 // the manifest's [scrollerN] (its file alone when there is none)
  SourcePlace row_colours;           // the manifest's row_colours (or its [scrollerN] table)
  bool auto_colours = false;         // row_colours = "auto": chosen to stand out, told nothing about
  std::string text_file;             // empty: no text
  std::vector<MarkupPlace> places;   // for each byte of the text
  std::size_t text_bytes = 0;        // the text's length before CODE_END
};

struct BuildSources {
  std::string manifest;              // the manifest's file, for what has no line of its own
  FieldPlaces fields;
  PaletteUse palette;
  SourcePlace cycle;                 // where the cycle settings are (or the manifest)
  std::array<ScrollerSources, 2> scrollers;
};

// One "file:line:column: warning: ..." line each, in the order of the
// sources; the fades' last, at their keys (fade_warnings.hpp).
std::vector<std::string> source_warnings(ConstIntroData d, const BuildSources& sources);

}  // namespace intro::kit
