// introkit's block commands: build, check, show, dump.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "audio/music.hpp"

namespace intro::kit {

// Adds build, check, show and dump; when one is chosen, `action` is set to
// run it. `music_refusal`, when given, is what check asks about a
// manifest's [music] (kit::dos_music_refusal: whether INTRO.EXE plays it),
// `music_warning` what it asks when that is empty (kit::dos_music_warning).
void add_block_commands(CLI::App& app, std::function<int()>& action,
                        std::string (*music_refusal)(const audio::Music&) = nullptr,
                        std::string (*music_warning)(const audio::Music&) = nullptr);

}  // namespace intro::kit
