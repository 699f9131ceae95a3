// The intro block that the player is built with, and its tune.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "audio/music.hpp"
#include "core/intro_data.hpp"

namespace intro::data {

extern const std::size_t builtin_block_size;
extern const std::uint8_t builtin_block[];

inline std::span<const std::uint8_t, kBlockBytes> builtin() {
  return std::span<const std::uint8_t, kBlockBytes>(builtin_block, kBlockBytes);
}

extern const std::size_t builtin_music_module_size;
extern const std::uint8_t builtin_music_module[];

// data/music.mod with data/intro.toml's [music] settings (a test checks that
// they agree).
inline audio::Music builtin_music() {
  audio::Music music;
  music.name = "the built-in tune";
  music.module.assign(builtin_music_module, builtin_music_module + builtin_music_module_size);
  return music;
}

}  // namespace intro::data
