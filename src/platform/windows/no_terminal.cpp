// The terminal player on Windows: none; intro.exe plays in its window or headless, said plainly.
//
// PLATFORM: Windows.
// LIMITATIONS: the terminal player reads raw keys and the terminal's size
//   through POSIX terminals; intro.exe plays in its window or headless.
// DEPENDENCIES: none.
#include <cstdio>

#include "platform/terminal/terminal_player.hpp"

namespace intro::platform::terminal {

bool terminal_available() { return false; }

int play_in_terminal(std::span<const std::uint8_t, kBlockBytes>, std::uint32_t, const audio::Music*) {
  std::fprintf(stderr, "intro: --terminal: the Windows intro.exe plays in its window or --headless only\n");
  return 1;
}

}  // namespace intro::platform::terminal
