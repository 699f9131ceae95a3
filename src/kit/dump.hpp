// introkit dump and show: a block back into editable sources, or onto the terminal.
#pragma once

#include <filesystem>
#include <string>

#include "kit/block_io.hpp"

namespace intro::kit {

// Writes intro.toml, picture.png, fonts/fontN.txt (+ .png sheets),
// texts/scrollerN.txt and whatever has no editable form under raw/, such that
// build_block(dir / "intro.toml") gives `block` back byte for byte (checked
// before returning). The block must pass check. A folder that holds files
// already is refused unless `force`; then only the files of the dump are
// replaced, all of them or none: a failure or a signal at any point leaves
// `dir` as it was (or holding the whole dump) and nothing else. Throws
// SourceError.
void dump_block(const Block& block, const std::filesystem::path& dir, bool force = false);

// The manifest's keys, fonts as samples and the texts in markup, for a person.
std::string show_text(const Block& block);
// The same as one JSON object, for programs.
std::string show_json(const Block& block);

}  // namespace intro::kit
