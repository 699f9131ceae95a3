// PLATFORM: a Windows desktop window through Win32 and GDI, paced by the steady clock.
// LIMITATIONS: while a person drags or sizes the window, the show runs on
//   the ticks of a timer in Windows' own loop (every 10 ms at best, against
//   a refresh every 14.3): a refresh that falls late is skipped, as any late
//   one is. One window per process.
// DEPENDENCIES: Windows' user32, gdi32 and winmm (the 1 ms timer, the
//   sound: wave_out_music.hpp), the paced sink, the sharp picture, the BIOS
//   keystroke table, the live music.
//
// The Windows player's window (intro_player.exe, introkit export --win): the
// show of the simulated PC as the SDL window player shows it, refresh for
// refresh, in a window of Windows' own, so that a program to send holds no
// video library. The picture is the window's sharp picture
// (platform/picture), made at the size it is shown in a DIB section and
// sent to the window by BitBlt area by area, only where it changed; keys are
// read by their place on the keyboard (scan codes, scan_codes.hpp) through
// the one BIOS table; a click types Space, as a tap on the page does. After
// the show the window shows the closing message on the text screen
// (platform/picture/text_mode.hpp) until a key, a click or a close; it is
// printed to stdout too.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "audio/music.hpp"
#include "core/intro_data.hpp"

namespace intro::platform::win32 {

struct WindowOptions {
  int scale = 3;                        // a client area of 320 x 240 times it
  const audio::Music* music = nullptr;  // played with the show; null: silent
  std::string present_log;              // for tests: realtime/present_log.hpp
  bool text_screen = true;              // the closing message in the window after the show
};

// Plays `block` in a window and prints the closing message. Returns the exit
// code, or nullopt with `why` set when no window can be opened. Ctrl+C on
// the console it was started from ends it as platform/sdl's window does.
std::optional<int> play_in_window(std::span<const std::uint8_t, kBlockBytes> block, const WindowOptions& options,
                                  std::string& why);

}  // namespace intro::platform::win32
