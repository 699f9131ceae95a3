// introkit watch: a live preview of a manifest in the window player.
#pragma once

#include <functional>

#include <CLI/CLI.hpp>

namespace intro::kit {

// Adds watch; when it is chosen, `action` is set to run it.
void add_watch_command(CLI::App& app, std::function<int()>& action);

}  // namespace intro::kit
