// Output files: replaced through a temporary file, or written straight through.
#include "base/output_file.hpp"
#include "base/output_file_steps.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace intro::base {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxLinks = 40;  // as the kernel's own limit for a path

struct Destination {
  enum class Kind { missing, regular, directory, stream, descriptor, failed };
  Kind kind = Kind::failed;
  std::string path;        // the last name reached through the links
  int descriptor = -1;     // Kind::descriptor: the open descriptor of this process
  int error = 0;           // Kind::failed, or a descriptor that is not open
  struct stat status{};
};

std::string parent_of(const std::string& path) {
  const fs::path p(path);
  return p.has_parent_path() ? p.parent_path().string() : std::string(".");
}

// For NAME inside a process's descriptor folder (/proc/PID/fd/N, which
// /dev/fd and /proc/self/fd lead to): N, and whether the process is this one.
bool descriptor_link(const std::string& path, int& number, bool& own) {
  char real[PATH_MAX];
  if (::realpath(parent_of(path).c_str(), real) == nullptr) return false;
  const std::string dir = real;
  const std::string base = fs::path(path).filename().string();
  if (base.empty() || base.find_first_not_of("0123456789") != std::string::npos || base.size() > 9) return false;
  if (dir.rfind("/proc/", 0) != 0 || dir.size() < 9 || dir.compare(dir.size() - 3, 3, "/fd") != 0) return false;
  const std::string pid = dir.substr(6, dir.find('/', 6) - 6);
  number = std::stoi(base);
  own = pid == std::to_string(::getpid());
  return true;
}

Destination find_destination(const std::string& name) {
  Destination d;
  d.path = name;
  for (int hop = 0; hop <= kMaxLinks; ++hop) {
    int number = -1;
    bool own = false;
    const bool in_fd_folder = descriptor_link(d.path, number, own);
    if (::lstat(d.path.c_str(), &d.status) != 0) {
      d.error = errno;
      // Missing, or under a name that is not a folder: mkstemp then says where it cannot write.
      const bool missing = errno == ENOENT || errno == ENOTDIR;
      d.kind = missing && !in_fd_folder ? Destination::Kind::missing : Destination::Kind::failed;
      if (in_fd_folder && errno == ENOENT) d.error = EBADF;
      return d;
    }
    if (S_ISLNK(d.status.st_mode)) {
      if (in_fd_folder && own) {
        d.kind = Destination::Kind::descriptor;
        d.descriptor = number;
        return d;
      }
      if (in_fd_folder) {  // another process's descriptor: opened anew, as the shell would
        d.kind = Destination::Kind::stream;
        return d;
      }
      char target[PATH_MAX];
      const ssize_t n = ::readlink(d.path.c_str(), target, sizeof target - 1);
      if (n < 0) {
        d.kind = Destination::Kind::failed;
        d.error = errno;
        return d;
      }
      const fs::path to(std::string(target, static_cast<std::size_t>(n)));
      d.path = to.is_absolute() ? to.string() : (fs::path(parent_of(d.path)) / to).string();
      continue;
    }
    if (S_ISREG(d.status.st_mode)) d.kind = Destination::Kind::regular;
    else if (S_ISDIR(d.status.st_mode)) d.kind = Destination::Kind::directory;
    else d.kind = Destination::Kind::stream;
    return d;
  }
  d.kind = Destination::Kind::failed;
  d.error = ELOOP;
  return d;
}

// The mount point of the filesystem that holds `path`.
std::string mount_point(const fs::path& path) {
  std::error_code ec;
  fs::path at = fs::absolute(path, ec);
  struct stat st{};
  if (ec || ::stat(at.c_str(), &st) != 0) return path.string();
  while (at.has_relative_path()) {
    struct stat up{};
    const fs::path parent = at.parent_path();
    if (::stat(parent.c_str(), &up) != 0 || up.st_dev != st.st_dev) break;
    at = parent;
  }
  return at.string();
}

int open_socket(const std::string& path) {
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

// True when this user may replace `st`: they could open it for writing, and
// for root (who can open anything) it is not write-protected for everyone.
bool may_replace(const std::string& path, const struct stat& st) {
  if (::geteuid() == 0) return (st.st_mode & 0222) != 0;
  // A read-only filesystem is told by the temporary file that cannot be made there.
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 || errno == EROFS;
}

}  // namespace

OutputFile::OutputFile(std::string name, OutputRules rules) : name_(std::move(name)) {
  const Destination d = name_ == "-" ? Destination{} : find_destination(name_);
  if (name_ == "-") {
    std::fflush(stdout);
    open_stream("standard output", STDOUT_FILENO, rules);
  } else switch (d.kind) {
    case Destination::Kind::missing: open_temp(d.path, false); break;
    case Destination::Kind::regular: open_temp(d.path, true); break;
    case Destination::Kind::directory: error_ = name_ + ": is a directory"; break;
    case Destination::Kind::stream: open_stream(d.path, -1, rules); break;
    case Destination::Kind::descriptor: open_stream(d.path, d.descriptor, rules); break;
    case Destination::Kind::failed:
      error_ = name_ + ": " + (d.error == EBADF ? "no such file descriptor is open" : std::strerror(d.error));
      break;
  }
  if (fd_ < 0) return;
  static const cookie_io_functions_t kFunctions{nullptr, &OutputFile::cookie_write, nullptr, nullptr};
  file_ = ::fopencookie(this, "w", kFunctions);
  if (file_ == nullptr) {
    error_ = name_ + ": " + std::strerror(errno);
    return;
  }
  std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
}

bool OutputFile::open_stream(const std::string& path, int dup_of, const OutputRules& rules) {
  const std::string& shown = dup_of == STDOUT_FILENO && name_ == "-" ? path : name_;
  if (rules.needs_seek != nullptr) {
    error_ = shown + ": " + rules.needs_seek;
    return false;
  }
  int fd = -1;
  if (dup_of >= 0) {
    fd = ::fcntl(dup_of, F_DUPFD_CLOEXEC, 3);
  } else {
    struct stat st{};
    const bool socket = ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
    fd = socket ? open_socket(path) : ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  }
  if (fd < 0) {
    error_ = shown + ": " + (errno == EBADF ? "no such file descriptor is open" : std::strerror(errno));
    return false;
  }
  if (rules.binary && ::isatty(fd)) {
    ::close(fd);
    error_ = shown + ": is a terminal, and this output is binary; send it to a file or a pipe";
    return false;
  }
  fd_ = fd;
  target_ = path;
  streamed_ = true;
  return true;
}

bool OutputFile::open_temp(const std::string& target, bool exists) {
  struct stat old{};
  const bool old_there = exists && ::stat(target.c_str(), &old) == 0;
  if (old_there && !may_replace(target, old)) {
    error_ = name_ + ": is write-protected, so it is not replaced; make it writable first to replace it";
    return false;
  }
  const std::string dir = parent_of(target);
  std::string temp = (fs::path(dir) / temporary_pattern(fs::path(target).filename().string())).string();
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    error_ = errno == ENOSPC ? write_error(name_, dir, errno)
                             : name_ + ": cannot write in " + dir + ": " + std::strerror(errno);
    return false;
  }
  if (old_there) {
    // The owner only changes for root; for anyone else the file becomes theirs, as any new file does.
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) (void)::fchown(fd, old.st_uid, old.st_gid);
    // Set-user-ID, set-group-ID and sticky bits are not carried over: the new file is not the program that had them.
    ::fchmod(fd, old.st_mode & 0777);
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
  }
  fd_ = fd;
  temp_ = std::move(temp);
  target_ = target;
  on_signal_ = SignalCleanup::remove_file(temp_);
  return true;
}

OutputFile::~OutputFile() {
  if (file_ != nullptr) std::fclose(file_);
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

ssize_t OutputFile::cookie_write(void* cookie, const char* bytes, std::size_t size) {
  auto* self = static_cast<OutputFile*>(cookie);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(self->fd_, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (self->write_errno_ == 0) self->write_errno_ = n < 0 ? errno : ENOSPC;
      // Never negative, as fopencookie(3) asks: glibc takes -1 as a count,
      // and a later large fwrite then copies past its data.
      return static_cast<ssize_t>(done);
    }
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

std::string OutputFile::write_error(const std::string& name, const fs::path& where, int error) {
  if (error == ENOSPC || error == EDQUOT) {
    struct stat st{};
    const bool device = ::stat(where.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode);
    return name + ": no space left on " + (device ? where.string() : mount_point(where));
  }
  // The kernel's SIGXFSZ for this write was let pass (signals.hpp); EFBIG is
  // also a filesystem's own largest file, where no limit is set.
  struct rlimit limit{};
  if (error == EFBIG && ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    return name + ": file too large for the limit set by ulimit -f";
  }
  return name + ": write failed: " + std::strerror(error);
}

bool OutputFile::fail_write(int error) {
  if (error_.empty()) {
    const fs::path where = streamed() ? fs::path(target_) : fs::path(parent_of(target_));
    error_ = write_error(name_ == "-" ? "standard output" : name_, where, error != 0 ? error : EIO);
  }
  return false;
}

bool OutputFile::write(std::span<const std::uint8_t> bytes) {
  if (file_ == nullptr) return false;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) return fail_write(write_errno_);
  return true;
}

bool OutputFile::close() {
  if (closed_) return error_.empty();
  if (file_ == nullptr) {
    if (error_.empty()) error_ = name_ + ": not open";
    return false;
  }
  closed_ = true;
  bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
  if (!ok) fail_write(write_errno_);
  std::fclose(file_);
  file_ = nullptr;
  if (ok && !streamed() && ::fsync(fd_) != 0) ok = fail_write(errno);
  if (::close(fd_) != 0 && ok && !streamed()) ok = fail_write(errno);
  fd_ = -1;
  return ok;
}

bool OutputFile::commit() {
  if (!close()) return false;
  if (temp_.empty()) return true;  // streamed, or renamed already
  // Renamed and no longer the signal's to remove in one step; and not at all
  // once a signal has asked a program that stops in order to stop.
  const HoldSignals hold;
  if (stop_requested() != 0) {
    error_ = name_ + ": interrupted; not written";
    return false;
  }
  if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
    error_ = name_ + ": cannot replace " + (target_ == name_ ? std::string("it") : target_) + ": " + std::strerror(errno);
    return false;
  }
  temp_.clear();
  on_signal_.release();
  return true;
}

fs::path follow_links(const fs::path& name) { return find_destination(name.string()).path; }

namespace output_steps {

Found look_at(const std::string& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return {};
  return {true, S_ISREG(st.st_mode)};
}

std::string second_name(const std::string& path) {
  std::string name = (fs::path(parent_of(path)) / temporary_pattern(fs::path(path).filename().string(), "~")).string();
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return {};
  ::close(fd);
  ::unlink(name.c_str());  // the name was free a moment ago; link takes it again
  return ::link(path.c_str(), name.c_str()) == 0 ? name : std::string();
}

void put_back(const std::string& from, const std::string& to) { ::rename(from.c_str(), to.c_str()); }

void remove(const std::string& path) { ::unlink(path.c_str()); }

}  // namespace output_steps

}  // namespace intro::base
