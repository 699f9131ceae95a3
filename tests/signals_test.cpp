// The ending signals: what a signal takes with it, how a loop is told to
// stop, and children that end with their parent.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/signals.hpp"
#include "command.hpp"

namespace intro::testing {
namespace {

namespace fs = std::filesystem;

// A global because the hook is a plain function with nothing captured. It is set after the fork,
// so only the child's copy changes and the parent's stays -1.
int g_hook_fd = -1;
// The `!` uses the result, which a bare cast to void would not do for GCC's unused-result warning.
// write() is one of the calls allowed inside a signal handler.
void hook_writes_a_byte() { (void)!::write(g_hook_fd, "h", 1); }

void touch(const fs::path& p) { std::ofstream(p) << "x"; }

// The child side of a test: reports `pid` to the parent and then waits for its signal.
[[noreturn]] void report_and_wait(int fd, pid_t pid) {
  (void)!::write(fd, &pid, sizeof pid);
  // pause() returns once a handler has returned, so without the loop a signal that does not end
  // the child would let this function return.
  for (;;) ::pause();
}

// Gives -1 on an error, an end of file or a short read. The callers close their own write end
// first, so a child that dies before reporting gives an end of file instead of blocking the test.
pid_t read_pid(int fd) {
  pid_t pid = -1;
  return ::read(fd, &pid, sizeof pid) == sizeof pid ? pid : -1;
}

// Every signal that ends a program by default, real-time ones too.
std::vector<int> every_ending_signal() {
  std::vector<int> all(std::begin(base::kEndingSignals), std::end(base::kEndingSignals));
  // glibc works out the real-time limits at run time. The two ends stand for the range between
  // them.
  all.push_back(SIGRTMIN);
  all.push_back(SIGRTMAX);
  return all;
}

TEST(SignalsTest, AnEndingSignalRunsTheHooksStopsTheChildrenRemovesTheFilesAndEndsByItself) {
  // The ones from outside that the table must hold, whatever else it holds.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ, SIGXCPU, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE,
                           SIGVTALRM, SIGPROF}) {
    EXPECT_NE(std::find(std::begin(base::kEndingSignals), std::end(base::kEndingSignals), signal),
              std::end(base::kEndingSignals))
        << strsignal(signal);
  }
  for (const int signal : every_ending_signal()) {
    // A fresh folder for each signal, so nothing left from one round can decide the checks of the
    // next.
    ScratchDir dir;
    const fs::path temp = dir / ".out.Ab12", staging = dir / ".dump.Cd34", outside = dir / "keep";
    touch(temp);
    touch(outside);
    fs::create_directories(staging / "fonts");
    touch(staging / "intro.toml");
    touch(staging / "fonts" / "base.txt");
    // Removing the folder must unlink this entry and not follow it: `outside` is checked at the
    // end and has to survive.
    fs::create_symlink(outside, staging / "fonts" / "link");
    // `ready` carries the sleeper's pid to the parent, `hook` the byte that shows the hook ran.
    int ready[2], hook[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(hook), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A soft core limit of 0 would suppress the dump by itself, and the core checks below would
      // then pass whatever the handler does.
      const struct rlimit cores {RLIM_INFINITY, RLIM_INFINITY};
      ::setrlimit(RLIMIT_CORE, &cores);  // may fail (a hard limit); SIGQUIT must leave none in any case
      base::install_signal_handlers();
      g_hook_fd = hook[1];
      std::string error;
      const pid_t sleeper = base::spawn_child({"sleep", "60"}, -1, -1, error);
      if (sleeper < 0) ::_exit(3);
      // The registrations are kept in named objects that are still alive when the signal comes,
      // because report_and_wait does not return.
      const auto a = base::SignalCleanup::call(hook_writes_a_byte);
      const auto b = base::SignalCleanup::stop_child(sleeper);
      const auto c = base::SignalCleanup::remove_file(temp.string());
      const auto d = base::SignalCleanup::remove_folder(staging.string());
      auto released = base::SignalCleanup::remove_file(outside.string());
      released.release();
      // The pid also tells the parent to go ahead: it is sent only after all registrations are
      // made, so the signal cannot arrive before them.
      report_and_wait(ready[1], sleeper);
    }
    ::close(ready[1]);
    ::close(hook[1]);
    const pid_t sleeper = read_pid(ready[0]);
    ::close(ready[0]);
    // A failed spawn or a child that died early shows up here as -1, before that value is used as
    // a pid.
    ASSERT_GT(sleeper, 0);
    ::kill(child, signal);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child has to die of the signal itself, so that whoever waits for it sees the real cause.
    // An ordinary exit with some code fails here.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "signal " << signal << ", status " << status;
    EXPECT_FALSE(WCOREDUMP(status)) << "signal " << signal;
    char byte = 0;
    EXPECT_EQ(::read(hook[0], &byte, 1), 1) << "the hook ran, signal " << signal;
    ::close(hook[0]);
    // The sleeper is a grandchild, which waitpid cannot collect from here, so its end is looked up
    // by pid.
    EXPECT_TRUE(process_ended(sleeper)) << "signal " << signal;
    EXPECT_FALSE(fs::exists(temp)) << "signal " << signal;
    EXPECT_FALSE(fs::exists(staging)) << "signal " << signal;
    EXPECT_TRUE(fs::exists(outside)) << "a released file, and the target of a link inside the folder, stay";
    EXPECT_FALSE(fs::exists(dir / "core")) << "signal " << signal;
  }
}

// The wait status of a child that runs `body` and then ends with 5.
template <typename Body>
int in_child(Body body) {
  // Code 5 means that `body` returned, so no signal ended the child; the bodies use 3 and 4 for a
  // step that failed inside. On Linux exit code 5 gives status 0x0500, for which ended_by is
  // false. _exit skips the exit handlers and stdio buffers copied from the test process.
  const pid_t child = ::fork();
  if (child == 0) {
    body();
    ::_exit(5);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return status;
}

bool ended_by(int status, int signal) { return WIFSIGNALED(status) && WTERMSIG(status) == signal; }

TEST(SignalsTest, WhileStoppingInOrderSignalsAreOnlyNotedUntilThePatienceRunsOutAndThenEndAtOnce) {
  ScratchDir dir;
  const fs::path temp = dir / ".out.Ab12";
  touch(temp);
  const int status = in_child([&] {
    base::install_signal_handlers();
    const auto cleanup = base::SignalCleanup::remove_file(temp.string());
    const base::StopBySignal in_order;
    // An hour cannot run out during the test, however slow the machine is.
    base::set_signal_patience(std::chrono::hours(1));
    if (base::stop_requested() != 0) ::_exit(3);
    std::raise(SIGTERM);
    std::raise(SIGHUP);  // the same signal sent to the process group
    // raise() returns only after the handler has run, so the result can be checked at once. The
    // first signal stays the noted one: SIGHUP does not replace SIGTERM.
    if (base::stop_requested() != SIGTERM || !fs::exists(temp)) ::_exit(4);
    base::set_signal_patience(std::chrono::nanoseconds(0));  // as when the second (by default) has passed
    std::raise(SIGHUP);
  });
  // The signal that ends the program is the last one raised, not the SIGTERM noted earlier.
  EXPECT_TRUE(ended_by(status, SIGHUP)) << "status " << status;
  EXPECT_FALSE(fs::exists(temp));
}

TEST(SignalsTest, OnceTheStopInOrderHasEndedASignalEndsTheProgramAtOnce) {
  ScratchDir dir;
  const fs::path temp = dir / ".out.Ab12";
  touch(temp);
  const int status = in_child([&] {
    base::install_signal_handlers();
    const auto cleanup = base::SignalCleanup::remove_file(temp.string());
    { const base::StopBySignal in_order; }
    // The StopBySignal object is already gone. If it still counted, the signal would only be
    // noted, the body would return and the status would be exit code 5.
    std::raise(SIGTERM);
  });
  EXPECT_TRUE(ended_by(status, SIGTERM)) << "status " << status;
  EXPECT_FALSE(fs::exists(temp));
}

// The files left on disk show which registrations held when the signal came: replacing one gives
// up its file without deleting it, and moving one carries its file along.
TEST(SignalsTest, ARegistrationMovedOverAnotherReleasesTheOneItReplaces) {
  ScratchDir dir;
  const fs::path first = dir / ".first.Ab12", second = dir / ".second.Cd34", third = dir / ".third.Ef56";
  for (const fs::path& p : {first, second, third}) touch(p);
  const int status = in_child([&] {
    base::install_signal_handlers();
    auto cleanup = base::SignalCleanup::remove_file(first.string());
    cleanup = base::SignalCleanup::remove_file(second.string());  // the first one is no longer this one's
    auto other = base::SignalCleanup::remove_file(third.string());
    base::SignalCleanup moved(std::move(other));
    std::raise(SIGTERM);
  });
  EXPECT_TRUE(ended_by(status, SIGTERM)) << "status " << status;
  EXPECT_TRUE(fs::exists(first)) << "released when its registration was replaced";
  EXPECT_FALSE(fs::exists(second));
  EXPECT_FALSE(fs::exists(third)) << "a moved registration still holds";
}

// A folder to remove whose name, by the time the signal comes, leads
// through a link to a folder that is not the program's.
TEST(SignalsTest, AFolderSwappedForALinkIsRemovedAsALinkAndWhatItLeadsToStays) {
  ScratchDir dir;
  const fs::path staging = dir / ".dump.Cd34", outside = dir / "outside";
  fs::create_directories(staging / "fonts");
  // The same names as in the staging folder, so a removal that went through the link by path would
  // find something to delete here.
  fs::create_directories(outside / "fonts");
  touch(outside / "intro.toml");
  touch(outside / "fonts" / "base.txt");
  const int status = in_child([&] {
    base::install_signal_handlers();
    const auto cleanup = base::SignalCleanup::remove_folder(staging.string());
    // Done after the registration, which was given the path: the real folder moves away and the
    // link takes over its name.
    fs::rename(staging, dir / "moved");
    fs::create_directory_symlink(outside, staging);
    std::raise(SIGTERM);
  });
  EXPECT_TRUE(ended_by(status, SIGTERM)) << "status " << status;
  // symlink_status looks at the link itself, where a plain exists() would follow it to `outside`.
  EXPECT_FALSE(fs::exists(fs::symlink_status(staging))) << "the link is removed";
  EXPECT_TRUE(fs::exists(outside / "intro.toml"));
  EXPECT_TRUE(fs::exists(outside / "fonts" / "base.txt"));
}

// nohup's SIGHUP: the program and the programs it starts leave it ignored,
// and the other signals still clean up. SIGINT, which a script's background
// job finds ignored, still ends it.
TEST(SignalsTest, AHangUpIgnoredWhenTheProgramStartsStaysIgnoredForItAndItsChildren) {
  ScratchDir dir;
  const fs::path temp = dir / ".out.Ab12";
  touch(temp);
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const int status = in_child([&] {
    ::signal(SIGHUP, SIG_IGN);
    ::signal(SIGINT, SIG_IGN);
    // Must come after the two SIG_IGN calls, since it has to find these signals already ignored.
    base::install_signal_handlers();
    const auto cleanup = base::SignalCleanup::remove_file(temp.string());
    std::raise(SIGHUP);
    if (!fs::exists(temp)) ::_exit(3);
    std::string error;
    // An ignored signal stays ignored across exec. If SIGHUP had its default action in the shell,
    // the kill would end it before the echo and the pipe would stay empty.
    const pid_t sh = base::spawn_child({"sh", "-c", "kill -HUP $$ && echo still here"}, -1, out[1], error);
    // Waiting for the shell puts its output into the pipe before SIGINT ends this child.
    if (sh < 0 || ::waitpid(sh, nullptr, 0) != sh) ::_exit(4);
    std::raise(SIGINT);
  });
  ::close(out[1]);
  char text[64] = {};
  // One read is enough, as the writer has finished and its 11 bytes fit in the buffer.
  const ssize_t n = ::read(out[0], text, sizeof text - 1);
  ::close(out[0]);
  EXPECT_TRUE(ended_by(status, SIGINT)) << "status " << status;
  EXPECT_EQ(std::string(text, n > 0 ? static_cast<std::size_t>(n) : 0), "still here\n");
  EXPECT_FALSE(fs::exists(temp));
}

TEST(SignalsTest, AChildEndsWithItsParentEvenWhenTheParentIsKilled) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t parent = ::fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) {
    std::string error;
    // SIGKILL cannot be caught, so no cleanup in the parent can stop the sleeper; no handlers are
    // installed here either. A failed spawn is reported as -1.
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
  // The failure to run comes back from the call itself, with the system's text for ENOENT after
  // the program's name, and not as a child that exits later.
  EXPECT_EQ(base::spawn_child({"/nonexistent/player", "--block", "b"}, -1, -1, error), -1);
  EXPECT_EQ(error, "/nonexistent/player: cannot run: No such file or directory");
}

}  // namespace
}  // namespace intro::testing
