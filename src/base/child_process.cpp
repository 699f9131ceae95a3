// Children waited for and ended, pipes and scratch files for them, programs on PATH: POSIX.
#include "base/child_process.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace intro::base {
namespace {

using namespace std::chrono_literals;

// Decodes a waitpid status. An exit with 3 gives {3, 0}; a death by SIGTERM gives {0, 15}, its
// code left at 0, so code alone does not tell success.
ChildEnd end_of(int status) {
  ChildEnd end;
  if (WIFEXITED(status)) end.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  return end;
}

// One look (WNOHANG) or a wait as long as it takes.
std::optional<ChildEnd> reap(pid_t pid, bool block) {
  int status = 0;
  pid_t got = 0;
  // A signal handled here can interrupt waitpid without the child having changed, so the call is
  // repeated. With WNOHANG, 0 means the child still runs, which ends as nullopt below.
  while ((got = ::waitpid(pid, &status, block ? 0 : WNOHANG)) < 0 && errno == EINTR) {
  }
  if (got == pid) return end_of(status);
  if (got < 0) return ChildEnd{127, 0};  // not a child of this program (any more): nothing to wait for
  return std::nullopt;
}

}  // namespace

std::string ChildEnd::text() const {
  // The signal is tested first, since a killed child's code is still 0.
  if (signal != 0) return std::string("killed by ") + ::strsignal(signal);
  return "exit code " + std::to_string(code);
}

std::optional<ChildEnd> wait_child(pid_t pid, std::optional<std::chrono::milliseconds> bound) {
  if (!bound) return reap(pid, true);
  // A steady clock, so that setting the system's time neither stretches nor cuts the wait.
  const auto until = std::chrono::steady_clock::now() + *bound;
  while (true) {
    // Looks before it checks the deadline, so a bound of zero still collects a child that has
    // already ended.
    if (std::optional<ChildEnd> end = reap(pid, false)) return end;
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(5ms);
  }
}

ChildEnd stop_child(pid_t pid, std::chrono::milliseconds grace) {
  ::kill(pid, SIGTERM);
  // A child that ends within the grace is reaped here, and returning at once keeps SIGKILL from a
  // pid the system may have given to another process.
  if (std::optional<ChildEnd> end = wait_child(pid, grace)) return *end;
  ::kill(pid, SIGKILL);
  // A blocking reap returns a value in every case, so the dereference holds.
  return *reap(pid, true);
}

bool make_pipe(int ends[2], std::string& error) {
  // pipe2 sets close-on-exec as it makes the ends, leaving no moment in which a child started by
  // another thread could inherit them.
  if (::pipe2(ends, O_CLOEXEC) == 0) return true;
  error = std::string("cannot make a pipe: ") + std::strerror(errno);
  return false;
}

// The file lives in memory and has no path to remove; on failure fd_ is -1, which the destructor
// and tail() check.
ScratchFile::ScratchFile() : fd_(::memfd_create("child-output", MFD_CLOEXEC)) {}

ScratchFile::~ScratchFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::string ScratchFile::tail(std::size_t most) const {
  if (fd_ < 0) return {};
  // Seeking to the end gives the size; the read below names its own offset, so nothing has to seek
  // back.
  const off_t size = ::lseek(fd_, 0, SEEK_END);
  if (size <= 0) return {};
  const std::size_t n = std::min(static_cast<std::size_t>(size), most);
  std::string text(n, '\0');
  // With 5,000 bytes and `most` 2,000, reads from offset 3,000. A short read gives an empty
  // string, not a partly filled one.
  if (::pread(fd_, text.data(), n, size - static_cast<off_t>(n)) != static_cast<ssize_t>(n)) return {};
  return text;
}

std::optional<std::filesystem::path> find_program(const std::string& name) {
  const auto is_program = [](const std::filesystem::path& p) {
    // Directories pass X_OK when they can be searched, so they are ruled out separately.
    return ::access(p.c_str(), X_OK) == 0 && !std::filesystem::is_directory(p);
  };
  if (name.find('/') != std::string::npos) return is_program(name) ? std::optional<std::filesystem::path>(name) : std::nullopt;
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  const std::string dirs = path;
  std::size_t from = 0;
  // `<=` lets an empty last entry count: for "/bin:" the second round starts at 5, the string's
  // length, and tries the current folder. An empty PATH gets one such round too.
  while (from <= dirs.size()) {
    // Without another colon find gives npos, which min cuts to the string's end.
    const std::size_t to = std::min(dirs.find(':', from), dirs.size());
    const std::string dir = to > from ? dirs.substr(from, to - from) : ".";
    const std::filesystem::path candidate = std::filesystem::path(dir) / name;
    if (is_program(candidate)) return candidate;
    from = to + 1;
  }
  return std::nullopt;
}

std::string program_missing(const std::string& name, const std::string& package) {
  return "the " + name + " program, which is not on PATH; install it (Debian, Ubuntu: sudo apt-get install " + package + ")";
}

std::optional<std::filesystem::path> this_program() {
  std::error_code ec;
  // With the error_code overload a failed read does not throw but ends as nullopt.
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return self;
}

}  // namespace intro::base
