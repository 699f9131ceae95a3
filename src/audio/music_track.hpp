// The music of a run on the simulated PC, refresh by refresh, as the display
// shows it: for headless --audio and for recordings.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "audio/music.hpp"
#include "audio/music_render.hpp"
#include "audio/music_timeline.hpp"
#include "platform/sim/sim_pc.hpp"

namespace intro::audio {

// A sink on the simulated PC: for every snapshot, that refresh's samples go
// to `out` (interleaved stereo, 48 kHz), faded after the key as the timeline
// says. Add it after any sink that types keys, so that it sees the key the
// engine has read.
class MusicTrack final : public platform::sim::SnapshotSink {
 public:
  using Out = std::function<void(std::span<const std::int16_t>)>;

  // Throws ModuleError for a module that cannot play.
  MusicTrack(const platform::sim::SimPc& pc, const Music& music, std::uint32_t exit_refreshes, Out out)
      : pc_(pc), render_(music), envelope_(music.volume, exit_refreshes), out_(std::move(out)) {}

  void on_snapshot(const platform::sim::Snapshot& snapshot) override {
    envelope_.on_refresh(snapshot.refresh, pc_.keys_read() > 0);
    render_.skip_to(snapshot.refresh);
    out_(render_.render(envelope_));
  }

  const MusicEnvelope& envelope() const { return envelope_; }

 private:
  const platform::sim::SimPc& pc_;
  MusicRender render_;
  MusicEnvelope envelope_;
  Out out_;
};

}  // namespace intro::audio
