// What the window shows: the window itself, the renderer, the textures, the
// scaling to the window's size and the presents.
//
// PLATFORM: a desktop window through SDL2.
// LIMITATIONS: one window; used on the engine's thread by the window player.
// DEPENDENCIES: SDL2.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include <SDL.h>

#include "platform/sdl/screen_layout.hpp"
#include "platform/sdl/window_player.hpp"
#include "platform/sim/sim_pc.hpp"

namespace intro::platform::sdl {

struct SdlDeleter {
  void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
  void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
  void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
};
using WindowPtr = std::unique_ptr<SDL_Window, SdlDeleter>;
using RendererPtr = std::unique_ptr<SDL_Renderer, SdlDeleter>;
using TexturePtr = std::unique_ptr<SDL_Texture, SdlDeleter>;

// The window and everything drawn in it.
class Display {
 public:
  // Opens the window; on failure returns false with `why` set and leaves
  // nothing open.
  bool open(const WindowOptions& options, std::string& why);
  void present(const sim::Snapshot& s);
  void toggle_fullscreen();
  void close();

 private:
  SDL_Texture* intermediate_for(const ScreenLayout& layout);

  WindowPtr window_;
  RendererPtr renderer_;
  TexturePtr source_;
  TexturePtr intermediate_;
  int intermediate_width_ = 0;
  int intermediate_height_ = 0;
  int max_texture_ = 0;
  bool targets_ = false;
  bool aspect_ = true;
  bool fullscreen_ = false;
  std::array<std::uint32_t, kScreenBytes> pixels_{};
};

}  // namespace intro::platform::sdl
