// The terminal player: the intro drawn with half-block characters in a terminal.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include <CLI/CLI.hpp>

#include "core/intro_data.hpp"

namespace intro::platform::terminal {

struct TerminalOptions {};

// Adds the terminal player's own options to the player's.
void add_terminal_options(CLI::App& app, TerminalOptions& options);

// True when this build has a terminal player and stdout is a terminal.
bool terminal_available();

// Plays `block` in the terminal and prints the closing message; returns the
// exit code.
int play_in_terminal(std::span<const std::uint8_t, kBlockBytes> block, const TerminalOptions& options);

}  // namespace intro::platform::terminal
