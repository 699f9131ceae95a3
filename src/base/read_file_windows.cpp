// Bounded reads of input files on Windows: regular files only, by size, and
// a file beneath a folder never outside it.
//
// PLATFORM: Windows (mingw-w64).
// LIMITATIONS: "beneath" is checked on the file once it is open: its final
//   path (links, junctions and mount points resolved by Windows) must lie
//   inside the folder's. Links that stay inside are followed, as openat2's
//   RESOLVE_BENEATH follows them; there is no component-by-component way.
// DEPENDENCIES: Windows' kernel32, the C runtime's descriptors.
#include "base/read_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cwctype>
#include <vector>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "base/windows_text.hpp"

namespace intro::base {
namespace {

std::string too_big(std::uint64_t size, std::size_t max_bytes, const std::string& what, bool exact) {
  return (exact ? "" : "more than ") + std::to_string(size) + " bytes; expected " + what + " of at most " +
         std::to_string(max_bytes) + " bytes";
}

// Opens for reading without waiting (a named pipe with no writer answers at once).
HANDLE open_for_reading(const std::wstring& name, DWORD& error) {
  HANDLE h = ::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  error = h == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
  return h;
}

std::wstring final_path(HANDLE h) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(n + 1);
  }
}

// In the C library's words where it has them, as the POSIX side says it.
ReadResult cannot_read(DWORD error) {
  ReadResult r;
  const int code = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ENOENT
                   : error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ? EACCES
                                                                                      : 0;
  r.error = "cannot be read: " + (code != 0 ? std::string(std::strerror(code)) : windows_error_text(error));
  return r;
}

// Checks and reads what `h` is open on, then closes it.
ReadResult read_open_handle(HANDLE h, std::size_t max_bytes, const std::string& what) {
  ReadResult r;
  BY_HANDLE_FILE_INFORMATION info{};
  const DWORD type = ::GetFileType(h);
  if (type != FILE_TYPE_DISK) {
    r.error = std::string("is ") + (type == FILE_TYPE_PIPE ? "a named pipe" : type == FILE_TYPE_CHAR ? "a character device" : "not a regular file") +
              "; expected " + what + " in a regular file";
  } else if (!::GetFileInformationByHandle(h, &info)) {
    r = cannot_read(::GetLastError());
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    r.error = "is a directory; expected " + what + " in a regular file";
  } else {
    const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    if (size > max_bytes) {
      r.error = too_big(size, max_bytes, what, true);
      r.too_large = size;
    } else {
      // Up to max_bytes + 1, so that a file that grew is noticed.
      r.bytes.resize(static_cast<std::size_t>(size) + 1);
      std::size_t got = 0;
      for (;;) {
        if (got == r.bytes.size()) {
          if (got > max_bytes) {
            r.error = too_big(got - 1, max_bytes, what, false);
            r.too_large = got;
            r.bytes.clear();
            break;
          }
          r.bytes.resize(std::min(max_bytes + 1, std::max<std::size_t>(got * 2, 4096)));
        }
        DWORD n = 0;
        const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(r.bytes.size() - got, 1u << 30));
        if (!::ReadFile(h, r.bytes.data() + got, ask, &n, nullptr)) {
          r = cannot_read(::GetLastError());
          break;
        }
        if (n == 0) {
          r.bytes.resize(got);
          break;
        }
        got += n;
      }
    }
  }
  ::CloseHandle(h);
  return r;
}

ReadResult open_failed(DWORD error, const std::string& what) {
  if (error == ERROR_PIPE_BUSY) {
    ReadResult r;
    r.error = "is a named pipe; expected " + what + " in a regular file";
    return r;
  }
  return cannot_read(error);
}

bool beneath(const std::wstring& inside, const std::wstring& folder) {
  if (inside.size() <= folder.size() + 1) return false;
  for (std::size_t i = 0; i < folder.size(); ++i) {
    if (std::towlower(inside[i]) != std::towlower(folder[i])) return false;  // NTFS names ignore case
  }
  return inside[folder.size()] == L'\\' || folder.back() == L'\\';
}

}  // namespace

int open_folder(const std::filesystem::path& path) {
  const std::wstring name = path.empty() ? L"." : path.native();
  HANDLE h = ::CreateFileW(name.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    errno = ::GetLastError() == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
    return -1;
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY);
  if (fd < 0) ::CloseHandle(h);
  return fd;
}

int open_beneath(int folder, const std::filesystem::path& relative, Beneath) {
  const std::filesystem::path name = relative.lexically_normal();
  if (name.empty() || name.is_absolute() || name.has_root_name() || *name.begin() == "..") {
    errno = EXDEV;
    return -1;
  }
  const std::wstring folder_path = final_path(reinterpret_cast<HANDLE>(::_get_osfhandle(folder)));
  if (folder_path.empty()) {
    errno = EBADF;
    return -1;
  }
  DWORD error = 0;
  HANDLE h = open_for_reading(folder_path + L"\\" + name.native(), error);
  if (h == INVALID_HANDLE_VALUE) {
    errno = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
    return -1;
  }
  if (!beneath(final_path(h), folder_path)) {
    ::CloseHandle(h);
    errno = EXDEV;
    return -1;
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
  if (fd < 0) ::CloseHandle(h);
  return fd;
}

ReadResult read_file_beneath(int folder, const std::filesystem::path& relative, std::size_t max_bytes,
                             const std::string& what, Beneath how) {
  errno = 0;
  const int fd = open_beneath(folder, relative, how);
  if (fd < 0) {
    ReadResult r;
    r.error = errno == EXDEV ? "leads outside its folder (through a symbolic link)"
                             : std::string("cannot be read: ") + std::strerror(errno);
    return r;
  }
  HANDLE h = nullptr;
  ::DuplicateHandle(::GetCurrentProcess(), reinterpret_cast<HANDLE>(::_get_osfhandle(fd)), ::GetCurrentProcess(), &h, 0,
                    FALSE, DUPLICATE_SAME_ACCESS);
  ::_close(fd);
  return read_open_handle(h, max_bytes, what);
}

ReadResult read_file_bounded(const std::filesystem::path& path, std::size_t max_bytes, const std::string& what) {
  DWORD error = 0;
  HANDLE h = open_for_reading(path.native(), error);
  if (h == INVALID_HANDLE_VALUE) return open_failed(error, what);
  return read_open_handle(h, max_bytes, what);
}

}  // namespace intro::base
