// The text screen in the window after the show: the closing message as mode
// 3 shows it (platform/picture/text_mode.hpp), until a key, a click or a
// close, for a player whose closing message has no terminal to go to.
//
// PLATFORM: a desktop window through SDL2 (the Windows player asks for it).
// LIMITATIONS: waits for the person; Ctrl+C or an ending signal ends it too.
// DEPENDENCIES: SDL2, the window's Display, the text mode's picture.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/intro_data.hpp"
#include "platform/sdl/presenter.hpp"

namespace intro::platform::sdl {

// Shows what `console` (the bytes the intro printed) leaves on the text
// screen, in `block`'s font 1, in `display`'s window until a key (one the
// BIOS would buffer), a click or a close; F11 and Alt+Enter toggle full
// screen meanwhile.
void show_text_screen(Display& display, std::span<const std::uint8_t, kBlockBytes> block, const std::string& console);

}  // namespace intro::platform::sdl
