// The one sink that every real-time player puts on the simulated PC.
//
// PLATFORM: any real-time host: the window, the terminal, the browser.
// LIMITATIONS: runs inside the engine's waits, on the engine's thread; a
//   host's present or input call that blocks holds the whole show.
// DEPENDENCIES: the simulated PC and the pacer.
//
// For every snapshot the display takes, in order: a snapshot still current on
// the wall clock is held until it is due and then presented, a late one is
// skipped; then the host's input is read, its keystrokes are typed into the
// PC's keyboard buffer and its stop request is looked at. Every way the show
// ends goes through the timeline: a key lets the engine run its exit
// transition; a stop (a closed window, Ctrl+C, a host that failed) types a
// key and presents nothing more, so the engine runs its exit at full speed to
// its end and run_intro returns to the host as on any other end. An
// exception from a hook never crosses the engine: it becomes Stop::failed,
// with its message kept for the host to print.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/realtime/pacer.hpp"
#include "platform/sim/exit_watch.hpp"
#include "platform/sim/sim_pc.hpp"

namespace intro::platform::realtime {

// Why the show stopped before its end, if it did.
enum class Stop : std::uint8_t { none, closed, interrupted, failed };

// What follows the picture's schedule in real time: the music of the window
// and the terminal. The paced sink tells it, on the engine's thread, when
// each refresh of the show is due, when the exit transition starts and for
// how long (the sim's exit watch), and when the show stops early.
class Follower {
 public:
  virtual ~Follower() = default;
  // Refresh `refresh` of the show is due at `due`: every refresh shown from
  // the first on, presented or skipped.
  virtual void due(std::uint64_t refresh, Nanos due) = 0;
  // Once, at the first snapshot after the engine read the key.
  virtual void exit_starts(const sim::ExitStart& exit) = 0;
  // The show stopped before its end (a closed window, Ctrl+C): silence now.
  virtual void stop() = 0;
};

class PacedSink : public sim::SnapshotSink {
 public:
  explicit PacedSink(sim::SimPc& pc) : pc_(pc) {}

  void on_snapshot(const sim::Snapshot& snapshot) final;

  Stop stop() const { return stop_; }
  // What went wrong when stop() is Stop::failed.
  const std::string& failure() const { return failure_; }
  std::uint64_t presented() const { return presented_; }
  std::uint64_t skipped() const { return skipped_; }

  // After a show that ran to its end: keeps the last refresh on screen for
  // its whole period before the host takes the screen away.
  void hold_last_refresh();

  // After a show that a key ended: the line that says at which refresh the
  // key came, so that --key-at can show (or record) the same show again;
  // empty when the show stopped otherwise.
  std::string key_note() const;

  // Shows the run from refresh `refresh` on: the refreshes before it go by
  // unseen, unpaced and without input (the engine runs them at full speed,
  // as headless), and the pacing starts at the first refresh shown.
  void start_at(std::uint32_t refresh) { start_at_ = refresh; }

  // `follower` follows this show; `exit_refreshes` is the block's
  // intro::exit_refreshes, taken before the run.
  void follow(Follower& follower, std::uint32_t exit_refreshes) {
    follower_ = &follower;
    exit_.emplace(pc_, exit_refreshes);
  }

 protected:
  // The host's clock and sleep. A browser host suspends the run here.
  virtual Nanos now() = 0;
  virtual void sleep_until(Nanos when) = 0;
  // Shows the snapshot; called at most once per refresh, never late.
  virtual void present(const sim::Snapshot& snapshot) = 0;
  // Reads waiting input: appends BIOS keystrokes to `keys`, returns a stop
  // request (Stop::none to go on).
  virtual Stop poll(std::vector<std::uint16_t>& keys) = 0;
  // Called once when the show stops early, before the engine runs its exit
  // (after the follower has been told).
  virtual void on_stop(Stop) {}

  // A stop the host asks for outside poll (from a hook, for instance).
  void request_stop(Stop why);

  // For hosts that were away (a hidden tab, SIGCONT): go on from `refresh`
  // now, not from where the clock says.
  void rebase(std::uint64_t refresh) {
    if (pacer_) pacer_->rebase(refresh, now());
  }

  sim::SimPc& pc() { return pc_; }

 private:
  sim::SimPc& pc_;
  // Started at the first snapshot, so the time spent opening a window or a
  // terminal does not make the first refreshes late.
  std::optional<Pacer> pacer_;
  std::uint64_t last_refresh_ = 0;
  std::uint32_t start_at_ = 0;
  Stop stop_ = Stop::none;
  std::string failure_;
  std::uint64_t presented_ = 0;
  std::uint64_t skipped_ = 0;
  std::vector<std::uint16_t> keys_;
  Follower* follower_ = nullptr;
  std::optional<sim::ExitWatch> exit_;
};

}  // namespace intro::platform::realtime
