// The terminal player on a terminal that reads slowly or not at all, in a
// pseudo-terminal of our own: it neither spins nor builds a backlog, and a
// key still ends the show at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "command.hpp"

namespace intro::platform::terminal {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The built-in intro in the terminal player, on the slave side of a pty of
// 120 x 40 cells.
class PtyPlayer {
 public:
  explicit PtyPlayer(bool nonblocking) {
    winsize size{40, 120, 0, 0};
    child_.pid = ::forkpty(&master_, nullptr, nullptr, &size);
    if (child_.pid == 0) {
      ::setenv("TERM", "xterm-256color", 1);
      ::setenv("COLORTERM", "truecolor", 1);
      // The description the shell shares with the player, set not to block.
      if (nonblocking) ::fcntl(STDOUT_FILENO, F_SETFL, ::fcntl(STDOUT_FILENO, F_GETFL) | O_NONBLOCK);
      ::execl(INTRO_PLAYER, INTRO_PLAYER, "--terminal", static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~PtyPlayer() {
    child_.kill_if_running();
    if (master_ >= 0) ::close(master_);
  }
  PtyPlayer(const PtyPlayer&) = delete;
  PtyPlayer& operator=(const PtyPlayer&) = delete;

  bool started() const { return child_.pid > 0; }

  // Reads what the player wrote, at most `bytes`, waiting up to `wait`.
  std::string read(std::size_t bytes, std::chrono::milliseconds wait) {
    std::string out;
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return out;
    out.resize(bytes);
    const ssize_t n = ::read(master_, out.data(), bytes);
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
  }

  void press(char key) { (void)!::write(master_, &key, 1); }

  // Seconds of CPU the player has used.
  double cpu_seconds() const {
    std::ifstream stat("/proc/" + std::to_string(child_.pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14 || i == 15) ticks += std::stol(field);  // utime, stime
    }
    return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }

  // The exit status once the player has ended within `limit`.
  std::optional<int> wait_for(std::chrono::milliseconds limit) {
    child_.wait_for(limit);
    return child_.status;
  }

 private:
  testing::Child child_;
  int master_ = -1;
};

TEST(SlowTerminalTest, ATerminalThatStopsReadingCostsNoTimeAndAKeyStillEndsTheShow) {
  PtyPlayer player(true);
  ASSERT_TRUE(player.started());
  for (const auto until = Clock::now() + 1s; Clock::now() < until;) player.read(65536, 50ms);
  // Nobody reads from here on: the terminal's buffer fills and stays full.
  std::this_thread::sleep_for(500ms);
  const double before = player.cpu_seconds();
  std::this_thread::sleep_for(2s);
  EXPECT_LT(player.cpu_seconds() - before, 0.5) << "the player spins on a full terminal";
  player.press('x');
  const std::optional<int> status = player.wait_for(3s);
  ASSERT_TRUE(status) << "a key did not end the show";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

TEST(SlowTerminalTest, OnATerminalOfTenKilobytesASecondAKeyEndsTheShowWithoutABacklog) {
  PtyPlayer player(false);
  ASSERT_TRUE(player.started());
  std::atomic<bool> reading{true};
  std::thread reader([&] {
    while (reading) {  // 1,000 bytes every 100 ms
      player.read(1000, 100ms);
      std::this_thread::sleep_for(100ms);
    }
  });
  std::this_thread::sleep_for(3s);
  player.press('x');
  const auto pressed = Clock::now();
  const std::optional<int> status = player.wait_for(10s);
  const auto took = Clock::now() - pressed;
  reading = false;
  reader.join();
  ASSERT_TRUE(status) << "the show went on for 10 s after the key";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  // The exit transition takes 0.9 s; what the terminal had not shown by then is dropped.
  EXPECT_LT(took, 3s);
}

}  // namespace
}  // namespace intro::platform::terminal
