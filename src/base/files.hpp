// What the kit asks of files beyond reading and writing them: a file's stamp,
// to see that it was saved, and a folder held by one program at a time.
//
// PLATFORM: POSIX (files.cpp) and Windows (files_windows.cpp).
// LIMITATIONS: a save within the file system's time resolution that keeps
//   the size and the file is not seen. On Windows a folder is held within
//   the user's session (a named mutex), not against other users.
// DEPENDENCIES: POSIX, or Windows' kernel32.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <tuple>

namespace intro::base {

// What tells a saved file from the one before: its modification time, its
// size and which file it is (the inode; on Windows the file index), so that
// a save that puts a new file in place is seen too. A file that is not there
// has the stamp of none.
struct FileStamp {
  std::int64_t seconds = -1;
  std::int64_t nanoseconds = -1;
  std::int64_t size = -1;
  std::uint64_t file = 0;

  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

FileStamp file_stamp(const std::filesystem::path& file);

// Holds the folder `dir` for this program while it lives: a second one,
// here or in another program, is refused. held() is false when another holds
// it; error() says why when it cannot be held at all.
class FolderLock {
 public:
  explicit FolderLock(const std::filesystem::path& dir);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  bool held() const { return held_; }
  const std::string& error() const { return error_; }

 private:
  std::intptr_t lock_ = -1;  // the folder's descriptor, flock'd; on Windows the mutex's handle
  bool held_ = false;
  std::string error_;
};

}  // namespace intro::base
