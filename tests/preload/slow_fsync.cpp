// Preloaded into a program under test (LD_PRELOAD) to make its fsync slow and
// observable, so that a test can send a signal while a write is in progress:
// each fsync does what slow_call.hpp says for SLOW_FSYNC (a byte to
// SLOW_FSYNC_MARK, then a wait at SLOW_FSYNC_GATE or SLOW_FSYNC_MS), then the
// real fsync.
#include <dlfcn.h>

#include "slow_call.hpp"

extern "C" int fsync(int fd) {
  using Fsync = int (*)(int);
  static const Fsync real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
  intro::testing::preload::before_call("SLOW_FSYNC");
  return real(fd);
}
