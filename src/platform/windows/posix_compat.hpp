// The few POSIX calls the kit makes that Windows' C runtime lacks, for the
// Windows build, which includes this header first in every file
// (windows_build.cmake); posix_compat.cpp has them.
//
// PLATFORM: Windows (mingw-w64 with msvcrt).
// LIMITATIONS: only what the tree calls: a temporary folder (mkdtemp) or
//   file (mkstemps) and a write at an offset (pwrite); names are UTF-8.
// DEPENDENCIES: Windows' kernel32, the C runtime's descriptors.
#pragma once

#include <signal.h>
#include <sys/types.h>

// The POSIX signals the ending-signal module names (signals.hpp) that
// mingw's headers lack, numbered apart from the ones mingw has: Windows
// sends none of them (its console's events stand for the ending ones,
// signals_windows.cpp).
#ifndef SIGALRM
#define SIGALRM 14
#endif
#define SIGUSR1 30
#define SIGUSR2 31
#define SIGVTALRM 26
#define SIGPROF 27
#define SIGXCPU 24
#define SIGXFSZ 25

#ifdef __cplusplus
extern "C" {
#endif

// A new folder named by `pattern` with its last six X made unique; the
// pattern, or null with errno set.
char* mkdtemp(char* pattern);
// A new file named by `pattern`, whose six X before its last `suffix`
// characters are made unique, open for reading and writing; its descriptor,
// or -1 with errno set.
int mkstemps(char* pattern, int suffix);
// `count` bytes of `bytes` written at `offset` of descriptor `fd`, whose
// file position is left where it was.
ssize_t pwrite(int fd, const void* bytes, size_t count, off_t offset);

#ifdef __cplusplus
}
#endif
