// An intro from either of its forms: a block file, or a manifest (.toml) that
// is built in memory. Used by the player (intro MANIFEST.toml) and introkit watch.
#pragma once

#include <filesystem>

#include "kit/block_io.hpp"

namespace intro::kit {

// A path ending in .toml is built as a manifest (errors as introkit build
// reports them, each prefixed with the file and line); anything else is read
// as a block file and checked. `block` is null when refused.
LoadedBlock load_intro_source(const std::filesystem::path& path);

}  // namespace intro::kit
