// The manifest: any bytes as intro.toml in a copy of the built-in intro's
// sources build a block that passes check_block, or are refused with a
// SourceError. Paths stay inside the folder (no --allow-outside).
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "core/block_limits.hpp"
#include "kit/manifest.hpp"
#include "kit/source_error.hpp"

namespace {

std::filesystem::path& folder() {
  static std::filesystem::path dir;
  return dir;
}

void remove_folder() {
  std::error_code ec;
  std::filesystem::remove_all(folder(), ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (std::filesystem::temp_directory_path() / "manifest-fuzz-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  folder() = pattern;
  std::filesystem::copy(INTRO_DATA_DIR, folder(), std::filesystem::copy_options::recursive);
  std::atexit(remove_folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace intro;
  const std::filesystem::path manifest = folder() / "fuzz.toml";
  std::ofstream(manifest, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  try {
    const std::unique_ptr<kit::Block> block = kit::build_block(manifest);
    std::array<Violation, 4> found{};
    if (check_block(IntroData(*block), found.data(), found.size()) != 0) {
      std::fprintf(stderr, "build_block made a block that breaks a limit\n");
      std::abort();
    }
  } catch (const kit::SourceError&) {
  }
  return 0;
}
