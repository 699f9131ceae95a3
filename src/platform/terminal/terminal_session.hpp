// The terminal taken over for the show and given back in every way the program leaves.
//
// PLATFORM: POSIX terminals (termios, ioctl TIOCGWINSZ, SIGWINCH) that know
//   the xterm private modes for the alternate screen (1049), cursor
//   visibility (25) and autowrap (7).
// LIMITATIONS: one session per process. SIGSTOP cannot be caught, so it
//   stops the show with the terminal as it is; SIGKILL leaves the terminal
//   as it was during the show (`reset` mends it).
// DEPENDENCIES: POSIX only.
//
// Taking over: raw input with reads that never wait (VMIN 0, VTIME 0), the
// alternate screen, the cursor hidden, autowrap off (so a write into the
// last cell cannot scroll). Giving back, in the destructor, in restore(), and
// as the first cleanup of an ending signal (base/signals.hpp) before the
// signal takes its default course: output the terminal has not shown yet
// dropped, colours reset, autowrap on, cursor shown, alternate screen left,
// the saved termios settings back (unread input is dropped so that
// half-read escape sequences do not reach the shell). The show writes
// through a description of the terminal of its own, which never blocks (the
// shell's is left as it is), so that a slow or stopped terminal never holds it.
// SIGTSTP (kill -TSTP; in raw mode Ctrl+Z is a keystroke) gives the terminal
// back the same way and then stops; on every SIGCONT, after it or after a
// SIGSTOP from outside, raw mode and the alternate screen are set again and
// take_resize() reports true, so that the show redraws every cell.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/signals.hpp"

namespace intro::platform::terminal {

class TerminalSession {
 public:
  // Takes over output on `out_fd` and input on `in_fd` (both terminals).
  // Returns null with `error` set when the terminal cannot be set up; nothing
  // is changed then.
  static std::unique_ptr<TerminalSession> open(int in_fd, int out_fd, std::string& error);
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Gives the terminal back; later calls do nothing.
  void restore();

  // Writes all of `bytes`, retrying after signals and partial writes and
  // waiting for a terminal that is full, up to two seconds. False on an
  // error (the terminal went away) or when it does not read.
  bool write_all(std::string_view bytes);
  // Writes what the terminal takes now of `bytes`, without waiting: how
  // many bytes, or -1 on an error.
  std::ptrdiff_t write_some(std::string_view bytes);
  // Appends the input waiting now to `out`, without waiting.
  void read_waiting(std::string& out);
  // The terminal's size in cells; 80 x 24 if it does not say.
  void size(int& cols, int& rows) const;
  // True once after each SIGWINCH.
  bool take_resize();

 private:
  TerminalSession(int in_fd, int out_fd) : in_fd_(in_fd), out_fd_(out_fd) {}
  int in_fd_;
  int out_fd_;
  int own_out_fd_ = -1;  // the show's own description of the terminal, which never blocks
  bool active_ = false;
  base::SignalCleanup on_signal_;  // the ending signals give the terminal back first
};

}  // namespace intro::platform::terminal
