// A block file or a manifest into a checked block.
#include "kit/intro_source.hpp"

#include "kit/manifest.hpp"
#include "kit/source_error.hpp"

namespace intro::kit {

LoadedBlock load_intro_source(const std::filesystem::path& path) {
  if (path.extension() != ".toml") return load_block_file(path, true);
  LoadedBlock out;
  try {
    out.block = build_block(path);
  } catch (const SourceError& e) {
    out.errors.emplace_back(e.what());
  }
  return out;
}

}  // namespace intro::kit
