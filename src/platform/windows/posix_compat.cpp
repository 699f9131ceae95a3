// mkdtemp, mkstemps and pwrite for Windows (posix_compat.hpp).
#include "platform/windows/posix_compat.hpp"

#include <cerrno>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "base/windows_text.hpp"

namespace {

// Fills the six X that end at `end` in `pattern` until `make` takes the
// name (true) or fails for another reason than the name being taken; false
// then, with errno set.
template <typename Make>
bool make_unique(char* pattern, std::size_t end, Make make) {
  // The length test comes first, so that the comparison never starts before the pattern. `pattern`
  // is then rewritten in place, and the caller finds the chosen name there.
  if (end < 6 || std::strncmp(pattern + end - 6, "XXXXXX", 6) != 0) {
    errno = EINVAL;
    return false;
  }
  std::random_device entropy;
  std::mt19937 pick(entropy());
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (std::size_t i = end - 6; i < end; ++i) pattern[i] = "abcdefghijklmnopqrstuvwxyz0123456789"[pick() % 36];
    // `make` creates the file or folder itself instead of asking whether the name is free, so no
    // other process can take the name in between. It must leave its reason in GetLastError, which
    // decides between another name and giving up.
    if (make(intro::base::to_utf16(pattern))) return true;
    const DWORD why = ::GetLastError();
    if (why != ERROR_ALREADY_EXISTS && why != ERROR_FILE_EXISTS) {
      errno = why == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
      return false;
    }
  }
  errno = EEXIST;
  return false;
}

}  // namespace

extern "C" char* mkdtemp(char* pattern) {
  const bool made = make_unique(pattern, std::strlen(pattern),
                                [](const std::wstring& name) { return ::CreateDirectoryW(name.c_str(), nullptr) != FALSE; });
  return made ? pattern : nullptr;
}

extern "C" int mkstemps(char* pattern, int suffix) {
  const std::size_t length = std::strlen(pattern);
  if (suffix < 0 || static_cast<std::size_t>(suffix) > length) {
    errno = EINVAL;
    return -1;
  }
  int fd = -1;
  // The X end where the suffix starts: for "introXXXXXX.gif" and suffix 4, the length is 15, `end`
  // is 11 and characters 5 to 10 are replaced.
  const bool made = make_unique(pattern, length - static_cast<std::size_t>(suffix), [&fd](const std::wstring& name) {
    // CREATE_NEW fails on a name that exists, which sends make_unique on to its next one.
    HANDLE h = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    // On success the descriptor owns the handle, and closing it closes both. On failure the handle
    // is closed here, and true still ends the search, so that mkstemps returns the -1 in `fd`.
    fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) ::CloseHandle(h);
    return true;
  });
  return made ? fd : -1;
}

extern "C" ssize_t pwrite(int fd, const void* bytes, size_t count, off_t offset) {
  HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  // This is -1 where the descriptor cannot seek, and then no position is put back.
  const long long position = ::_telli64(fd);
  OVERLAPPED at{};
  // OVERLAPPED takes the offset as two 32-bit halves, low and high.
  at.Offset = static_cast<DWORD>(static_cast<unsigned long long>(offset) & 0xFFFFFFFF);
  at.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(offset) >> 32);
  DWORD written = 0;
  const BOOL ok = ::WriteFile(h, bytes, static_cast<DWORD>(count), &written, &at);
  // A handle without FILE_FLAG_OVERLAPPED moves its position with an
  // OVERLAPPED write: put it back.
  if (position >= 0) ::_lseeki64(fd, position, SEEK_SET);
  if (!ok) {
    errno = ::GetLastError() == ERROR_DISK_FULL ? ENOSPC : EIO;
    return -1;
  }
  return static_cast<ssize_t>(written);
}
