// introkit's block commands: build, check, show, dump.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace intro::kit {

// Adds build, check, show and dump; when one is chosen, `action` is set to run it.
void add_block_commands(CLI::App& app, std::function<int()>& action);

}  // namespace intro::kit
