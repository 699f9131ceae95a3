// The given intro, or the built-in one.
#include "kit/intro_or_builtin.hpp"

#include <algorithm>

#include "data/builtin_block.hpp"
#include "kit/intro_source.hpp"

namespace intro::kit {

// A source that fails to load is returned with its errors; the built-in intro never stands in for
// it.
LoadedBlock load_intro_or_builtin(const std::optional<std::filesystem::path>& source, const BuildOptions& options) {
  if (source) return load_intro_source(*source, options);
  LoadedBlock builtin;
  builtin.block = make_block();
  const auto bytes = data::builtin();
  // The caller gets its own copy, so changing it leaves the built-in data untouched.
  std::copy(bytes.begin(), bytes.end(), builtin.block->begin());
  builtin.music = data::builtin_music();
  builtin.name = "intro";
  return builtin;
}

}  // namespace intro::kit
