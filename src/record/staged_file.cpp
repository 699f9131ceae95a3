// Temporary files beside their destinations, renamed into place or removed.
#include "record/staged_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace intro::record {

StagedFile::StagedFile(std::filesystem::path destination) : destination_(std::move(destination)) {
  // A bare name such as "a.png" has no parent path, so "." stands in; sharing the destination's
  // directory lets commit() rename without crossing filesystems.
  const std::filesystem::path dir =
      destination_.has_parent_path() ? destination_.parent_path() : std::filesystem::path(".");
  std::string name(1, '.');
  name += destination_.filename().string();
  // mkstemp overwrites these six X's in place, so "a.png" becomes ".a.png." plus a unique suffix.
  name += ".XXXXXX";
  std::string temp = (dir / name).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    error_ = destination_.string() + ": cannot write in " + dir.string() + ": " + std::strerror(errno);
    return;
  }
  ::fchmod(fd, 0644);
  ::close(fd);
  temp_ = std::move(temp);
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : destination_(std::move(other.destination_)), temp_(std::move(other.temp_)), error_(std::move(other.error_)) {
  // A moved-from string may keep its text; clearing it stops the source's destructor from
  // unlinking the file now owned here.
  other.temp_.clear();
}

StagedFile::~StagedFile() {
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

bool StagedFile::commit() {
  if (temp_.empty()) return false;
  // On failure temp_ stays set, so the destructor still removes the file.
  if (std::rename(temp_.c_str(), destination_.c_str()) != 0) {
    error_ = destination_.string() + ": cannot replace: " + std::strerror(errno);
    return false;
  }
  // Gives up ownership: the destructor leaves the renamed file alone, ok() turns false and a
  // second commit() returns false.
  temp_.clear();
  return true;
}

}  // namespace intro::record
