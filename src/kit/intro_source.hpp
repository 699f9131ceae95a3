// An intro given as a block file or as a manifest, made into a checked block.
#pragma once

#include <filesystem>

#include "kit/block_io.hpp"

namespace intro::kit {

// A path ending in ".toml" is a manifest and is built (introkit build's
// checks) with its [music]; anything else is read as a block file and
// checked, and has no music. On refusal the block is null and `errors` say
// why, each naming the file.
LoadedBlock load_intro_source(const std::filesystem::path& path);

}  // namespace intro::kit
