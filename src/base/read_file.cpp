// Bounded reads of input files: regular files only, by size, never blocking on open.
#include "base/read_file.hpp"

#include <cerrno>
#include <algorithm>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace intro::base {
namespace {

const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

std::string too_big(std::uint64_t size, std::size_t max_bytes, const std::string& what, bool exact) {
  return (exact ? "" : "more than ") + std::to_string(size) + " bytes; expected " + what + " of at most " +
         std::to_string(max_bytes) + " bytes";
}

// Reads up to max_bytes + 1 bytes, so that a file that grew is noticed.
ReadResult read_all(int fd, std::size_t max_bytes, std::size_t hint, const std::string& what) {
  ReadResult r;
  r.bytes.resize(std::min(hint, max_bytes) + 1);
  std::size_t got = 0;
  for (;;) {
    if (got == r.bytes.size()) {
      if (got > max_bytes) {
        r.error = too_big(got - 1, max_bytes, what, false);
        r.too_large = got;
        r.bytes.clear();
        return r;
      }
      r.bytes.resize(std::min(max_bytes + 1, std::max<std::size_t>(got * 2, 4096)));
    }
    const ssize_t n = ::read(fd, r.bytes.data() + got, r.bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      r.error = std::string("cannot be read: ") + std::strerror(errno);
      r.bytes.clear();
      return r;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  r.bytes.resize(got);
  return r;
}

}  // namespace

ReadResult read_file_bounded(const std::filesystem::path& path, std::size_t max_bytes, const std::string& what) {
  ReadResult r;
  // O_NONBLOCK: opening a FIFO for reading must not wait for a writer; the
  // descriptor is refused before any read anyway.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    r.error = std::string("cannot be read: ") + std::strerror(errno);
    return r;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    r.error = std::string("cannot be read: ") + std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    r.error = std::string("is ") + kind_of(st.st_mode) + "; expected " + what + " in a regular file";
  } else if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    r.error = too_big(static_cast<std::uint64_t>(st.st_size), max_bytes, what, true);
    r.too_large = static_cast<std::uint64_t>(st.st_size);
  } else {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    r = read_all(fd, max_bytes, static_cast<std::size_t>(st.st_size), what);
  }
  ::close(fd);
  return r;
}

}  // namespace intro::base
