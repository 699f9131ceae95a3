// The window player: the intro in a real window, paced at the VGA's refresh rate.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <CLI/CLI.hpp>

#include "core/intro_data.hpp"

namespace intro::platform::sdl {

struct WindowOptions {
  int scale = 3;
  bool no_aspect = false;
  bool fullscreen = false;
  bool vsync = false;
};

// Adds the window's own options (--scale, --no-aspect, ...) to the player's.
void add_window_options(CLI::App& app, WindowOptions& options);

// Plays `block` in a window and prints the closing message. Returns the exit
// code, or nullopt with `why` set when no window can be opened (nothing has
// been shown or printed then).
std::optional<int> play_in_window(std::span<const std::uint8_t, kBlockBytes> block, const WindowOptions& options,
                                  std::string& why);

}  // namespace intro::platform::sdl
