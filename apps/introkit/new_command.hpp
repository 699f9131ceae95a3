// introkit new: a starting point for an intro of one's own.
#pragma once

#include <filesystem>
#include <functional>

#include <CLI/CLI.hpp>

namespace intro::kit {

// Writes the starting point into `dir` (created; refused unless missing or
// empty). Throws SourceError naming what could not be written.
void write_new_intro(const std::filesystem::path& dir);

// Adds new; when it is chosen, `action` is set to run it.
void add_new_command(CLI::App& app, std::function<int()>& action);

}  // namespace intro::kit
