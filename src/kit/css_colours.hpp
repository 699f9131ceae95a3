// The colours CSS names ("red", "navy", "rebeccapurple"), wherever a
// manifest takes "#rrggbb".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace intro::kit {

struct NamedColour {
  std::string_view name;
  std::array<std::uint8_t, 3> rgb;  // 8 bits a component
};

// The 148 names of CSS Color Module Level 4, in alphabetical order, with
// their sRGB values ("grey" and "gray" alike).
std::span<const NamedColour> css_colours();

// The colour `name` names, in any case ("Navy", "NAVY"); nullopt for none.
std::optional<std::array<std::uint8_t, 3>> css_colour(std::string_view name);

}  // namespace intro::kit
