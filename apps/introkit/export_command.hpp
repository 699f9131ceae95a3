// introkit export: an intro as a program to hand on.
#pragma once

#include <functional>

#include <CLI/CLI.hpp>

namespace intro::kit {

// Adds `export [--exe OUT.EXE] [--html OUT.html] [BLOCK | MANIFEST]`; when chosen, `action` is set to run it.
void add_export_command(CLI::App& app, std::function<int()>& action);

}  // namespace intro::kit
