// ConsoleKeys: the terminal in single-key mode while one lives.
#include "base/console_keys.hpp"

#include <chrono>
#include <thread>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace intro::base {
namespace {

// Shared by the whole process: restore() is static and has no object to read it from.
termios& saved() {
  static termios t{};
  return t;
}

}  // namespace

ConsoleKeys::ConsoleKeys() {
  if (::isatty(STDIN_FILENO) != 1) return;
  if (::tcgetpgrp(STDIN_FILENO) != ::getpgrp() || ::tcgetattr(STDIN_FILENO, &saved()) != 0) {
    open_ = false;
    return;
  }
  termios keys = saved();
  keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  // Registered before the mode changes, so a signal between the two still restores the terminal.
  on_signal_ = SignalCleanup::call(&restore);
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &keys);
  set_ = true;
}

ConsoleKeys::~ConsoleKeys() {
  if (set_) restore();
}

bool ConsoleKeys::wait(int ms) {
  if (!open_) {
    // Sleeps the full time, so a polling caller does not spin.
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return false;
  }
  pollfd in{STDIN_FILENO, POLLIN, 0};
  if (::poll(&in, 1, ms) <= 0) return false;
  char bytes[64];
  // Takes up to 64 waiting bytes as one key, so an arrow key's multi-byte sequence usually counts
  // once.
  const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
  if (n <= 0) open_ = n < 0;  // its end: no more keys
  return n > 0;
}

void ConsoleKeys::restore() { ::tcsetattr(STDIN_FILENO, TCSANOW, &saved()); }

}  // namespace intro::base
