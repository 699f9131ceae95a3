// mkdtemp and pwrite for Windows (posix_compat.hpp).
#include "platform/windows/posix_compat.hpp"

#include <cerrno>
#include <cstring>
#include <random>

#include <io.h>
#include <windows.h>

#include "base/windows_text.hpp"

extern "C" char* mkdtemp(char* pattern) {
  const std::size_t length = std::strlen(pattern);
  if (length < 6 || std::strcmp(pattern + length - 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return nullptr;
  }
  std::random_device entropy;
  std::mt19937 pick(entropy());
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (std::size_t i = length - 6; i < length; ++i) pattern[i] = "abcdefghijklmnopqrstuvwxyz0123456789"[pick() % 36];
    if (::CreateDirectoryW(intro::base::to_utf16(pattern).c_str(), nullptr)) return pattern;
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  errno = EEXIST;
  return nullptr;
}

extern "C" ssize_t pwrite(int fd, const void* bytes, size_t count, off_t offset) {
  HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  const long long position = ::_telli64(fd);
  OVERLAPPED at{};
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
