// What the window shows: the window itself, the renderer, the picture's
// texture and the presents.
//
// PLATFORM: a desktop window through SDL2.
// LIMITATIONS: one window; used on the engine's thread by the window player.
// DEPENDENCIES: SDL2.
//
// The player makes the picture at the size it is shown (sharp_picture.hpp)
// and SDL only copies it to the window, so the cost is the same on every
// graphics stack: one upload of the rows that changed and one copy. Where
// OpenGL is Mesa's software rasterizer (llvmpipe, softpipe: virtual
// machines, remote desktops, CI, Xvfb), a GL renderer would only add a
// second software copy and its threads: there the picture goes straight
// into the window's framebuffer, where SDL's software renderer would have
// copied it (SDL_FRAMEBUFFER_ACCELERATION off, so the framebuffer is not
// made through OpenGL again), and only the pixels that changed are written
// and the areas around them sent to the display. On an X server of a
// machine with no graphics device that is known without loading OpenGL,
// which alone would take most of the player's memory. SDL_RENDER_DRIVER,
// when set, chooses the renderer as SDL documents it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <SDL.h>

#include "platform/picture/screen_layout.hpp"
#include "platform/picture/sharp_picture.hpp"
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
  // Shows the snapshot. Returns false, drawing and presenting nothing, when
  // the window already shows it: same pixels, same size, not exposed since.
  bool present(const sim::Snapshot& s);
  // The window must be drawn again at the next present (it was exposed).
  void invalidate() { stale_ = true; }
  void toggle_fullscreen();
  void close();
  SDL_Window* window() const { return window_.get(); }
  // One line for --pacing-report: the renderer and how many presents drew.
  std::string report() const;

 private:
  bool make_renderer(Uint32 vsync, std::string& why);
  bool use_framebuffer();
  bool fit_texture(int output_width, int output_height);
  bool present_in_framebuffer(const sim::Snapshot& s);

  WindowPtr window_;
  RendererPtr renderer_;
  TexturePtr texture_;
  bool framebuffer_ = false;         // drawing straight into the window's framebuffer, no renderer
  SDL_Surface* surface_ = nullptr;   // that framebuffer, owned by the window
  picture::SharpPicture picture_;
  std::vector<SDL_Rect> changed_rects_;  // the framebuffer's changed runs, kept to reuse its memory
  picture::ScreenLayout layout_;
  int output_width_ = 0;
  int output_height_ = 0;
  int max_texture_ = 0;
  Uint32 texture_format_ = SDL_PIXELFORMAT_ARGB8888;
  bool aspect_ = true;
  bool fullscreen_ = false;
  bool stale_ = true;
  std::string renderer_name_;
  std::string software_gl_;  // GL_RENDERER, when it was a software one
  std::uint64_t drawn_ = 0;
  std::uint64_t unchanged_ = 0;
};

}  // namespace intro::platform::sdl
