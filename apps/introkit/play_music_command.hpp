// introkit play-music: a tune heard alone, as the show would play it.
#pragma once

#include <functional>

#include <CLI/CLI.hpp>

namespace intro::kit {

// Adds play-music; when it is chosen, `action` is set to run it.
void add_play_music_command(CLI::App& app, std::function<int()>& action);

}  // namespace intro::kit
