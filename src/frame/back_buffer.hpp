// BackBuffer: the off-screen 320 x 200 frame where the strips are composed.
#pragma once

#include <array>
#include <cstdint>

#include "core/intro_data.hpp"

namespace intro {

struct BackBuffer {
  std::array<std::uint8_t, kScreenBytes> pixels{};
};

}  // namespace intro
