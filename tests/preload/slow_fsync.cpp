// Preloaded into a program under test (LD_PRELOAD) to make its fsync slow and
// observable, so that a test can send a signal while a write is in progress:
// each fsync first appends one byte to the file named by SLOW_FSYNC_MARK, then
// sleeps SLOW_FSYNC_MS milliseconds, then does the real fsync.
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

extern "C" int fsync(int fd) {
  using Fsync = int (*)(int);
  static const Fsync real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
  if (const char* mark = std::getenv("SLOW_FSYNC_MARK")) {
    const int m = ::open(mark, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (m >= 0) {
      (void)!::write(m, "f", 1);
      ::close(m);
    }
  }
  if (const char* ms = std::getenv("SLOW_FSYNC_MS")) {
    const long n = std::atol(ms);
    const struct timespec wait{n / 1000, (n % 1000) * 1000000};
    ::nanosleep(&wait, nullptr);
  }
  return real(fd);
}
