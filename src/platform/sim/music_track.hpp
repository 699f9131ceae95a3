// The music of a run on the simulated PC, refresh by refresh, as the display
// shows it: a sink for headless --audio and for recordings.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "audio/music.hpp"
#include "audio/music_render.hpp"
#include "audio/music_timeline.hpp"
#include "core/intro_data.hpp"
#include "platform/sim/exit_watch.hpp"
#include "platform/sim/sim_pc.hpp"

namespace intro::platform::sim {

// For every snapshot, that refresh's samples go to `out` (interleaved stereo,
// 48 kHz), faded over the exit transition as the timeline says.
class MusicTrack final : public SnapshotSink {
 public:
  using Out = std::function<void(std::span<const std::int16_t>)>;

  // `block` as it is before the run, for the exit's length. Throws
  // ModuleError for a module that cannot play.
  MusicTrack(const SimPc& pc, const audio::Music& music, ConstIntroData block, Out out)
      : exit_(pc, block), render_(music), envelope_(music.volume), out_(std::move(out)) {}

  void on_snapshot(const Snapshot& snapshot) override {
    if (const std::optional<ExitStart> exit = exit_.look(snapshot.refresh)) {
      envelope_.exit_starts(exit->first_refresh, exit->refreshes);
    }
    render_.skip_to(snapshot.refresh);
    out_(render_.render(envelope_));
  }

  const audio::MusicEnvelope& envelope() const { return envelope_; }

 private:
  ExitWatch exit_;
  audio::MusicRender render_;
  audio::MusicEnvelope envelope_;
  Out out_;
};

}  // namespace intro::platform::sim
