// The closing message on the text screen, in the window.
#include "platform/sdl/text_screen.hpp"

#include "base/signals.hpp"
#include "platform/picture/screen_layout.hpp"
#include "platform/picture/text_mode.hpp"
#include "platform/sdl/bios_keys.hpp"
#include "platform/sdl/window_lost.hpp"

namespace intro::platform::sdl {
namespace {

namespace pic = picture;

// Draws the text screen letterboxed at 4:3 in the window, through the
// display's renderer when it has one, else into the window's framebuffer.
void draw(Display& display, const std::vector<std::uint32_t>& text) {
  SDL_Window* window = display.window();
  if (SDL_Renderer* renderer = display.renderer()) {
    int width = 0;
    int height = 0;
    SDL_GetRendererOutputSize(renderer, &width, &height);
    const pic::ScreenLayout place = pic::fit_screen(width, height, true);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    // The texture has exactly the size of the area it is copied to, so SDL does no scaling of its
    // own. It lives for this one draw, which lets each call follow the current output size.
    TexturePtr texture(
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, place.width, place.height));
    void* pixels = nullptr;
    int pitch = 0;
    if (texture && SDL_LockTexture(texture.get(), nullptr, &pixels, &pitch) == 0) {
      pic::scale_sharply(text, pic::kTextWidth, pic::kTextHeight, pixels, place.width, place.height, pitch);
      SDL_UnlockTexture(texture.get());
      const SDL_Rect at{place.x, place.y, place.width, place.height};
      SDL_RenderCopy(renderer, texture.get(), nullptr, &at);
    }
    // Reached even when the texture could not be made or locked: the window then shows the cleared
    // black.
    SDL_RenderPresent(renderer);
    return;
  }
  // Fetched anew on each draw, because SDL invalidates the window's surface when the window is
  // resized.
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  // The scaler writes 32-bit pixels straight into the surface's memory, so a surface of another
  // depth, or one that needs locking, is left untouched.
  if (surface == nullptr || SDL_MUSTLOCK(surface) || surface->format->BytesPerPixel != 4) return;
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  const pic::ScreenLayout place = pic::fit_screen(surface->w, surface->h, true);
  // Rows are pitch bytes apart and pixels 4 bytes: with place.x 240 the picture starts 960 bytes
  // into its row.
  auto* origin = static_cast<std::uint8_t*>(surface->pixels) + static_cast<std::ptrdiff_t>(place.y) * surface->pitch +
                 static_cast<std::ptrdiff_t>(place.x) * 4;
  pic::scale_sharply(text, pic::kTextWidth, pic::kTextHeight, origin, place.width, place.height, surface->pitch);
  SDL_UpdateWindowSurface(window);
}

}  // namespace

// Blocks until a key that bios_keystroke accepts, a mouse button, a close or quit event, a stop
// request or a lost window ends it. The text becomes pixels once; later draws only scale them
// again.
void show_text_screen(Display& display, std::span<const std::uint8_t, kBlockBytes> block, const std::string& console) {
  if (display.window() == nullptr) return;
  const ConstIntroData d(block);
  const auto cells = pic::text_screen_cells(console);
  const std::vector<std::uint32_t> text =
      pic::text_screen_pixels(cells, std::span<const std::uint8_t, 4096>(d.fonts().data(), 4096));
  draw(display, text);
  for (;;) {
    if (base::stop_requested() != 0 || window_lost()) return;
    SDL_Event e;
    // The timeout brings the loop back to the stop and window checks when no event arrives, after
    // about 100 ms.
    if (SDL_WaitEventTimeout(&e, 100) == 0) continue;
    switch (e.type) {
      case SDL_QUIT:
      case SDL_MOUSEBUTTONDOWN: return;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) return;
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          draw(display, text);
        }
        break;
      case SDL_KEYDOWN: {
        const SDL_Keysym& k = e.key.keysym;
        const bool enter = k.scancode == SDL_SCANCODE_RETURN || k.scancode == SDL_SCANCODE_KP_ENTER;
        // Tested before the keystroke check so that Alt+Enter switches fullscreen and does not end
        // the screen. Repeats of a held key neither toggle again nor close the message.
        if (k.scancode == SDL_SCANCODE_F11 || (enter && (k.mod & KMOD_ALT))) {
          if (!e.key.repeat) {
            display.toggle_fullscreen();
            draw(display, text);
          }
        } else if (!e.key.repeat && bios_keystroke(k.scancode, k.mod)) {
          return;
        }
        break;
      }
      default: break;
    }
  }
}

}  // namespace intro::platform::sdl
