// introkit new: a starting point for an intro of one's own.
#pragma once

#include <functional>

#include <CLI/CLI.hpp>

#include "kit/new_intro.hpp"

namespace intro::kit {

// Adds new; when it is chosen, `action` is set to run it.
void add_new_command(CLI::App& app, std::function<int()>& action);

}  // namespace intro::kit
