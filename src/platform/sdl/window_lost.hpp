// A window destroyed from outside, told as a close request.
//
// PLATFORM: X11 through SDL's window (other video drivers: nothing to watch).
// LIMITATIONS: one window per process; Xlib's error handler is process-wide.
// DEPENDENCIES: SDL2, Xlib (built without it, the watch does nothing).
//
// A window manager's kill or `xdotool windowclose` destroys the window
// without asking; the next thing SDL draws into it is an X error, which
// Xlib's default handler answers by printing it and ending the program with
// exit code 1, so no closing message is printed. While the watch is on,
// errors about the window are taken as its end instead, and every X error
// after it (the window's own clean-up) is dropped.
#pragma once

#include <SDL.h>

namespace intro::platform::sdl {

// Starts watching `window`; stops with stop_watching_window(), which is
// called after the window is destroyed and before SDL_Quit.
void watch_window(SDL_Window* window);
void stop_watching_window();
// True once the window has been destroyed from outside.
bool window_lost();

}  // namespace intro::platform::sdl
