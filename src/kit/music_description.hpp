// What introkit show says about an intro's music.
#pragma once

#include <optional>
#include <string>

#include "audio/music.hpp"

namespace intro::kit {

// One line: the module's file, title, format, channels, orders and length,
// and how it plays; or that there is none (a block file holds no music).
std::string music_text(const std::optional<audio::Music>& music);

// The same as a JSON value: null, or an object of those fields, the
// settings under the manifest's names ("file", "title", "format",
// "channels", "orders", "seconds", "volume", "loop", "start_order"). An
// exported page carries this object too, with the module added and without
// "file": the maker's own path is no part of a page handed on.
std::string music_json(const std::optional<audio::Music>& music, bool with_file = true);

}  // namespace intro::kit
