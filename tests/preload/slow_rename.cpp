// Preloaded into a program under test (LD_PRELOAD) to make its rename slow and
// observable, so that a test can send a signal while files are put in place:
// each rename does what slow_call.hpp says for SLOW_RENAME (a byte to
// SLOW_RENAME_MARK, then a wait at SLOW_RENAME_GATE or SLOW_RENAME_MS), then
// the real rename.
#include <dlfcn.h>

#include "slow_call.hpp"

extern "C" int rename(const char* from, const char* to) {
  using Rename = int (*)(const char*, const char*);
  static const Rename real = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
  intro::testing::preload::before_call("SLOW_RENAME");
  return real(from, to);
}
