// load_intro_source: a block file or a manifest, as one checked block.
#include "kit/intro_source.hpp"

#include "kit/manifest.hpp"
#include "kit/source_error.hpp"

namespace intro::kit {
namespace {

// The name of the folder that holds `manifest` ("intro" at the root).
std::string folder_name(const std::filesystem::path& manifest) {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::absolute(manifest, ec).parent_path();
  const std::string name = ec ? std::string() : folder.filename().string();
  return name.empty() ? "intro" : name;
}

}  // namespace

LoadedBlock load_intro_source(const std::filesystem::path& path) {
  if (path.extension() != ".toml") return load_block_file(path, true);
  LoadedBlock result;
  try {
    BuildNotes notes;
    result.block = build_block(path, {}, &notes);
    result.music = std::move(notes.music);
    result.name = notes.page_title.empty() ? folder_name(path) : notes.page_title;
  } catch (const SourceError& e) {
    result.errors.emplace_back(e.what());
  }
  return result;
}

}  // namespace intro::kit
