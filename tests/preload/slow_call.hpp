// What the preloaded slow calls (slow_fsync.cpp, slow_rename.cpp) do before
// the real call, so that a test can act while a write is in progress.
//
// With PREFIX_MARK set, each call first appends one byte to that file (a
// FIFO the test reads from, or a file it counts afterwards). Then, with
// PREFIX_GATE set (a FIFO the test holds open for writing), it waits for one
// byte from it: the test says when the call goes on. With PREFIX_MS set, it
// sleeps that many milliseconds instead.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace intro::testing::preload {

inline void before_call(const char* prefix) {
  const std::string p = prefix;
  if (const char* mark = std::getenv((p + "_MARK").c_str())) {
    const int m = ::open(mark, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (m >= 0) {
      (void)!::write(m, "f", 1);
      ::close(m);
    }
  }
  if (const char* gate = std::getenv((p + "_GATE").c_str())) {
    const int g = ::open(gate, O_RDONLY | O_CLOEXEC);
    char byte = 0;
    while (g >= 0 && ::read(g, &byte, 1) < 0 && errno == EINTR) {
    }
    if (g >= 0) ::close(g);
  } else if (const char* ms = std::getenv((p + "_MS").c_str())) {
    const long n = std::atol(ms);
    const struct timespec wait{n / 1000, (n % 1000) * 1000000};
    ::nanosleep(&wait, nullptr);
  }
}

}  // namespace intro::testing::preload
