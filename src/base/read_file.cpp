// Bounded reads of input files: regular files only, by size, never blocking on open.
#include "base/read_file.hpp"

#include <cerrno>
#include <algorithm>
#include <cstring>

#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if __has_include(<linux/openat2.h>)  // not in the browser's libc, which has no links to follow
#include <linux/openat2.h>
#include <sys/syscall.h>
#define INTRO_HAVE_OPENAT2 1
#endif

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

// O_NONBLOCK: opening a FIFO for reading must not wait for a writer; the
// descriptor is refused before any read anyway.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// Checks and reads what `fd` is open on, then closes it.
ReadResult read_open_file(int fd, std::size_t max_bytes, const std::string& what) {
  ReadResult r;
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

// The last component opened without following a link, the ones before it
// as folders without following links either.
int open_by_component(int folder, const std::filesystem::path& relative) {
  int at = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (at < 0) return -1;
  std::vector<std::filesystem::path> parts(relative.begin(), relative.end());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    const int next = ::openat(at, parts[i].c_str(), last ? kReadFlags | O_NOFOLLOW : O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int saved = errno;
    struct stat st {};
    if (next < 0 && (saved == ELOOP || saved == ENOTDIR) && ::fstatat(at, parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode)) {
      saved = EXDEV;  // a link, which this way cannot be known to stay inside
    }
    ::close(at);
    if (next < 0) {
      errno = saved;
      return -1;
    }
    at = next;
  }
  return at;
}

}  // namespace

int open_folder(const std::filesystem::path& path) {
  return ::open(path.empty() ? "." : path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

int open_beneath(int folder, const std::filesystem::path& relative, Beneath how) {
  const std::filesystem::path name = relative.lexically_normal();
  if (name.empty() || name.is_absolute() || *name.begin() == "..") {
    errno = EXDEV;
    return -1;
  }
#ifdef INTRO_HAVE_OPENAT2
  if (how == Beneath::best) {
    open_how beneath{};
    beneath.flags = kReadFlags;
    beneath.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, folder, name.c_str(), &beneath, sizeof beneath);
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);  // EPERM: a seccomp filter
  }
#else
  (void)how;
#endif
  return open_by_component(folder, name);
}

namespace {

// Why `name` beneath `folder` could not be opened (errno as open left it):
// a socket, which open refuses with "No such device or address", by its kind.
ReadResult open_failed(int folder, const std::filesystem::path& name, const std::string& what) {
  const int error = errno;
  ReadResult r;
  struct stat st {};
  if (error == EXDEV) {
    r.error = "leads outside its folder (through a symbolic link)";
  } else if (error == ENXIO && ::fstatat(folder, name.c_str(), &st, 0) == 0 && S_ISSOCK(st.st_mode)) {
    r.error = std::string("is ") + kind_of(st.st_mode) + "; expected " + what + " in a regular file";
  } else {
    r.error = std::string("cannot be read: ") + std::strerror(error);
  }
  return r;
}

}  // namespace

ReadResult read_file_beneath(int folder, const std::filesystem::path& relative, std::size_t max_bytes,
                             const std::string& what, Beneath how) {
  const int fd = open_beneath(folder, relative, how);
  if (fd < 0) return open_failed(folder, relative, what);
  return read_open_file(fd, max_bytes, what);
}

ReadResult read_file_bounded(const std::filesystem::path& path, std::size_t max_bytes, const std::string& what) {
  const int fd = ::open(path.c_str(), kReadFlags);
  if (fd < 0) return open_failed(AT_FDCWD, path, what);
  return read_open_file(fd, max_bytes, what);
}

}  // namespace intro::base
