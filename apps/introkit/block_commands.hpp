// introkit's block commands: build, check, show, dump.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace intro::kit {

// introkit's exit codes, the same in every command.
inline constexpr int kExitDone = 0;
inline constexpr int kExitRefused = 1;    // a source or block refused, or an output that could not be written
inline constexpr int kExitNotABlock = 2;  // a file that is not a block at all; also a wrong command line
inline constexpr const char* kExitCodesHelp =
    "Exit codes: 0 done; 1 refused (a source with an error, a block that breaks a limit, check finding a broken "
    "limit) or an output that could not be written; 2 a wrong command line or a file that is not a block at all; "
    "130 ended by Ctrl+C.";

// The name among `names` nearest to `word` (by edit distance), or "" when
// none is close enough to be a likely typo.
std::string nearest_name(const std::string& word, const std::vector<std::string>& names);

// Adds build, check, show and dump; when one is chosen, `action` is set to run it.
void add_block_commands(CLI::App& app, std::function<int()>& action);

}  // namespace intro::kit
