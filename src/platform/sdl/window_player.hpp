// PLATFORM: a desktop window through SDL2 (X11, Wayland, macOS, Windows), paced by the wall clock.
// LIMITATIONS: shows the simulated PC's display; its 70.086 Hz refreshes are
//   paced by sleeping, not locked to the host monitor's refresh (see --vsync),
//   so a 60 Hz monitor shows some refreshes for two of its frames.
// DEPENDENCIES: SDL2 (Debian's libsdl2-dev), the paced sink.
//
// The window shows exactly the snapshots of the headless timeline: the engine
// runs on the same simulated PC, and the window only presents each snapshot
// no earlier than start + refresh / 70.086 s and turns key presses into BIOS
// keystrokes. Called by the intro program when --headless is not given.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "audio/music.hpp"
#include "core/intro_data.hpp"

namespace intro::platform::sdl {

struct WindowOptions {
  int scale = 3;
  bool no_aspect = false;
  bool fullscreen = false;
  bool vsync = false;
  bool pacing_report = false;  // mean and spread of the present intervals on stderr
  std::string present_log;     // for tests: every presented refresh and key, see window_player.cpp
  std::uint32_t from = 0;      // the first refresh shown; those before it run unseen at full speed
  const audio::Music* music = nullptr;  // played with the show (platform/sound/sound_device.hpp); null: silent
  std::string sound_log;       // for benchmarks: the sound's drift from the picture, see platform/sound/sound_device.hpp
};

// Plays `block` in a window and prints the closing message. Returns the exit
// code, or nullopt with `why` set when no window can be opened (nothing has
// been printed then). Ctrl+C in the terminal (or SIGTERM, SIGHUP, SIGQUIT)
// closes the window and ends the process by that signal, as terminal
// programs end (the shell sees 130 for Ctrl+C); the present log is not written.
std::optional<int> play_in_window(std::span<const std::uint8_t, kBlockBytes> block, const WindowOptions& options,
                                  std::string& why);

}  // namespace intro::platform::sdl
