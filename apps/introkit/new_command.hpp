// introkit new: a starting point for an intro of one's own.
#pragma once

#include <filesystem>
#include <functional>

#include <CLI/CLI.hpp>

namespace intro::kit {

// One's own picture and font for the starting point; empty: the starter's.
struct NewIntro {
  std::filesystem::path picture;
  std::filesystem::path font;
};

// Writes the starting point into `dir` (created; refused unless missing or
// empty), with `own`'s picture and font copied in when given. Throws
// SourceError naming what could not be read or written; nothing is written
// when the picture or the font is refused.
void write_new_intro(const std::filesystem::path& dir, const NewIntro& own = {});

// Adds new; when it is chosen, `action` is set to run it.
void add_new_command(CLI::App& app, std::function<int()>& action);

}  // namespace intro::kit
