// Keys typed in introkit's own terminal: watch's "press a key to play it
// again", play-music's "a key ends it".
#pragma once

#include <termios.h>

#include "base/signals.hpp"

namespace intro::kit {

// Each key as it is typed, not each line. The terminal is set to take
// single keys without echo only while one of these lives, and only when
// this program is its foreground job (a background job reads no keys); it is
// given back as it was however the program ends (a signal too). Keys typed
// before it was made are dropped. Standard input that is not a terminal (a
// pipe) gives its bytes as keys until its end.
class TerminalKeys {
 public:
  TerminalKeys();
  ~TerminalKeys();
  TerminalKeys(const TerminalKeys&) = delete;
  TerminalKeys& operator=(const TerminalKeys&) = delete;

  // Waits up to `ms` for a key; true when one came.
  bool wait(int ms);

 private:
  static termios& saved();
  static void restore();

  bool open_ = true;
  bool set_ = false;
  base::SignalCleanup on_signal_;
};

}  // namespace intro::kit
