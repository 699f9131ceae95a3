// Keys typed in the program's own terminal or console, one at a time: watch's
// "press a key to play it again", play-music's "a key ends it".
//
// PLATFORM: a POSIX terminal (console_keys.cpp) or a Windows console
//   (console_keys_windows.cpp).
// LIMITATIONS: on Windows a key that only changes others (Shift, Ctrl, Alt,
//   the Windows key, Caps Lock) is no key; standard input that is a pipe is
//   read by a thread of its own, which waits in its read until the program
//   ends.
// DEPENDENCIES: POSIX termios, or Windows' console.
#pragma once

#include "base/signals.hpp"

namespace intro::base {

// Each key as it is typed, not each line. The terminal is set to take
// single keys without echo only while one of these lives, and only when
// this program is its foreground job (a background job reads no keys); it is
// given back as it was however the program ends (a signal too). Keys typed
// before it was made are dropped. Standard input that is not a terminal (a
// pipe, a file) gives its bytes as keys until its end.
class ConsoleKeys {
 public:
  ConsoleKeys();
  ~ConsoleKeys();
  ConsoleKeys(const ConsoleKeys&) = delete;
  ConsoleKeys& operator=(const ConsoleKeys&) = delete;

  // Waits up to `ms` for a key; true when one came.
  bool wait(int ms);

 private:
  static void restore();

  bool open_ = true;
  bool set_ = false;
  SignalCleanup on_signal_;
};

}  // namespace intro::base
