// The built-in intro's five fonts, for manifests that name fewer.
#pragma once

#include <cstddef>

#include "kit/fonts.hpp"

namespace intro::kit {

// Font k (0 to 4) of the built-in intro, as data/intro.toml makes it.
Font builtin_font(std::size_t k);

}  // namespace intro::kit
