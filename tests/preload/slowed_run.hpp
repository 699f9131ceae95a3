// A program run with some of its calls made to wait (slow_call.hpp), for the
// tests that act while a write is in progress: the test waits for a call to
// begin, does what it tests (sends a signal, swaps a file), then lets the
// call go on. Every wait is for an event: a byte from the program, or its end.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "command.hpp"

namespace intro::testing {

class SlowedRun {
 public:
  enum class Call { fsync, rename };

  // Starts `command` under /bin/sh with its `calls` made to wait, every
  // signal at its default and none blocked, as a shell starts a program;
  // what it prints goes to a file in `scratch`.
  SlowedRun(const std::string& command, const std::filesystem::path& scratch, std::initializer_list<Call> calls)
      : output_(scratch / "slowed-output") {
    const std::filesystem::path mark = scratch / "slowed-calls", gate = scratch / "slowed-gate";
    std::filesystem::remove(mark);
    std::filesystem::remove(gate);
    if (::mkfifo(mark.c_str(), 0600) != 0 || ::mkfifo(gate.c_str(), 0600) != 0) return;
    // Read and write ends both here: the program's opens never wait, and neither FIFO ends while it runs.
    mark_fd_ = ::open(mark.c_str(), O_RDWR | O_CLOEXEC);
    gate_fd_ = ::open(gate.c_str(), O_RDWR | O_CLOEXEC);
    std::string preload;
    for (const Call c : calls) preload += (preload.empty() ? "" : ":") + std::string(c == Call::fsync ? INTRO_SLOW_FSYNC : INTRO_SLOW_RENAME);
    pid_ = ::fork();
    if (pid_ != 0) {
      pidfd_ = pid_ > 0 ? static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)) : -1;
      return;
    }
    ::setenv("LD_PRELOAD", preload.c_str(), 1);
    for (const char* prefix : {"SLOW_FSYNC", "SLOW_RENAME"}) {
      ::setenv((std::string(prefix) + "_MARK").c_str(), mark.c_str(), 1);
      ::setenv((std::string(prefix) + "_GATE").c_str(), gate.c_str(), 1);
    }
    ::setenv("ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0", 1);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s) ::sigaction(s, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const int out = ::open(output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    ::execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ~SlowedRun() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (const int fd : {mark_fd_, gate_fd_, pidfd_}) {
      if (fd >= 0) ::close(fd);
    }
  }
  SlowedRun(const SlowedRun&) = delete;
  SlowedRun& operator=(const SlowedRun&) = delete;

  // Waits for the next slowed call to begin: false when the program ended
  // first, or did neither in two minutes (a hang fails, not blocks).
  bool next_call() {
    if (mark_fd_ < 0 || pidfd_ < 0) return false;
    struct pollfd fds[2] = {{mark_fd_, POLLIN, 0}, {pidfd_, POLLIN, 0}};
    if (::poll(fds, 2, 120'000) <= 0) {
      hung_ = true;
      return false;
    }
    char byte = 0;
    if ((fds[0].revents & POLLIN) != 0 && ::read(mark_fd_, &byte, 1) == 1) {
      ++calls_;
      return true;
    }
    return false;
  }
  // Lets the call that waits go on.
  void release() { (void)!::write(gate_fd_, "g", 1); }
  void send(int signal) { ::kill(pid_, signal); }

  // Lets every later call go on and waits for the program's end: its wait status.
  int finish() {
    while (next_call()) release();
    if (hung_) ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ended_ = true;
    return status;
  }
  int calls() const { return calls_; }
  bool hung() const { return hung_; }
  std::string output() const { return read_file(output_); }

 private:
  std::filesystem::path output_;
  pid_t pid_ = -1;
  int mark_fd_ = -1, gate_fd_ = -1, pidfd_ = -1;
  int calls_ = 0;
  bool ended_ = false, hung_ = false;
};

}  // namespace intro::testing
