// The window's renderer, textures, sharp scaling and presents.
#include "platform/sdl/presenter.hpp"

#include <algorithm>

namespace intro::platform::sdl {

bool Display::open(const WindowOptions& options, std::string& why) {
  aspect_ = !options.no_aspect;
  const WindowSize size = window_size(options.scale, aspect_);
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_.reset(SDL_CreateWindow("intro", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.width, size.height,
                                 flags));
  if (!window_) {
    why = std::string("SDL_CreateWindow failed: ") + SDL_GetError();
    return false;
  }
  const Uint32 vsync = options.vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
  renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_TARGETTEXTURE | vsync));
  if (!renderer_) renderer_.reset(SDL_CreateRenderer(window_.get(), -1, vsync));
  if (!renderer_) {
    why = std::string("SDL_CreateRenderer failed: ") + SDL_GetError();
    window_.reset();
    return false;
  }
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer_.get(), &info) == 0) {
    max_texture_ = std::min(info.max_texture_width, info.max_texture_height);
  }
  targets_ = SDL_RenderTargetSupported(renderer_.get()) == SDL_TRUE;
  source_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                  kScreenWidth, kScreenHeight));
  if (!source_) {
    why = std::string("SDL_CreateTexture failed: ") + SDL_GetError();
    close();
    return false;
  }
  SDL_SetTextureScaleMode(source_.get(), SDL_ScaleModeNearest);
  fullscreen_ = options.fullscreen;
  SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
  // Black until the first refresh is due.
  SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, 255);
  SDL_RenderClear(renderer_.get());
  SDL_RenderPresent(renderer_.get());
  return true;
}

void Display::present(const sim::Snapshot& s) {
  if (!renderer_) return;
  screen_to_argb(s.screen, dac_to_argb(s.dac), pixels_);
  SDL_UpdateTexture(source_.get(), nullptr, pixels_.data(), kScreenWidth * 4);
  int width = 0;
  int height = 0;
  SDL_GetRendererOutputSize(renderer_.get(), &width, &height);
  const ScreenLayout layout = fit_screen(width, height, aspect_, max_texture_);
  SDL_Texture* last_step = source_.get();
  if (SDL_Texture* intermediate = intermediate_for(layout)) {
    SDL_SetRenderTarget(renderer_.get(), intermediate);
    SDL_RenderCopy(renderer_.get(), source_.get(), nullptr, nullptr);
    SDL_SetRenderTarget(renderer_.get(), nullptr);
    last_step = intermediate;
  }
  const SDL_Rect place{layout.x, layout.y, layout.width, layout.height};
  SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, 255);
  SDL_RenderClear(renderer_.get());
  SDL_RenderCopy(renderer_.get(), last_step, nullptr, &place);
  SDL_RenderPresent(renderer_.get());
}

void Display::toggle_fullscreen() {
  if (!window_) return;
  fullscreen_ = !fullscreen_;
  SDL_SetWindowFullscreen(window_.get(), fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
}

void Display::close() {
  intermediate_.reset();
  source_.reset();
  renderer_.reset();
  window_.reset();
}

// The nearest-neighbour enlargement by whole numbers, made again when the
// window's size changes; null when the renderer cannot draw into textures
// (the picture is then scaled by nearest neighbour alone).
SDL_Texture* Display::intermediate_for(const ScreenLayout& layout) {
  if (!targets_) return nullptr;
  if (intermediate_ && intermediate_width_ == layout.intermediate_width &&
      intermediate_height_ == layout.intermediate_height) {
    return intermediate_.get();
  }
  intermediate_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                        layout.intermediate_width, layout.intermediate_height));
  if (!intermediate_) {
    targets_ = false;
    return nullptr;
  }
  SDL_SetTextureScaleMode(intermediate_.get(), SDL_ScaleModeLinear);
  intermediate_width_ = layout.intermediate_width;
  intermediate_height_ = layout.intermediate_height;
  return intermediate_.get();
}

}  // namespace intro::platform::sdl
