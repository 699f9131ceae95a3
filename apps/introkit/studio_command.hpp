// introkit studio: the studio page, opened in the browser.
#pragma once

#include <functional>

#include <CLI/CLI.hpp>

namespace intro::kit {

// Adds `studio [DIR]`; when chosen, `action` is set to run it.
void add_studio_command(CLI::App& app, std::function<int()>& action);

}  // namespace intro::kit
