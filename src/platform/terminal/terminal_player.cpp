// The terminal player: paces the simulated PC's snapshots and draws them as half-block cells.
#include "platform/terminal/terminal_player.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "base/cp437.hpp"
#include "platform/realtime/steady_clock_sink.hpp"
#include "platform/sim/headless.hpp"
#include "platform/sound/sound_device.hpp"
#include "platform/sim/sim_pc.hpp"
#include "platform/terminal/half_blocks.hpp"
#include "platform/terminal/key_parser.hpp"
#include "platform/terminal/terminal_session.hpp"

namespace intro::platform::terminal {
namespace {

namespace sim = platform::sim;
using realtime::Stop;

constexpr int kExitInterrupted = 130;  // 128 + SIGINT, as shells report Ctrl+C
constexpr std::size_t kMaxPendingInput = 4096;

// Watches the simulated PC: called by the display at the start of every
// refresh while mode 13h is set, in the middle of the engine's run. The
// paced sink holds, skips and stops; this draws and reads the keys.
class TerminalShow final : public realtime::SteadyClockSink {
 public:
  TerminalShow(TerminalSession& session, sim::SimPc& pc, ColourMode mode)
      : SteadyClockSink(pc), session_(session), mode_(mode) {}

 private:
  // A refresh goes to the terminal only once the one before has been taken
  // whole: a terminal that cannot follow shows fewer refreshes, never late
  // ones, and has no backlog to work off when the show ends.
  void present(const sim::Snapshot& snapshot) override {
    if (!send_pending()) return;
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
    pending_.swap(out_);
    sent_ = 0;
    shown_.swap(next_);  // what the terminal shows once the refresh is sent
    send_pending();
  }

  // Sends what the terminal takes now of the refresh being written; true
  // once the whole of it is sent.
  bool send_pending() {
    if (sent_ == pending_.size()) return true;
    const std::ptrdiff_t n = session_.write_some(std::string_view(pending_).substr(sent_));
    if (n < 0) throw std::runtime_error("cannot write to the terminal");
    sent_ += static_cast<std::size_t>(n);
    return sent_ == pending_.size();
  }

  Stop poll(std::vector<std::uint16_t>& keys) override {
    send_pending();
    const std::size_t before = input_.size();
    session_.read_waiting(input_);
    // An escape sequence cut at the end is finished by the next read; if
    // none comes within a refresh, it was the Esc key.
    const bool more_may_follow = input_.size() != before && input_.size() < kMaxPendingInput;
    const KeyInput in = parse_keys(input_, more_may_follow);
    input_.erase(0, in.consumed);
    if (in.interrupt) return Stop::interrupted;
    // Stops as kill -TSTP does: the terminal given back first, taken again
    // and redrawn on SIGCONT (terminal_session.hpp); the show goes on after.
    if (in.suspend) ::raise(SIGTSTP);
    keys.insert(keys.end(), in.keys.begin(), in.keys.end());
    return Stop::none;
  }

  TerminalSession& session_;
  ColourMode mode_;
  std::optional<Sampler> sampler_;
  std::vector<Cell> shown_;  // what the terminal shows now; empty after a clear
  std::vector<Cell> next_;
  std::string out_;
  std::string pending_;    // the refresh being sent
  std::size_t sent_ = 0;   // how much of it the terminal has taken
  std::string input_;
};

bool term_is_dumb() {
  const char* term = std::getenv("TERM");
  return term != nullptr && std::strcmp(term, "dumb") == 0;
}

}  // namespace

bool terminal_available() { return ::isatty(STDOUT_FILENO) == 1 && !term_is_dumb(); }

int play_in_terminal(std::span<const std::uint8_t, kBlockBytes> block, std::uint32_t from, const audio::Music* music) {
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
    // Before the terminal is taken: a device that cannot be had is said on a line of its own.
    const std::uint32_t exit = exit_refreshes(ConstIntroData(block));
    sound::SoundDevice sound(music, from, exit);
    std::string error;
    const std::unique_ptr<TerminalSession> session = TerminalSession::open(in_fd, STDOUT_FILENO, error);
    if (!session) {
      std::fprintf(stderr, "intro: %s\n", error.c_str());
    } else {
      sim::SimPc pc;
      TerminalShow show(*session, pc, colour_mode_from_env(std::getenv("COLORTERM")));
      show.start_at(from);
      show.follow(sound, exit);
      pc.add_sink(&show);
      const sim::HeadlessResult result = sim::run_headless(block, pc);
      show.hold_last_refresh();
      if (show.stop() == Stop::none) sound.play_out();
      session->restore();
      if (show.stop() == Stop::interrupted) {
        code = kExitInterrupted;
      } else if (show.stop() == Stop::failed) {
        std::fprintf(stderr, "intro: %s\n", show.failure().c_str());
        code = 1;
      } else {
        if (const std::string note = show.key_note(); !note.empty()) std::fprintf(stderr, "intro: %s\n", note.c_str());
        const std::string text = base::console_text_to_utf8(result.console);
        std::fwrite(text.data(), 1, text.size(), stdout);
        code = result.exit_code;
      }
      std::fflush(stdout);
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
