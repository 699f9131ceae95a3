// load_intro_source: a block file or a manifest, as one checked block.
#include "kit/intro_source.hpp"

#include "kit/manifest.hpp"
#include "kit/source_error.hpp"

namespace intro::kit {

LoadedBlock load_intro_source(const std::filesystem::path& path) {
  if (path.extension() != ".toml") return load_block_file(path, true);
  LoadedBlock result;
  try {
    BuildNotes notes;
    result.block = build_block(path, {}, &notes);
    result.music = std::move(notes.music);
  } catch (const SourceError& e) {
    result.errors.emplace_back(e.what());
  }
  return result;
}

}  // namespace intro::kit
