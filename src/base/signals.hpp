// The ending signals, handled in one place for every program: what a signal
// takes with it, and how a loop learns that it should stop.
//
// PLATFORM: POSIX signals; Linux for the children's parent-death signal.
// LIMITATIONS: a fixed number of registrations (kMaxCleanups); one beyond
//   that is not cleaned up by a signal (a program never holds that many).
//   SIGKILL cannot be caught: temporary files stay then, and children end by
//   their parent-death signal.
// DEPENDENCIES: POSIX only.
//
// main() calls install_signal_handlers() first. From then on every signal
// that ends a program by default and comes from outside (kEndingSignals and
// the real-time ones: Ctrl+C, kill, a hang-up, a timer's SIGALRM, SIGPIPE,
// ulimit -t's SIGXCPU, ...) ends the program at once, in the handler: the
// hooks run (the terminal is given back), the registered children get
// SIGTERM, the registered temporary files and folders are removed, and the
// program ends by the signal itself, so that the shell reports 128 + its
// number and a script stops. No core file is written (SIGQUIT, SIGXCPU,
// SIGXFSZ): nothing is left behind. A signal that was ignored when the
// program started (nohup's SIGHUP) stays ignored, but for SIGINT and
// SIGQUIT, which a script's background jobs find ignored.
//
// The SIGXFSZ the kernel sends for a write past ulimit -f does not end the
// program: the write fails with EFBIG and is reported as any failed write
// (output_file.hpp), the temporary file removed as after any failure. A
// SIGXFSZ sent with kill ends it as the others do.
//
// Code that ends in order instead (a player that closes its window, a
// recorder that stops its writer, watch that stops its show) holds a
// StopBySignal while it runs: a signal then only sets stop_requested(), the
// code looks at it in its loops, unwinds through its destructors and calls
// end_by_signal(). An ending signal that comes a second or more after the
// first (the program has not stopped in that time) ends it at once.
//
// Faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS) are not
// handled: they tell a bug, and what the debugger or the sanitizer reports
// of the process as it was is worth more than its temporary files.
#pragma once

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include <sys/types.h>

namespace intro::base {

// The signals that end a program here, besides SIGRTMIN to SIGRTMAX.
inline constexpr int kEndingSignals[] = {
    SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
inline constexpr int kMaxCleanups = 256;  // a dump of every field as raw bytes holds one a file

// Installs the handlers; later calls do nothing.
void install_signal_handlers();

// The ending signal that has come, or 0. One atomic load: cheap enough for
// any loop.
int stop_requested();

// How long after the first ending signal a later one only adds to it while
// a StopBySignal lives: 1 s unless set. For tests, which cannot wait a second.
void set_signal_patience(std::chrono::nanoseconds patience);

// While one lives, an ending signal sets stop_requested() and does not end
// the program (one a second later does). Nests.
class StopBySignal {
 public:
  StopBySignal();
  ~StopBySignal();
  StopBySignal(const StopBySignal&) = delete;
  StopBySignal& operator=(const StopBySignal&) = delete;
};

// While one lives, the ending signals wait (they are blocked) and take
// effect when it ends: for a few steps that must not be split, such as a
// rename and forgetting the name it took away.
class HoldSignals {
 public:
  HoldSignals();
  ~HoldSignals();
  HoldSignals(const HoldSignals&) = delete;
  HoldSignals& operator=(const HoldSignals&) = delete;

 private:
  sigset_t before_;
};

// Ends the program as `signal` would, after the cleanup a signal does.
[[noreturn]] void end_by_signal(int signal);

// One thing a signal takes with it, registered for as long as this lives.
class SignalCleanup {
 public:
  SignalCleanup() = default;
  // A file to unlink.
  static SignalCleanup remove_file(const std::string& path);
  // A folder to remove with everything in it (symlinks inside are removed,
  // never followed).
  static SignalCleanup remove_folder(const std::string& path);
  // A child process to send SIGTERM.
  static SignalCleanup stop_child(pid_t pid);
  // A function to call first; it must be async-signal-safe.
  static SignalCleanup call(void (*hook)());

  ~SignalCleanup() { release(); }
  SignalCleanup(SignalCleanup&& other) noexcept : slot_(other.slot_) { other.slot_ = -1; }
  SignalCleanup& operator=(SignalCleanup&& other) noexcept;
  SignalCleanup(const SignalCleanup&) = delete;
  SignalCleanup& operator=(const SignalCleanup&) = delete;

  // No longer cleaned up by a signal (the file was renamed into place, the child has ended).
  void release();

 private:
  explicit SignalCleanup(int slot) : slot_(slot) {}
  int slot_ = -1;
};

// Starts `argv` (argv[0] looked up on PATH when it has no slash) as a child
// that ends with SIGTERM when this program dies, by any signal, SIGKILL too.
// `in`, `out` and `err`, when not -1, become its standard input, output and
// error. The child's pid, or -1 with `error` set.
pid_t spawn_child(const std::vector<std::string>& argv, int in, int out, std::string& error, int err = -1);

}  // namespace intro::base
