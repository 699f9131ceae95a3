// The intro block that the player is built with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/intro_data.hpp"

namespace intro::data {

extern const std::size_t builtin_block_size;
extern const std::uint8_t builtin_block[];

inline std::span<const std::uint8_t, kBlockBytes> builtin() {
  return std::span<const std::uint8_t, kBlockBytes>(builtin_block, kBlockBytes);
}

}  // namespace intro::data
