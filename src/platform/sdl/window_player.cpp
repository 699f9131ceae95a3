// Stand-in until the SDL backend lands: no window can be opened.
#include "platform/sdl/window_player.hpp"

namespace intro::platform::sdl {

void add_window_options(CLI::App&, WindowOptions&) {}

std::optional<int> play_in_window(std::span<const std::uint8_t, kBlockBytes>, const WindowOptions&, std::string& why) {
  why = "this build has no window player";
  return std::nullopt;
}

}  // namespace intro::platform::sdl
