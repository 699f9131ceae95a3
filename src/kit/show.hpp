// introkit show: a block's keys, fonts and texts, for a person or a program.
#pragma once

#include <string>

#include "kit/block_io.hpp"

namespace intro::kit {

// The manifest's keys, fonts as samples and the texts in markup, for a person.
std::string show_text(const Block& block);
// The same as one JSON object, for programs.
std::string show_json(const Block& block);

}  // namespace intro::kit
