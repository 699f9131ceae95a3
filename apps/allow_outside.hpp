// --allow-outside, the same option in every command that reads a manifest.
#pragma once

#include <CLI/CLI.hpp>

namespace intro::cli {

// A manifest reads only its own folder unless this is given (kit/manifest.hpp,
// BuildOptions).
inline CLI::Option* add_allow_outside(CLI::App& command, bool& allow_outside) {
  return command.add_flag("--allow-outside", allow_outside,
                          "let a manifest name files outside its folder (absolute paths, \"..\"); without it they are "
                          "refused, since a manifest from someone else could otherwise read any file you can");
}

}  // namespace intro::cli
