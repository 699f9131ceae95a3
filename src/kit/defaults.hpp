// The block as built: the default value of every field, and the closing message.
#pragma once

#include <string>
#include <string_view>

#include "core/intro_data.hpp"

namespace intro::kit {

// Sets every field of the block to its value in the block as built: the
// settings, the run-time fields' initial values, zero work areas, empty
// texts (CODE_END and its fill) and blank fonts, palette and picture.
void apply_built_defaults(IntroData data);

// Stores `plain` (at most 37 bytes, already in code page 437) as the closing
// message: padded with spaces, scrambled, "$" after it. Returns false if it is
// too long.
bool set_exit_message(IntroData data, std::string_view plain);

// The closing message as the player prints it: the bytes before the first
// "$" after unscrambling, at most to the block's end.
std::string plain_exit_message(ConstIntroData data);

}  // namespace intro::kit
