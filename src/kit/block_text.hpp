// A block's values as a manifest writes them: shared by introkit dump, which
// writes the manifest, and introkit show, which prints the same keys.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/intro_data.hpp"
#include "kit/fonts.hpp"
#include "kit/manifest.hpp"

namespace intro::kit {

// `s` as a TOML basic string: quotes and backslashes escaped, control
// bytes as \uXXXX; the manifest's text as it was written otherwise.
std::string quote(std::string_view s);

// `s` as a JSON string, the one form every JSON introkit writes uses (show
// --json, the page's music, the studio's project): quote()'s escapes, and
// '<' as \u003C, so that it can also stand inside an HTML script element.
std::string json_string(std::string_view s);

// The value of key `k` at field `f` as TOML writes it (and JSON: a letter
// is one printable character, written as it stands).
std::string value_text(ConstIntroData d, const SettingKey& k, const Field& f);

// The closing message as the player prints it, trailing spaces dropped.
std::string message_text(ConstIntroData d);

// Font `k` (0 to 4) of the block.
Font font_of(ConstIntroData d, std::size_t k);

// What each font is: its own file, or a style of an earlier font's file.
struct FontSource {
  std::size_t file_of = 0;  // index of the font whose file it uses
  std::string_view style = "plain";
};

std::array<FontSource, kFontCount> font_sources(ConstIntroData d);

}  // namespace intro::kit
