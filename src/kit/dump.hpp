// introkit dump: a block back into editable sources.
#pragma once

#include <filesystem>

#include "kit/block_io.hpp"
#include "kit/front_end.hpp"

namespace intro::kit {

// Writes intro.toml, picture.png, fonts/fontN.txt (+ .png sheets),
// texts/scrollerN.txt and whatever has no editable form under raw/, such that
// build_block(dir / "intro.toml") gives `block` back byte for byte (checked
// before returning). The block must pass check. A folder that holds files
// already is refused unless `force`; then only the files of the dump are
// replaced, all of them or none: a failure or a signal at any point leaves
// `dir` as it was (or holding the whole dump) and nothing else. The
// manifest's comments say what to do as `front` does it. Throws SourceError.
void dump_block(const Block& block, const std::filesystem::path& dir, bool force = false,
                FrontEnd front = FrontEnd::command_line);

}  // namespace intro::kit
