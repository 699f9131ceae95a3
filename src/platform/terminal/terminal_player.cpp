// Stand-in until the terminal backend lands.
#include "platform/terminal/terminal_player.hpp"

#include <cstdio>

namespace intro::platform::terminal {

void add_terminal_options(CLI::App&, TerminalOptions&) {}

bool terminal_available() { return false; }

int play_in_terminal(std::span<const std::uint8_t, kBlockBytes>, const TerminalOptions&) {
  std::fprintf(stderr, "intro: this build has no terminal player\n");
  return 1;
}

}  // namespace intro::platform::terminal
