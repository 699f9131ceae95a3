// SDL key presses as BIOS keystrokes: SDL's scancodes are USB HID usages.
#include "platform/sdl/bios_keys.hpp"

#include "platform/bios_keyboard/bios_keyboard.hpp"

namespace intro::platform::sdl {

std::optional<std::uint16_t> bios_keystroke(SDL_Scancode scancode, std::uint16_t mod) {
  bios::Modifiers mods;
  mods.shift = (mod & KMOD_SHIFT) != 0;
  mods.ctrl = (mod & KMOD_CTRL) != 0;
  mods.alt = (mod & KMOD_ALT) != 0;
  mods.caps_lock = (mod & KMOD_CAPS) != 0;
  mods.num_lock = (mod & KMOD_NUM) != 0;
  return bios::keystroke(static_cast<std::uint16_t>(scancode), mods);
}

}  // namespace intro::platform::sdl
