// The window player: SDL2 window, renderer and events around the simulated PC.
#include "platform/sdl/window_player.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <SDL.h>

#include "base/cp437.hpp"
#include "base/output_file.hpp"
#include "base/signals.hpp"
#include "platform/realtime/interval_stats.hpp"
#include "platform/realtime/present_log.hpp"
#include "platform/realtime/steady_clock_sink.hpp"
#include "platform/sdl/bios_keys.hpp"
#include "platform/sdl/presenter.hpp"
#include "platform/sdl/window_lost.hpp"
#include "platform/sim/headless.hpp"
#include "platform/sound/sound_device.hpp"

namespace intro::platform::sdl {
namespace {

// The present log (--present-log): realtime/present_log.hpp. A show ended
// by a signal (Ctrl+C) writes none: the one before stays, as any output does.
using realtime::PresentLog;

// Watches the simulated display: presents, and feeds the keyboard. The paced
// sink holds, skips and stops; this adds the window's events and the log.
class WindowSink final : public realtime::SteadyClockSink {
 public:
  WindowSink(sim::SimPc& pc, Display& display, PresentLog& log) : SteadyClockSink(pc), display_(display), log_(log) {}

  const realtime::IntervalStats& stats() const { return stats_; }

 private:
  void present(const sim::Snapshot& s) override {
    display_.present(s);
    stats_.add(now());
    log_.present(s);
  }

  // An ending signal (Ctrl+C in the terminal that started the player, the
  // SIGTERM of introkit watch) is looked at once per snapshot, so the window
  // closes within a refresh.
  realtime::Stop poll(std::vector<std::uint16_t>& keys) override {
    if (base::stop_requested() != 0) return realtime::Stop::interrupted;
    if (window_lost()) return realtime::Stop::closed;  // destroyed from outside: as a close
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) {
        return realtime::Stop::closed;
      }
      if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED) {
        display_.invalidate();
      } else if (e.type == SDL_KEYDOWN) {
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
  if (driver == "offscreen" || driver == "dummy" || driver == "evdev") {
    SDL_Quit();
    if (asked != nullptr && driver == asked) {
      // Asked for by name, it would play a show nobody sees until it is killed.
      std::fprintf(stderr, "intro: SDL_VIDEODRIVER=%s draws nowhere, so the show would play unseen; use --headless "
                           "--key-at N to play without a screen\n", asked);
      return 1;
    }
    why = "no display found; SDL fell back to its " + driver + " driver";
    return std::nullopt;
  }
  Display display;
  if (!display.open(options, why)) {
    SDL_Quit();
    return std::nullopt;
  }
  watch_window(display.window());
  PresentLog log(options.present_log);
  if (const std::string err = log.error(); !err.empty()) {
    display.close();
    stop_watching_window();
    SDL_Quit();
    std::fprintf(stderr, "intro: %s\n", err.c_str());
    return 1;
  }

  std::optional<base::StopBySignal> stop_by_signal(std::in_place);
  sim::SimPc pc;
  const std::uint32_t exit = exit_refreshes(ConstIntroData(block));
  auto music = std::make_unique<sound::SoundDevice>(options.music, options.from, exit, options.sound_log);
  WindowSink sink(pc, display, log);
  sink.start_at(options.from);
  sink.follow(*music, exit);
  pc.add_sink(&sink);
  const sim::HeadlessResult result = sim::run_headless(block, pc);
  if (music->playing() && sink.stop() == realtime::Stop::none) {
    // The fade ends with the last refresh's period, picture and sound alike.
    sink.hold_last_refresh();
    music->play_out();
  }
  const std::string sound_report = music->report();
  music.reset();

  display.close();
  stop_watching_window();
  SDL_Quit();
  if (options.pacing_report) {
    std::fprintf(stderr, "%s\n%s\n%s\n", sink.stats().report(sink.skipped()).c_str(), display.report().c_str(),
                 sound_report.c_str());
  }
  if (const int signal = base::stop_requested(); signal != 0) {
    // End as a terminal program ends on Ctrl+C: by the signal itself, so
    // that the shell sees it (status 130) and a script stops.
    std::fflush(stdout);
    stop_by_signal.reset();
    base::end_by_signal(signal);
  }
  stop_by_signal.reset();
  if (!log.commit()) std::fprintf(stderr, "intro: %s\n", log.commit_error().c_str());
  if (sink.stop() == realtime::Stop::failed) {
    std::fprintf(stderr, "intro: %s\n", sink.failure().c_str());
    return 1;
  }
  if (const std::string note = sink.key_note(); !note.empty()) std::fprintf(stderr, "intro: %s\n", note.c_str());
  const std::string text = base::console_text_to_utf8(result.console);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return result.exit_code;
}

}  // namespace intro::platform::sdl
