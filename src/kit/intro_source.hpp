// An intro given as a block file or as a manifest, made into a checked block.
#pragma once

#include <filesystem>

#include "kit/block_io.hpp"
#include "kit/manifest.hpp"

namespace intro::kit {

// A manifest: a path ending in ".toml".
bool is_manifest(const std::filesystem::path& path);

// A manifest and is built (introkit build's
// checks, with `options`) with its [music]; anything else is read as a block
// file and checked, and has no music. On refusal the block is null and
// `errors` say why, each naming the file; a manifest that cannot be read is,
// like a block file that cannot, not_a_block.
LoadedBlock load_intro_source(const std::filesystem::path& path, const BuildOptions& options = {});

}  // namespace intro::kit
