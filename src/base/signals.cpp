// The ending signals' one handler, the cleanup it does, and children tied to their parent.
#include "base/signals.hpp"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace intro::base {
namespace {

// What a signal takes with it. A slot is claimed (free -> filling), filled,
// then made live; the handler looks at live slots only, so it never sees a
// half-written path. Everything the handler does is async-signal-safe:
// kill, unlink, openat, getdents64, close, setrlimit, prctl, sigaction,
// raise, clock_gettime, getpid.
enum SlotState : int { kFree, kFilling, kLive };
enum class Kind : int { file, folder, child, hook };

struct Slot {
  std::atomic<int> state{kFree};
  Kind kind = Kind::file;
  pid_t pid = -1;
  void (*hook)() = nullptr;
  char path[PATH_MAX] = {};
};

Slot g_slots[kMaxCleanups];
std::atomic<int> g_signal{0};
std::atomic<std::int64_t> g_first_ns{0};
std::atomic<int> g_deferring{0};
std::atomic<int> g_cleaned{0};
std::atomic<bool> g_installed{false};

// The deepest folder a signal removes; deeper ones stay (no writer here
// makes more than two levels).
constexpr int kMaxDepth = 8;

void remove_tree(int parent, const char* name, int depth) {
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    ::unlinkat(parent, name, 0);
    return;
  }
  // Entries removed while the folder is read may hide others; read again
  // until a pass removes nothing.
  for (int pass = 0; pass < 64 && depth < kMaxDepth; ++pass) {
    bool removed = false;
    ::lseek(fd, 0, SEEK_SET);
    alignas(8) char buffer[4096];
    ssize_t n = 0;
    while ((n = ::getdents64(fd, reinterpret_cast<struct dirent64*>(buffer), sizeof buffer)) > 0) {
      for (ssize_t at = 0; at < n;) {
        const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
        at += entry->d_reclen;
        const char* entry_name = entry->d_name;
        if (std::strcmp(entry_name, ".") == 0 || std::strcmp(entry_name, "..") == 0) continue;
        if (::unlinkat(fd, entry_name, 0) != 0 && errno == EISDIR) remove_tree(fd, entry_name, depth + 1);
        removed = true;
      }
    }
    if (!removed) break;
  }
  ::close(fd);
  ::unlinkat(parent, name, AT_REMOVEDIR);
}

void clean_up() {
  if (g_cleaned.exchange(1) != 0) return;
  const int saved_errno = errno;
  for (const Kind kind : {Kind::hook, Kind::child, Kind::file, Kind::folder}) {
    for (Slot& slot : g_slots) {
      if (slot.state.load() != kLive || slot.kind != kind) continue;
      switch (kind) {
        case Kind::hook: slot.hook(); break;
        case Kind::child: ::kill(slot.pid, SIGTERM); break;
        case Kind::file: ::unlink(slot.path); break;
        case Kind::folder: remove_tree(AT_FDCWD, slot.path, 0); break;
      }
    }
  }
  errno = saved_errno;
}

// Calls `each` for every ending signal: the table and the real-time ones.
template <typename Each>
void for_each_ending_signal(Each each) {
  for (const int signal : kEndingSignals) each(signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) each(signal);
}

sigset_t ending_set() {
  sigset_t set;
  sigemptyset(&set);
  for_each_ending_signal([&set](int signal) { sigaddset(&set, signal); });
  return set;
}

// The signals this program handles (the ending ones it did not find ignored),
// for a child to take back to their default before it runs another program.
sigset_t g_caught;

std::int64_t now_ns() {
  struct timespec t {};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// A signal often comes twice at once (to the process and to its group, as
// timeout(1) and a terminal's Ctrl+C send it): only a signal that comes a
// second or more after the first one, which the program did not stop for in
// that time, ends it at once.
std::atomic<std::int64_t> g_patience_ns{1'000'000'000};

// The kernel's SIGXFSZ for a write past ulimit -f comes as if this process
// had sent it (SI_USER, its own pid); the write then fails with EFBIG.
bool past_file_size_limit(int signal, const siginfo_t* info) {
  return signal == SIGXFSZ && info != nullptr && info->si_code == SI_USER && info->si_pid == ::getpid();
}

extern "C" void on_ending_signal(int signal, siginfo_t* info, void*) {
  if (past_file_size_limit(signal, info)) return;
  int none = 0;
  if (g_signal.compare_exchange_strong(none, signal)) g_first_ns.store(now_ns());
  if (g_deferring.load() > 0 && now_ns() - g_first_ns.load() < g_patience_ns.load()) return;
  end_by_signal(signal);
}

int claim(Kind kind, const std::string& path, pid_t pid, void (*hook)()) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kMaxCleanups; ++i) {
    int free = kFree;
    if (!g_slots[i].state.compare_exchange_strong(free, kFilling)) continue;
    Slot& slot = g_slots[i];
    slot.kind = kind;
    slot.pid = pid;
    slot.hook = hook;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.state.store(kLive);
    return i;
  }
  return -1;
}

}  // namespace

void install_signal_handlers() {
  if (g_installed.exchange(true)) return;
  struct sigaction act {};
  act.sa_sigaction = on_ending_signal;
  act.sa_mask = ending_set();  // one cleanup at a time
  act.sa_flags = SA_RESTART | SA_SIGINFO;
  sigemptyset(&g_caught);
  for_each_ending_signal([&act](int signal) {
    // Ignored by whoever started the program (nohup's SIGHUP, a parent that
    // wants EPIPE): it stays so. Not SIGINT and SIGQUIT, which a shell
    // ignores for every background job of a script: kill -INT ends such a
    // job as it ends any.
    struct sigaction before {};
    const bool always = signal == SIGINT || signal == SIGQUIT;
    if (::sigaction(signal, nullptr, &before) != 0 || (before.sa_handler == SIG_IGN && !always)) return;
    if (::sigaction(signal, &act, nullptr) == 0) sigaddset(&g_caught, signal);
  });
}

void set_signal_patience(std::chrono::nanoseconds patience) { g_patience_ns.store(patience.count()); }

int stop_requested() { return g_signal.load(std::memory_order_relaxed); }

StopBySignal::StopBySignal() {
  install_signal_handlers();
  g_deferring.fetch_add(1);
}

StopBySignal::~StopBySignal() { g_deferring.fetch_sub(1); }

HoldSignals::HoldSignals() {
  const sigset_t ending = ending_set();
  ::sigprocmask(SIG_BLOCK, &ending, &before_);
}

HoldSignals::~HoldSignals() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }

void end_by_signal(int signal) {
  const sigset_t ending = ending_set();
  ::sigprocmask(SIG_BLOCK, &ending, nullptr);
  clean_up();
  // No core file (SIGQUIT, SIGXCPU, SIGXFSZ would leave one), whatever the
  // limit and the kernel's core pattern.
  const struct rlimit no_core {0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  ::prctl(PR_SET_DUMPABLE, 0);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(signal, &dfl, nullptr);
  ::raise(signal);
  sigset_t just;
  sigemptyset(&just);
  sigaddset(&just, signal);
  ::sigprocmask(SIG_UNBLOCK, &just, nullptr);  // the default action takes place here
  ::_exit(128 + signal);
}

SignalCleanup SignalCleanup::remove_file(const std::string& path) { return SignalCleanup(claim(Kind::file, path, -1, nullptr)); }

SignalCleanup SignalCleanup::remove_folder(const std::string& path) {
  return SignalCleanup(claim(Kind::folder, path, -1, nullptr));
}

SignalCleanup SignalCleanup::stop_child(pid_t pid) { return SignalCleanup(claim(Kind::child, {}, pid, nullptr)); }

SignalCleanup SignalCleanup::call(void (*hook)()) { return SignalCleanup(claim(Kind::hook, {}, -1, hook)); }

SignalCleanup& SignalCleanup::operator=(SignalCleanup&& other) noexcept {
  if (this != &other) {
    release();
    slot_ = other.slot_;
    other.slot_ = -1;
  }
  return *this;
}

void SignalCleanup::release() {
  if (slot_ >= 0) g_slots[slot_].state.store(kFree);
  slot_ = -1;
}

pid_t spawn_child(const std::vector<std::string>& argv, int in, int out, std::string& error, int err) {
  if (argv.empty()) {
    error = "nothing to run";
    return -1;
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The child tells why exec failed through a pipe that exec closes.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return -1;
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    error = std::string("cannot start a process: ") + std::strerror(errno);
    ::close(report[0]);
    ::close(report[1]);
    return -1;
  }
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);  // the parent died before the line above
    // What this program handles goes back to the default; what it found ignored stays ignored.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for_each_ending_signal([&dfl](int signal) {
      if (sigismember(&g_caught, signal) == 1) ::sigaction(signal, &dfl, nullptr);
    });
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if ((in >= 0 && ::dup2(in, STDIN_FILENO) < 0) || (out >= 0 && ::dup2(out, STDOUT_FILENO) < 0) ||
        (err >= 0 && ::dup2(err, STDERR_FILENO) < 0)) {
      const int e = errno;
      (void)!::write(report[1], &e, sizeof e);
      ::_exit(127);
    }
    ::execvp(args[0], args.data());
    const int e = errno;
    (void)!::write(report[1], &e, sizeof e);
    ::_exit(127);
  }
  ::close(report[1]);
  int child_errno = 0;
  ssize_t n = 0;
  while ((n = ::read(report[0], &child_errno, sizeof child_errno)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (n > 0) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    error = argv[0] + ": cannot run: " + std::strerror(child_errno);
    return -1;
  }
  return pid;
}

}  // namespace intro::base
