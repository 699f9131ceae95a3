// File stamps and held folders: POSIX (stat, flock).
#include "base/files.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace intro::base {

FileStamp file_stamp(const std::filesystem::path& file) {
  struct stat st {};
  // Any failure, not just a missing file, gives the default stamp.
  if (::stat(file.c_str(), &st) != 0) return {};
  return {st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_size, st.st_ino};
}

FolderLock::FolderLock(const std::filesystem::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error_ = dir.string() + ": " + std::strerror(errno);
    return;
  }
  lock_ = fd;
  // flock ties the lock to this one open, so a second FolderLock in the same process fails too, at
  // once because of LOCK_NB.
  held_ = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

FolderLock::~FolderLock() {
  // Closing the descriptor drops the lock.
  if (lock_ >= 0) ::close(static_cast<int>(lock_));
}

}  // namespace intro::base
