// The paced sink: hold, present or skip each snapshot, type the host's keys, stop through the timeline.
#include "platform/realtime/paced_sink.hpp"

#include <exception>
#include <string>

namespace intro::platform::realtime {

void PacedSink::on_snapshot(const sim::Snapshot& snapshot) {
  if (stop_ != Stop::none) return;  // the engine runs its exit to the end at full speed
  try {
    // Every snapshot, the unseen ones too, so that an exit that began before
    // the first refresh shown is known from where it began.
    if (const std::optional<sim::ExitStart> exit = exit_ ? exit_->look(snapshot.refresh) : std::nullopt) {
      follower_->exit_starts(*exit);
    }
    if (snapshot.refresh < start_at_) return;
    if (!pacer_) {
      // The first snapshot is due now; the rest follow it on the timeline.
      const Nanos start = now();
      pacer_.emplace(start);
      pacer_->rebase(snapshot.refresh, start);
    }
    last_refresh_ = snapshot.refresh;
    if (follower_ != nullptr) follower_->due(snapshot.refresh, pacer_->due(snapshot.refresh));
    if (pacer_->still_current(snapshot.refresh, now())) {
      sleep_until(pacer_->due(snapshot.refresh));
      present(snapshot);
      ++presented_;
    } else {
      ++skipped_;
    }
    keys_.clear();
    const Stop asked = poll(keys_);
    for (const std::uint16_t key : keys_) pc_.press_key_now(key);
    if (asked != Stop::none) request_stop(asked);
  } catch (const std::exception& e) {
    failure_ = e.what();
    request_stop(Stop::failed);
  } catch (...) {
    failure_ = "unknown error";
    request_stop(Stop::failed);
  }
}

void PacedSink::request_stop(Stop why) {
  if (stop_ != Stop::none || why == Stop::none) return;
  stop_ = why;
  try {
    if (follower_ != nullptr) follower_->stop();
    on_stop(why);
  } catch (...) {
    // The host is going away anyway; the stop must still reach the engine.
  }
  // A key ends any phase of the show; with the buffer full one is waiting.
  pc_.press_key_now();
}

std::string PacedSink::key_note() const {
  const std::optional<std::uint32_t> at = pc_.key_waiting_from();
  if (stop_ != Stop::none || !at) return {};
  const std::string n = std::to_string(*at);
  return "the key came at refresh " + n + ": --key-at " + n + " shows this show again (intro --headless, introkit record)";
}

void PacedSink::hold_last_refresh() {
  if (stop_ != Stop::none || !pacer_) return;
  try {
    sleep_until(pacer_->due(last_refresh_ + 1));
  } catch (...) {
    // Only the last picture's time on screen is lost.
  }
}

}  // namespace intro::platform::realtime
