// The window player: SDL2 window, renderer and events around the simulated PC.
#include "platform/sdl/window_player.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <SDL.h>

#include "base/cp437.hpp"
#include "base/output_file.hpp"
#include "platform/realtime/interval_stats.hpp"
#include "platform/realtime/steady_clock_sink.hpp"
#include "platform/sdl/bios_keys.hpp"
#include "platform/sdl/screen_layout.hpp"
#include "platform/sim/headless.hpp"
#include "platform/sim/trace.hpp"

namespace intro::platform::sdl {
namespace {

// Set by SIGINT (Ctrl+C in the terminal that started the player); looked at
// once per snapshot, so the window closes within a refresh.
volatile std::sig_atomic_t g_interrupted = 0;
void note_interrupt(int) { g_interrupted = 1; }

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
  bool open(const WindowOptions& options, std::string& why) {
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

  void present(const sim::Snapshot& s) {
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

  void toggle_fullscreen() {
    if (!window_) return;
    fullscreen_ = !fullscreen_;
    SDL_SetWindowFullscreen(window_.get(), fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
  }

  void close() {
    intermediate_.reset();
    source_.reset();
    renderer_.reset();
    window_.reset();
  }

 private:
  // The nearest-neighbour enlargement by whole numbers, made again when the
  // window's size changes; null when the renderer cannot draw into textures
  // (the picture is then scaled by nearest neighbour alone).
  SDL_Texture* intermediate_for(const ScreenLayout& layout) {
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

// The present log (--present-log), one line per event, refresh numbers of
// the timeline:
//   present R D   refresh R was presented; D is the trace digest of its record alone
//   key R C       keystroke C (hex) reached the keyboard buffer during refresh R
//   close R       the window was closed (or Ctrl+C) during refresh R
// A headless run with the same keys at the same refreshes takes, for every
// presented R, a snapshot whose record has digest D.
class PresentLog {
 public:
  explicit PresentLog(const std::string& path) {
    if (!path.empty()) out_ = std::make_unique<base::OutputFile>(path, base::OutputRules{.binary = false});
  }
  // Empty, or why the log cannot be written.
  std::string error() const { return out_ && !out_->file() ? out_->error() : std::string(); }
  void present(const sim::Snapshot& s) {
    if (!file()) return;
    sim::TraceDigest digest;
    digest.on_snapshot(s);
    std::fprintf(file(), "present %u %016llx\n", s.refresh, static_cast<unsigned long long>(digest.value()));
  }
  void key(std::uint32_t refresh, std::uint16_t code) {
    if (file()) std::fprintf(file(), "key %u %04x\n", refresh, code);
  }
  void close(std::uint32_t refresh) {
    if (file()) std::fprintf(file(), "close %u\n", refresh);
  }
  bool commit() { return !file() || out_->commit(); }
  std::string commit_error() const { return out_ ? out_->error() : std::string(); }

 private:
  std::FILE* file() const { return out_ ? out_->file() : nullptr; }
  std::unique_ptr<base::OutputFile> out_;
};

// Watches the simulated display: presents, and feeds the keyboard. The paced
// sink holds, skips and stops; this adds the window's events and the log.
class WindowSink final : public realtime::SteadyClockSink {
 public:
  WindowSink(sim::SimPc& pc, Display& display, PresentLog& log)
      : SteadyClockSink(pc), display_(display), log_(log) {}

  const realtime::IntervalStats& stats() const { return stats_; }

 private:
  void present(const sim::Snapshot& s) override {
    display_.present(s);
    stats_.add(now());
    log_.present(s);
  }

  realtime::Stop poll(std::vector<std::uint16_t>& keys) override {
    if (g_interrupted) return realtime::Stop::interrupted;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) {
        return realtime::Stop::closed;
      }
      if (e.type == SDL_KEYDOWN) {
        const SDL_Keysym& k = e.key.keysym;
        const bool enter = k.scancode == SDL_SCANCODE_RETURN || k.scancode == SDL_SCANCODE_KP_ENTER;
        if (k.scancode == SDL_SCANCODE_F11 || (enter && (k.mod & KMOD_ALT))) {
          if (!e.key.repeat) display_.toggle_fullscreen();
        } else if (const std::optional<std::uint16_t> code = bios_keystroke(k.scancode, k.mod)) {
          // Held keys repeat into the buffer as the keyboard's typematic does.
          keys.push_back(*code);
          log_.key(pc().refresh(), *code);
        }
      }
    }
    return realtime::Stop::none;
  }

  // Closing ends the show at once: nothing more is presented or waited for.
  void on_stop(realtime::Stop) override {
    log_.close(pc().refresh());
    display_.close();
  }

  Display& display_;
  PresentLog& log_;
  realtime::IntervalStats stats_;
};

// SDL's video drivers that can show a window here, best first: SDL would
// otherwise fall back to drivers that draw nowhere (a player nobody sees,
// running until killed), and a Wayland client library without a compositor
// prints its own error.
std::string drivers_that_show() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  std::string list;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    const std::string name = SDL_GetVideoDriver(i);
    if (name == "offscreen" || name == "dummy" || name == "evdev") continue;
    if (name == "wayland" && (wayland == nullptr || *wayland == '\0')) continue;
    list += (list.empty() ? "" : ",") + name;
  }
  return list;
}

}  // namespace

std::optional<int> play_in_window(std::span<const std::uint8_t, kBlockBytes> block, const WindowOptions& options,
                                  std::string& why) {
  // Ctrl+C is ours to handle: SDL would turn it into a window close.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (asked == nullptr || *asked == '\0') SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers_that_show().c_str());
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    why = std::string("no display found; SDL: ") + SDL_GetError();
    return std::nullopt;
  }
  const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  if ((driver == "offscreen" || driver == "dummy" || driver == "evdev") && (asked == nullptr || driver != asked)) {
    SDL_Quit();
    why = "no display found; SDL fell back to its " + driver + " driver";
    return std::nullopt;
  }
  Display display;
  if (!display.open(options, why)) {
    SDL_Quit();
    return std::nullopt;
  }
  PresentLog log(options.present_log);
  if (const std::string err = log.error(); !err.empty()) {
    display.close();
    SDL_Quit();
    std::fprintf(stderr, "intro: %s\n", err.c_str());
    return 1;
  }

  g_interrupted = 0;
  struct sigaction on_interrupt{};
  struct sigaction previous{};
  on_interrupt.sa_handler = note_interrupt;
  sigemptyset(&on_interrupt.sa_mask);
  sigaction(SIGINT, &on_interrupt, &previous);

  sim::SimPc pc;
  WindowSink sink(pc, display, log);
  pc.add_sink(&sink);
  const sim::HeadlessResult result = sim::run_headless(block, pc);

  display.close();
  SDL_Quit();
  sigaction(SIGINT, &previous, nullptr);
  if (options.pacing_report) std::fprintf(stderr, "%s\n", sink.stats().report(sink.skipped()).c_str());
  if (!log.commit()) std::fprintf(stderr, "intro: %s\n", log.commit_error().c_str());
  if (sink.stop() == realtime::Stop::failed) {
    std::fprintf(stderr, "intro: %s\n", sink.failure().c_str());
    return 1;
  }
  if (sink.stop() == realtime::Stop::interrupted || g_interrupted) {
    // End as a terminal program ends on Ctrl+C: by the signal itself, so
    // that the shell sees it (status 130) and a script stops.
    std::fflush(stdout);
    std::signal(SIGINT, SIG_DFL);
    std::raise(SIGINT);
    return 130;
  }
  const std::string text = base::console_text_to_utf8(result.console);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return result.exit_code;
}

}  // namespace intro::platform::sdl
