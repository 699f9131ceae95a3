// Reading, checking and writing block files, shared by intro and introkit.
#pragma once

#include <array>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/music.hpp"
#include "core/block_limits.hpp"
#include "core/block_report.hpp"
#include "core/intro_data.hpp"

namespace intro::kit {

using intro::block_violations;
using intro::describe_violation;

using Block = std::array<std::uint8_t, kBlockBytes>;

// A block on the heap; 105,885 bytes is too much for some stacks.
inline std::unique_ptr<Block> make_block() { return std::make_unique<Block>(); }



// A warning when the message terminator is not "$": DOS then prints on past
// the closing message to the next "$" in the block (or the block's end),
// unless the message holds a "$" of its own. Empty when it is "$".
std::string terminator_warning(ConstBlockSpan block);

struct LoadedBlock {
  std::unique_ptr<Block> block;  // null when the file was refused
  std::vector<std::string> errors;  // each prefixed with the file name
  // Refused because the file cannot be read or is not a block at all (its
  // size), rather than for what is in it (a limit it breaks, a source with
  // an error): the first is the command line's fault, the second the file's.
  bool not_a_block = false;
  // A manifest's "file:line:column: warning: ..." lines (BuildNotes).
  std::vector<std::string> warnings;
  std::optional<audio::Music> music;  // a manifest's [music]; a block file has none
  // What the intro is called where a page shows it: a manifest's [page]
  // title, else the name of its folder; a block file's name without its
  // extension.
  std::string name;
};

// Reads a block file. Refuses (block null) a file that cannot be read, whose
// size is not 105,885 bytes or, when `check` is set, that breaks a limit.
LoadedBlock load_block_file(const std::filesystem::path& path, bool check = true);

}  // namespace intro::kit
