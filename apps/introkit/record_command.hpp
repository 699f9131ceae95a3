// introkit record: the intro written to a GIF, WebP, video or PNG frames.
#pragma once

#include <functional>

#include <CLI/CLI.hpp>

namespace intro::record {

// Adds the `record` subcommand; when it is chosen, `action` is set to run it.
void add_record_command(CLI::App& app, std::function<int()>& action);

}  // namespace intro::record
