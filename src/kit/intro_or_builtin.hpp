// The intro a command plays, records or exports: the one it was given, or
// the built-in one.
#pragma once

#include <filesystem>
#include <optional>

#include "kit/block_io.hpp"
#include "kit/manifest.hpp"

namespace intro::kit {

// load_intro_source(*source, options) when a source is given (even as "",
// which it refuses), else a copy of the built-in intro, with its tune, named "intro". On refusal the block is null
// and `errors` say why, each naming the file.
LoadedBlock load_intro_or_builtin(const std::optional<std::filesystem::path>& source, const BuildOptions& options = {});

}  // namespace intro::kit
