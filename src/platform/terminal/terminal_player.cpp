// The terminal player: paces the simulated PC's snapshots and draws them as half-block cells.
#include "platform/terminal/terminal_player.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "base/cp437.hpp"
#include "platform/sim/headless.hpp"
#include "platform/sim/sim_pc.hpp"
#include "platform/terminal/half_blocks.hpp"
#include "platform/terminal/key_parser.hpp"
#include "platform/terminal/pacing.hpp"
#include "platform/terminal/terminal_session.hpp"

namespace intro::platform::terminal {
namespace {

namespace sim = platform::sim;
using Clock = Pacer::Clock;

constexpr int kExitInterrupted = 130;  // 128 + SIGINT, as shells report Ctrl+C
constexpr std::size_t kMaxPendingInput = 4096;

// Watches the simulated PC: called by the display at the start of every
// refresh while mode 13h is set, in the middle of the engine's run.
class TerminalShow final : public sim::SnapshotSink {
 public:
  TerminalShow(TerminalSession& session, sim::SimPc& pc, ColourMode mode)
      : session_(session), pc_(pc), mode_(mode), pacer_(Clock::now()) {}

  void on_snapshot(const sim::Snapshot& snapshot) override {
    try {
      last_refresh_ = snapshot.refresh;
      if (pacer_.in_time(snapshot.refresh, Clock::now())) {
        std::this_thread::sleep_until(pacer_.due(snapshot.refresh));
        draw(snapshot);
      }
      read_keys();
    } catch (const std::exception& e) {
      leave(1, e.what());
    }
  }

  // Keeps the last refresh drawn on screen for its whole period.
  void finish() const { std::this_thread::sleep_until(pacer_.due(std::uint64_t{last_refresh_} + 1)); }

 private:
  void draw(const sim::Snapshot& snapshot) {
    out_.clear();
    if (!sampler_ || session_.take_resize()) {
      int cols = 0;
      int rows = 0;
      session_.size(cols, rows);
      sampler_.emplace(fit_picture(cols, rows), mode_);
      shown_.clear();
      out_.append("\x1b[0m\x1b[2J");
    }
    sampler_->sample(snapshot.screen, snapshot.dac, next_);
    render_changes(shown_, next_, sampler_->fit(), mode_, out_);
    if (!out_.empty() && !session_.write_all(out_)) leave(1, "cannot write to the terminal");
    shown_.swap(next_);
  }

  void read_keys() {
    const std::size_t before = input_.size();
    session_.read_waiting(input_);
    // An escape sequence cut at the end is finished by the next read; if
    // none comes within a refresh, it was the Esc key.
    const bool more_may_follow = input_.size() != before && input_.size() < kMaxPendingInput;
    const KeyInput in = parse_keys(input_, more_may_follow);
    if (in.interrupt) leave(kExitInterrupted, nullptr);
    for (const std::uint16_t key : in.keys) pc_.press_key_now(key);
    input_.erase(0, in.consumed);
  }

  // Ends the program from inside the engine's run, which has no way out of
  // its own: the terminal is given back first.
  [[noreturn]] void leave(int code, const char* why) {
    session_.restore();
    if (why != nullptr) std::fprintf(stderr, "intro: %s\n", why);
    std::fflush(stdout);
    std::exit(code);
  }

  TerminalSession& session_;
  sim::SimPc& pc_;
  ColourMode mode_;
  Pacer pacer_;
  std::uint32_t last_refresh_ = 0;
  std::optional<Sampler> sampler_;
  std::vector<Cell> shown_;  // what the terminal shows now; empty after a clear
  std::vector<Cell> next_;
  std::string out_;
  std::string input_;
};

bool term_is_dumb() {
  const char* term = std::getenv("TERM");
  return term != nullptr && std::strcmp(term, "dumb") == 0;
}

}  // namespace

void add_terminal_options(CLI::App&, TerminalOptions&) {}

bool terminal_available() { return ::isatty(STDOUT_FILENO) == 1 && !term_is_dumb(); }

int play_in_terminal(std::span<const std::uint8_t, kBlockBytes> block, const TerminalOptions&) {
  if (::isatty(STDOUT_FILENO) != 1) {
    std::fprintf(stderr, "intro: cannot play in the terminal: stdout is not a terminal; use --headless --key-at N\n");
    return 1;
  }
  if (term_is_dumb()) {
    std::fprintf(stderr, "intro: this terminal (TERM=dumb) cannot show colours; use --headless --key-at N\n");
    return 1;
  }
  int in_fd = STDIN_FILENO;
  int own_fd = -1;
  if (::isatty(in_fd) != 1) {
    own_fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (own_fd < 0) {
      std::fprintf(stderr,
                   "intro: no keyboard to end the show: stdin is not a terminal and /dev/tty cannot be opened\n");
      return 1;
    }
    in_fd = own_fd;
  }
  int code = 1;
  try {
    std::string error;
    const std::unique_ptr<TerminalSession> session = TerminalSession::open(in_fd, STDOUT_FILENO, error);
    if (!session) {
      std::fprintf(stderr, "intro: %s\n", error.c_str());
    } else {
      sim::SimPc pc;
      TerminalShow show(*session, pc, colour_mode_from_env(std::getenv("COLORTERM")));
      pc.add_sink(&show);
      const sim::HeadlessResult result = sim::run_headless(block, pc);
      show.finish();
      session->restore();
      const std::string text = base::console_text_to_utf8(result.console);
      std::fwrite(text.data(), 1, text.size(), stdout);
      std::fflush(stdout);
      code = result.exit_code;
    }
  } catch (const std::exception& e) {
    // The session, if any, has given the terminal back on the way here.
    std::fprintf(stderr, "intro: %s\n", e.what());
    code = 1;
  }
  if (own_fd >= 0) ::close(own_fd);
  return code;
}

}  // namespace intro::platform::terminal
