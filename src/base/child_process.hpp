// Other programs run by this one: a child of spawn_child (signals.hpp)
// waited for with a bound and ended in order, and what a program that feeds
// one needs (a pipe to its standard input, a file for what it says, the
// program found as the shell finds it, this program's own file).
//
// PLATFORM: POSIX (child_process.cpp) and Windows (child_process_windows.cpp).
// LIMITATIONS: a child is waited for by polling its state every few
//   milliseconds on POSIX, and through its process handle on Windows. On
//   Windows a child is asked to end by closing its windows (as their close
//   box does): a console program without one is ended at once after the
//   grace.
// DEPENDENCIES: POSIX, or Windows' kernel32 and user32.
//
// Callers (introkit watch and studio, the video writer) start a child with
// spawn_child, which ties it to this program's life (its parent-death
// signal; on Windows a job object that ends it with this program), and
// end or wait for it here; a child is waited for once.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include <sys/types.h>

namespace intro::base {

// How a child ended.
struct ChildEnd {
  int code = 0;    // its exit code, when it exited
  int signal = 0;  // the signal that ended it (POSIX only), or 0

  bool ok() const { return code == 0 && signal == 0; }
  // The code a shell shows for it: the exit code, or 128 + the signal.
  int shell_code() const { return signal != 0 ? 128 + signal : code; }
  // "exit code 3", "killed by Terminated", for a message.
  std::string text() const;
};

// Waits for `pid` to end, for up to `bound` (nullopt: as long as it takes);
// how it ended, or nullopt while it still runs.
std::optional<ChildEnd> wait_child(pid_t pid, std::optional<std::chrono::milliseconds> bound = std::nullopt);

// Ends `pid` in order: asks it to end (SIGTERM; on Windows its windows get
// WM_CLOSE), gives it `grace` to do so, then ends it at once (SIGKILL;
// TerminateProcess) and waits for it.
ChildEnd stop_child(pid_t pid, std::chrono::milliseconds grace);

// A pipe whose ends a child gets only when spawn_child is given one:
// ends[0] to read, ends[1] to write. False with `error` set.
bool make_pipe(int ends[2], std::string& error);

// A file without a name, for what a child writes (its standard error, given
// to spawn_child as `err`), read back once the child is done; gone with this
// object, or with the program however it ends.
class ScratchFile {
 public:
  ScratchFile();
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // Its descriptor, -1 when none could be made.
  int fd() const { return fd_; }
  // Its last `most` bytes (all when fewer).
  std::string tail(std::size_t most) const;

 private:
  int fd_ = -1;
};

// The program `name` as the shell finds it on PATH (on Windows NAME.exe, in
// this program's folder first, as CreateProcess finds it); a name with a
// folder in it is taken as it is, when it is a program. Or nullopt.
std::optional<std::filesystem::path> find_program(const std::string& name);

// What a message says of a program find_program did not find, and how to
// get it: "the NAME program, which is not on PATH; install it (Debian,
// Ubuntu: sudo apt-get install PACKAGE)"; on Windows "NAME.exe, which is
// neither beside THIS.exe nor on PATH; put a Windows build of it there".
std::string program_missing(const std::string& name, const std::string& package);

// This program's own file, or nullopt where the system does not say.
std::optional<std::filesystem::path> this_program();

}  // namespace intro::base
