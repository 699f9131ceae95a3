// A block described (introkit show): its keys, fonts and texts, for a person or a program.
#pragma once

#include <string>

#include "kit/block_io.hpp"

namespace intro::kit {

// The manifest's keys, fonts as samples and the texts in markup, for a person.
std::string describe_text(const Block& block);
// The same as one JSON object, for programs.
std::string describe_json(const Block& block);

}  // namespace intro::kit
