// File stamps and held folders on Windows: the file's times, size and index
// from its handle; a folder held by a mutex named after its final path.
#include "base/files.hpp"

#include <cwctype>

#include <windows.h>

#include "base/windows_text.hpp"

namespace intro::base {
namespace {

// Opens a file or a folder to look at, sharing it with everyone.
HANDLE open_to_look(const std::filesystem::path& path) {
  return ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

FileStamp file_stamp(const std::filesystem::path& file) {
  HANDLE h = open_to_look(file);
  if (h == INVALID_HANDLE_VALUE) return {};
  BY_HANDLE_FILE_INFORMATION info{};
  const BOOL ok = ::GetFileInformationByHandle(h, &info);
  ::CloseHandle(h);
  if (!ok) return {};
  // FILETIME: 100 ns steps.
  const std::uint64_t ticks = std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32 | info.ftLastWriteTime.dwLowDateTime;
  return {static_cast<std::int64_t>(ticks / 10'000'000), static_cast<std::int64_t>(ticks % 10'000'000 * 100),
          static_cast<std::int64_t>(std::uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow),
          std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
}

FolderLock::FolderLock(const std::filesystem::path& dir) {
  HANDLE h = open_to_look(dir);
  if (h == INVALID_HANDLE_VALUE) {
    error_ = to_utf8(dir.native()) + ": " + windows_error_text(::GetLastError());
    return;
  }
  // The folder by its final path, whatever name led to it, in one case.
  std::wstring path(MAX_PATH, L'\0');
  DWORD n = ::GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
  if (n >= path.size()) {
    path.resize(n + 1);
    n = ::GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
  }
  ::CloseHandle(h);
  path.resize(n < path.size() ? n : 0);
  // A mutex's name has no backslash and at most MAX_PATH characters: the path's FNV-1a hash names it.
  std::uint64_t hash = 14695981039346656037ull;
  for (const wchar_t c : path) hash = (hash ^ static_cast<std::uint64_t>(std::towupper(c))) * 1099511628211ull;
  const std::wstring name = L"Local\\introkit-folder-" + std::to_wstring(hash);
  HANDLE mutex = ::CreateMutexW(nullptr, TRUE, name.c_str());
  if (mutex == nullptr) {
    error_ = to_utf8(dir.native()) + ": " + windows_error_text(::GetLastError());
    return;
  }
  held_ = ::GetLastError() != ERROR_ALREADY_EXISTS;
  lock_ = reinterpret_cast<std::intptr_t>(mutex);
}

FolderLock::~FolderLock() {
  if (lock_ == -1) return;
  HANDLE mutex = reinterpret_cast<HANDLE>(lock_);
  if (held_) ::ReleaseMutex(mutex);
  ::CloseHandle(mutex);
}

}  // namespace intro::base
