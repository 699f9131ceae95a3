// X errors about the player's window, taken as the window's end.
#include "platform/sdl/window_lost.hpp"

#include <csignal>

#ifdef INTRO_HAVE_X11
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#endif

namespace intro::platform::sdl {

#ifdef INTRO_HAVE_X11
namespace {

// Set in Xlib's error handler, read once a refresh.
volatile std::sig_atomic_t g_lost = 0;
XErrorHandler g_previous = nullptr;
Display* g_display = nullptr;

// The player has one window, so a window or drawable that is gone is that
// window or part of it (SDL's own windows beside it go with it).
int on_x_error(Display* display, XErrorEvent* error) {
  const bool about_window = error->error_code == BadWindow || error->error_code == BadDrawable;
  if (about_window) g_lost = 1;
  if (about_window || g_lost != 0) return 0;
  return g_previous != nullptr ? g_previous(display, error) : 0;
}

}  // namespace

void watch_window(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (g_display != nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  g_lost = 0;
  g_display = info.info.x11.display;
  g_previous = XSetErrorHandler(on_x_error);
}

void stop_watching_window() {
  if (g_display == nullptr) return;
  // The errors of the window's own destruction come back here, not to the
  // handler SDL puts back when it closes the display.
  XSync(g_display, False);
  XSetErrorHandler(g_previous);
  g_display = nullptr;
}

bool window_lost() { return g_lost != 0; }

#else

void watch_window(SDL_Window*) {}
void stop_watching_window() {}
bool window_lost() { return false; }

#endif

}  // namespace intro::platform::sdl
