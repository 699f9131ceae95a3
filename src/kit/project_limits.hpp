// The most a project (an intro's folder of sources) may hold as a whole:
// what introkit studio sends the page and what the studio takes in, from a
// folder, a .zip or files added one by one.
//
// Each file has the bound of its own kind besides (source_error.hpp); these
// keep a folder that is not an intro's (a home folder named by mistake)
// from being read whole.
#pragma once

#include <cstddef>

namespace intro::kit {

inline constexpr std::size_t kMaxProjectFiles = 500;
inline constexpr std::size_t kMaxProjectBytes = std::size_t{128} << 20;
// A project's .zip, as the studio reads one (its files are then held to the bounds above).
inline constexpr std::size_t kMaxProjectZipBytes = std::size_t{64} << 20;

}  // namespace intro::kit
