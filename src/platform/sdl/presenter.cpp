// The window's renderer, the picture's texture and the presents.
#include "platform/sdl/presenter.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

#include <SDL_opengl.h>

namespace intro::platform::sdl {

using picture::Area;
using picture::fit_screen;
using picture::RowRange;
using picture::ScreenLayout;

namespace {

// The current GL context's GL_RENDERER, when it names one of Mesa's software
// rasterizers; empty for a GPU's driver or when there is no GL context.
std::string software_gl_renderer() {
  if (SDL_GL_GetCurrentContext() == nullptr) return {};
  using GetString = const GLubyte*(APIENTRY*)(GLenum);
  const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (get_string == nullptr) return {};
  const auto* name = reinterpret_cast<const char*>(get_string(GL_RENDERER));
  if (name == nullptr) return {};
  const std::string renderer(name);
  for (const char* software : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"}) {
    if (renderer.find(software) != std::string::npos) return renderer;
  }
  return {};
}

// Whether this machine may have a graphics device that OpenGL could draw
// with: on Linux a DRM node (/dev/dri: Mesa's drivers, NVIDIA's with its
// DRM module), NVIDIA's own nodes, or WSL's GPU. Without one, an X server's
// OpenGL can only be a software rasterizer, so it need not be loaded (tens
// of MiB) to find that out.
bool may_have_graphics_device() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("card") || name.starts_with("renderD")) return true;
  }
  for (const char* node : {"/dev/nvidiactl", "/dev/nvidia0", "/dev/dxg"}) {
    if (std::filesystem::exists(node, error)) return true;
  }
  return false;
}

bool is_software(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  return SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
}

}  // namespace

bool Display::open(const WindowOptions& options, std::string& why) {
  aspect_ = !options.no_aspect;
  const picture::WindowSize size = picture::window_size(options.scale, aspect_);
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_.reset(SDL_CreateWindow("intro", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.width, size.height,
                                 flags));
  if (!window_) {
    why = std::string("SDL_CreateWindow failed: ") + SDL_GetError();
    return false;
  }
  if (!make_renderer(options.vsync ? SDL_RENDERER_PRESENTVSYNC : 0, why)) {
    window_.reset();
    return false;
  }
  fullscreen_ = options.fullscreen;
  SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
  // Black until the first refresh is due.
  if (framebuffer_) {
    if (SDL_Surface* surface = SDL_GetWindowSurface(window_.get())) {
      SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
      SDL_UpdateWindowSurface(window_.get());
    }
    return true;
  }
  SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, 255);
  SDL_RenderClear(renderer_.get());
  SDL_RenderPresent(renderer_.get());
  return true;
}

bool Display::make_renderer(Uint32 vsync, std::string& why) {
  // SDL's software renderer draws into the window's framebuffer, which SDL
  // would otherwise make through OpenGL again. The environment may still
  // say otherwise.
  SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
  const char* asked = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  const bool chosen_by_user = asked != nullptr && *asked != '\0';
  // An X server on a machine without a graphics device: the picture goes
  // to the framebuffer at once, with no renderer tried.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!chosen_by_user && vsync == 0 && driver != nullptr && std::string_view(driver) == "x11" &&
      !may_have_graphics_device() && use_framebuffer()) {
    renderer_name_ += " (no graphics device: OpenGL could only draw in software)";
    return true;
  }
  renderer_.reset(SDL_CreateRenderer(window_.get(), -1, vsync));
  if (renderer_ && !chosen_by_user) {
    bool software = is_software(renderer_.get());
    if (!software) {
      software_gl_ = software_gl_renderer();
      software = !software_gl_.empty();
    }
    // SDL's software renderer would copy the picture into the window's
    // framebuffer once more; the picture goes there directly instead. It
    // has no vsync, so --vsync keeps a renderer.
    if (software && vsync == 0) {
      renderer_.reset();
      if (use_framebuffer()) return true;
      renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_SOFTWARE | vsync));
    } else if (software && !is_software(renderer_.get())) {
      renderer_.reset();
      renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_SOFTWARE | vsync));
    }
    if (!renderer_) renderer_.reset(SDL_CreateRenderer(window_.get(), -1, vsync));
  }
  if (!renderer_) {
    why = std::string("SDL_CreateRenderer failed: ") + SDL_GetError();
    return false;
  }
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer_.get(), &info) == 0) {
    max_texture_ = std::min(info.max_texture_width, info.max_texture_height);
    renderer_name_ = std::string("SDL renderer ") + (info.name != nullptr ? info.name : "?");
  }
  // The software renderer copies a texture of the window's own format row
  // by row; any other would be converted pixel by pixel. RGB888 and ARGB8888
  // are the same 32-bit words, so the picture's 0xFFRRGGBB fit both.
  texture_format_ = SDL_PIXELFORMAT_ARGB8888;
  if (is_software(renderer_.get()) && SDL_GetWindowPixelFormat(window_.get()) == SDL_PIXELFORMAT_RGB888) {
    texture_format_ = SDL_PIXELFORMAT_RGB888;
  }
  return true;
}

// Makes the texture and the picture for an output of this size, once per size.
bool Display::fit_texture(int output_width, int output_height) {
  if (texture_ && output_width == output_width_ && output_height == output_height_) return true;
  layout_ = fit_screen(output_width, output_height, aspect_, max_texture_);
  // The picture is made at the size it is shown, unless that is beyond the
  // renderer's largest texture: then it is the intermediate, and the
  // renderer's linear filtering makes the last step as before.
  const int width = std::min(layout_.width, layout_.intermediate_width);
  const int height = std::min(layout_.height, layout_.intermediate_height);
  if (!texture_ || width != picture_.width() || height != picture_.height()) {
    texture_.reset(SDL_CreateTexture(renderer_.get(), texture_format_, SDL_TEXTUREACCESS_STREAMING, width, height));
    if (!texture_) return false;
    SDL_SetTextureBlendMode(texture_.get(), SDL_BLENDMODE_NONE);
    const bool exact = width == layout_.width && height == layout_.height;
    SDL_SetTextureScaleMode(texture_.get(), exact ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    picture_.resize(width, height, layout_.intermediate_width, layout_.intermediate_height);
  }
  output_width_ = output_width;
  output_height_ = output_height;
  stale_ = true;
  return true;
}

// The window's framebuffer, when it holds 32-bit words the picture's
// 0xFFRRGGBB fit (RGB888 or ARGB8888, the same words).
bool Display::use_framebuffer() {
  SDL_Surface* surface = SDL_GetWindowSurface(window_.get());
  if (surface == nullptr) return false;
  const Uint32 format = surface->format->format;
  if (format != SDL_PIXELFORMAT_RGB888 && format != SDL_PIXELFORMAT_ARGB8888) return false;
  framebuffer_ = true;
  renderer_name_ = "SDL window framebuffer";
  return true;
}

// Draws into the window's framebuffer, which keeps what was drawn: only the
// rows that changed are written and sent.
bool Display::present_in_framebuffer(const sim::Snapshot& s) {
  SDL_Surface* surface = SDL_GetWindowSurface(window_.get());  // made again after a resize
  if (surface == nullptr || SDL_MUSTLOCK(surface)) return false;
  if (surface != surface_ || surface->w != output_width_ || surface->h != output_height_) {
    surface_ = surface;
    output_width_ = surface->w;
    output_height_ = surface->h;
    layout_ = fit_screen(output_width_, output_height_, aspect_, 0);
    picture_.resize(layout_.width, layout_.height, layout_.intermediate_width, layout_.intermediate_height);
    stale_ = true;
  }
  const RowRange rows = picture_.update(s.screen, s.dac);
  if (rows.empty() && !stale_) {
    ++unchanged_;
    return false;
  }
  auto* origin = static_cast<std::uint8_t*>(surface->pixels) + static_cast<std::ptrdiff_t>(layout_.y) * surface->pitch +
                 static_cast<std::ptrdiff_t>(layout_.x) * 4;
  if (stale_) {
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    picture_.write_rows({0, picture_.height()}, origin, surface->pitch);
    SDL_UpdateWindowSurface(window_.get());
  } else {
    // Only the pixels that changed are made, and only the areas around them
    // sent: the rows between the two strips' bands mostly stay as they are,
    // and most of a row outside the bands shows no rotated colour.
    picture_.write_changes(origin, surface->pitch);
    changed_rects_.clear();
    for (const Area& a : picture_.changed_areas()) {
      changed_rects_.push_back(SDL_Rect{layout_.x + a.x, layout_.y + a.y, a.width, a.height});
    }
    SDL_UpdateWindowSurfaceRects(window_.get(), changed_rects_.data(), static_cast<int>(changed_rects_.size()));
  }
  stale_ = false;
  ++drawn_;
  return true;
}

bool Display::present(const sim::Snapshot& s) {
  if (framebuffer_) return window_ && present_in_framebuffer(s);
  if (!renderer_) return false;
  int width = 0;
  int height = 0;
  SDL_GetRendererOutputSize(renderer_.get(), &width, &height);
  if (!fit_texture(width, height)) return false;
  const RowRange rows = picture_.update(s.screen, s.dac);
  if (rows.empty() && !stale_) {
    ++unchanged_;
    return false;
  }
  // A locked area's old contents are lost on some renderers: every pixel in
  // each is written.
  const auto upload = [&](const Area& a) {
    const SDL_Rect area{a.x, a.y, a.width, a.height};
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture_.get(), &area, &pixels, &pitch) != 0) return false;
    picture_.write_area(a, pixels, pitch);
    SDL_UnlockTexture(texture_.get());
    return true;
  };
  for (const Area& a : picture_.changed_areas()) {
    if (!upload(a)) return false;
  }
  // Black only around the picture, where there is any.
  SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, 255);
  const ScreenLayout& l = layout_;
  const SDL_Rect bars[4] = {{0, 0, width, l.y},
                            {0, l.y + l.height, width, height - l.y - l.height},
                            {0, l.y, l.x, l.height},
                            {l.x + l.width, l.y, width - l.x - l.width, l.height}};
  for (const SDL_Rect& bar : bars) {
    if (bar.w > 0 && bar.h > 0) SDL_RenderFillRect(renderer_.get(), &bar);
  }
  const SDL_Rect place{l.x, l.y, l.width, l.height};
  SDL_RenderCopy(renderer_.get(), texture_.get(), nullptr, &place);
  SDL_RenderPresent(renderer_.get());
  stale_ = false;
  ++drawn_;
  return true;
}

void Display::toggle_fullscreen() {
  if (!window_) return;
  fullscreen_ = !fullscreen_;
  SDL_SetWindowFullscreen(window_.get(), fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
  stale_ = true;
}

void Display::close() {
  framebuffer_ = false;
  surface_ = nullptr;
  texture_.reset();
  renderer_.reset();
  window_.reset();
}

std::string Display::report() const {
  std::string line = "window: " + renderer_name_;
  if (!software_gl_.empty()) line += " (OpenGL here is " + software_gl_ + ")";
  char counts[128];
  std::snprintf(counts, sizeof counts, "; %llu presents drawn, %llu unchanged refreshes not drawn again",
                static_cast<unsigned long long>(drawn_), static_cast<unsigned long long>(unchanged_));
  return line + counts;
}

}  // namespace intro::platform::sdl
