// load_intro_source: a block file or a manifest, as one checked block.
#include "kit/intro_source.hpp"

#include "base/read_file.hpp"
#include "kit/source_error.hpp"

namespace intro::kit {

// Tells manifests from block files by the extension alone, case included, so "a.TOML" goes to
// load_block_file. For a manifest, load_intro_source turns a SourceError from the build into an
// entry in errors.
bool is_manifest(const std::filesystem::path& path) { return path.extension() == ".toml"; }

LoadedBlock load_intro_source(const std::filesystem::path& path, const BuildOptions& options) {
  if (!is_manifest(path)) return load_block_file(path, true);
  LoadedBlock result;
  // Only tests that the manifest can be read; build_block gets the path, not these bytes.
  if (const base::ReadResult r = base::read_file_bounded(path, kMaxManifestBytes, "a manifest"); !r.ok()) {
    result.errors.push_back(path.string() + ": " + r.error);
    result.not_a_block = true;
    return result;
  }
  try {
    BuildNotes notes;
    result.block = build_block(path, options, &notes);
    result.warnings = std::move(notes.warnings);
    result.music = std::move(notes.music);
    result.name = intro_name(path, notes);
  } catch (const SourceError& e) {
    result.errors.emplace_back(e.what());
  }
  return result;
}

}  // namespace intro::kit
