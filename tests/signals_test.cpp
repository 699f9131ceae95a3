// The ending signals: what a signal takes with it, how a loop is told to
// stop, and children that end with their parent.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/signals.hpp"
#include "command.hpp"

namespace intro::testing {
namespace {

namespace fs = std::filesystem;

// The hook takes no argument, so the pipe's write end reaches it through this global, which the
// child sets before it registers the hook.
int g_hook_fd = -1;
// Uses the bare write call because a signal handler may make only async-signal-safe calls.
void hook_writes_a_byte() { (void)!::write(g_hook_fd, "h", 1); }

void touch(const fs::path& p) { std::ofstream(p) << "x"; }

// The child side of a test: reports `pid` to the parent and then waits for its signal.
[[noreturn]] void report_and_wait(int fd, pid_t pid) {
  (void)!::write(fd, &pid, sizeof pid);
  // pause returns after a handled signal, so the loop holds the process here until a signal ends
  // it.
  for (;;) ::pause();
}

pid_t read_pid(int fd) {
  pid_t pid = -1;
  // A child that exits before reporting leaves a short read or end of file, which becomes -1 and
  // fails the caller's assertion.
  return ::read(fd, &pid, sizeof pid) == sizeof pid ? pid : -1;
}

TEST(SignalsTest, AnEndingSignalRunsTheHooksStopsTheChildrenRemovesTheFilesAndEndsByItself) {
  for (const int signal : base::kEndingSignals) {
    ScratchDir dir;
    const fs::path temp = dir / ".out.Ab12", staging = dir / ".dump.Cd34", outside = dir / "keep";
    touch(temp);
    touch(outside);
    fs::create_directories(staging / "fonts");
    touch(staging / "intro.toml");
    touch(staging / "fonts" / "base.txt");
    // Removing the folder must delete this link itself and not follow it to the file outside.
    fs::create_symlink(outside, staging / "fonts" / "link");
    int ready[2], hook[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(hook), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit or a signal, never by returning into the test runner; an exit
    // code such as 3 then shows up in the status the parent prints.
    if (child == 0) {
      const struct rlimit cores {RLIM_INFINITY, RLIM_INFINITY};
      ::setrlimit(RLIMIT_CORE, &cores);  // may fail (a hard limit); SIGQUIT must leave none in any case
      base::install_signal_handlers();
      g_hook_fd = hook[1];
      std::string error;
      const pid_t sleeper = base::spawn_child({"sleep", "60"}, -1, -1, error);
      if (sleeper < 0) ::_exit(3);
      // These guards stay in scope because report_and_wait never returns. Their destructors cannot
      // run, so whatever gets cleaned up was done on the signal's path.
      const auto a = base::SignalCleanup::call(hook_writes_a_byte);
      const auto b = base::SignalCleanup::stop_child(sleeper);
      const auto c = base::SignalCleanup::remove_file(temp.string());
      const auto d = base::SignalCleanup::remove_folder(staging.string());
      auto released = base::SignalCleanup::remove_file(outside.string());
      released.release();
      // Reporting comes last: once the parent has the pid, it may send the signal, and everything
      // must be registered by then.
      report_and_wait(ready[1], sleeper);
    }
    ::close(ready[1]);
    ::close(hook[1]);
    const pid_t sleeper = read_pid(ready[0]);
    ::close(ready[0]);
    ASSERT_GT(sleeper, 0);
    ::kill(child, signal);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child has to die of the signal itself; a handler that cleaned up and then called exit
    // would fail here.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "signal " << signal << ", status " << status;
    EXPECT_FALSE(WCOREDUMP(status)) << "signal " << signal;
    char byte = 0;
    EXPECT_EQ(::read(hook[0], &byte, 1), 1) << "the hook ran, signal " << signal;
    ::close(hook[0]);
    EXPECT_TRUE(process_ended(sleeper)) << "signal " << signal;
    EXPECT_FALSE(fs::exists(temp)) << "signal " << signal;
    EXPECT_FALSE(fs::exists(staging)) << "signal " << signal;
    EXPECT_TRUE(fs::exists(outside)) << "a released file, and the target of a link inside the folder, stay";
    EXPECT_FALSE(fs::exists(dir / "core")) << "signal " << signal;
  }
}

TEST(SignalsTest, WhileStoppingInOrderSignalsAreOnlyNotedForASecondAndThenEndAtOnce) {
  ScratchDir dir;
  const fs::path temp = dir / ".out.Ab12";
  touch(temp);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    base::install_signal_handlers();
    const auto cleanup = base::SignalCleanup::remove_file(temp.string());
    // From here on a first signal is noted instead of ending the process.
    const base::StopBySignal in_order;
    if (base::stop_requested() != 0) ::_exit(3);
    std::raise(SIGTERM);
    std::raise(SIGHUP);  // the same signal sent to the process group
    // The first signal is the one kept: SIGHUP came later, yet SIGTERM is still reported, and the
    // file has not been removed.
    if (base::stop_requested() != SIGTERM || !fs::exists(temp)) ::_exit(4);
    // 1100 ms takes the next signal past the one second in which repeats are only noted.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    std::raise(SIGHUP);
    ::_exit(5);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << "status " << status;
  EXPECT_FALSE(fs::exists(temp));
}

TEST(SignalsTest, AChildEndsWithItsParentEvenWhenTheParentIsKilled) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t parent = ::fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) {
    std::string error;
    // SIGKILL cannot be caught, so no handler or guard in this parent can stop the sleeper. A
    // failed spawn sends -1, which the outer process rejects.
    report_and_wait(ready[1], base::spawn_child({"sleep", "60"}, -1, -1, error));
  }
  ::close(ready[1]);
  const pid_t sleeper = read_pid(ready[0]);
  ::close(ready[0]);
  ASSERT_GT(sleeper, 0);
  ::kill(parent, SIGKILL);
  ASSERT_EQ(::waitpid(parent, nullptr, 0), parent);
  EXPECT_TRUE(process_ended(sleeper));
}

TEST(SignalsTest, AProgramThatCannotRunIsToldWithItsName) {
  std::string error;
  // The failure to execute comes back from the call itself, with the program's name but not its
  // arguments in the message.
  EXPECT_EQ(base::spawn_child({"/nonexistent/player", "--block", "b"}, -1, -1, error), -1);
  EXPECT_EQ(error, "/nonexistent/player: cannot run: No such file or directory");
}

}  // namespace
}  // namespace intro::testing
