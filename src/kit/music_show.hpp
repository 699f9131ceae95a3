// What introkit show says about an intro's music.
#pragma once

#include <optional>
#include <string>

#include "audio/music.hpp"

namespace intro::kit {

// One line: the module's file, title, format, channels, orders and length,
// and how it plays; or that there is none (a block file holds no music).
std::string music_text(const std::optional<audio::Music>& music);

// The same as a JSON value: null, or an object of those fields.
std::string music_json(const std::optional<audio::Music>& music);

}  // namespace intro::kit
