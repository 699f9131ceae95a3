// The music of a show that plays in real time (the window, the terminal):
// the timeline's samples, handed to an audio device as it asks for them.
//
// PLATFORM: any host whose audio device pulls samples from a thread of its own.
// LIMITATIONS: the device's clock is not the display's: it runs a little
//   fast or slow, and when it asks for samples is known only roughly (one
//   buffer ahead of hearing them). The music follows the pacer's schedule,
//   never the device: a drift beyond 2 ms is taken back by playing up to 6 %
//   faster or slower for a while (a linear resampler; in step, samples pass
//   untouched), and one beyond two refreshes (a stopped process, a device
//   that starved) by a jump. The fade starts when the host learns of the key,
//   late by at most what the device already holds.
// DEPENDENCIES: libopenmpt through MusicRender.
//
// The host's thread tells when refreshes are due and when the exit starts;
// the device's thread calls fill(). Neither waits for the other beyond a
// short lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "audio/music.hpp"
#include "audio/music_render.hpp"
#include "audio/music_timeline.hpp"

namespace intro::audio {

using Nanos = std::int64_t;  // a point on the host's steady clock

class LiveMusic {
 public:
  // Plays `music` from refresh `first_refresh` on (--from N): the refreshes
  // before it are decoded and dropped here, before the device starts.
  // Throws ModuleError as MusicRender does.
  LiveMusic(const Music& music, std::uint32_t exit_refreshes, std::uint64_t first_refresh);

  // The host's thread. Refresh `refresh` is due at `due` on the steady clock:
  // the first call starts the music; later ones keep it on the schedule
  // (after a rebase, the new one).
  void schedule(std::uint64_t refresh, Nanos due);
  // The exit transition shows from refresh `refresh` on.
  void exit_starts(std::uint64_t refresh);
  // Silence from now on: the show stopped early.
  void stop();
  // The first silent sample once the exit is known, as the timeline says.
  std::optional<std::uint64_t> silent_from() const;
  // The next sample the device will be given.
  std::uint64_t position() const { return handed_.load(std::memory_order_relaxed); }

  // The device's thread: `out` (interleaved stereo) is heard from `heard_at`.
  void fill(std::span<std::int16_t> out, Nanos heard_at);

  // What fill() found: how far the music ran from the schedule, in samples
  // (positive: ahead), at its last call and at most; how often it jumped.
  struct Drift {
    std::int64_t last = 0;
    std::int64_t most = 0;
    std::uint32_t jumps = 0;
  };
  Drift drift() const;

 private:
  // The device's own: the next `count` frames of the timeline from position_.
  void take(std::int16_t* out, std::size_t count, const MusicEnvelope& envelope);
  void skip(std::uint64_t count);

  MusicRender render_;
  mutable std::mutex mutex_;  // guards what both threads see: below
  MusicEnvelope envelope_;
  std::optional<std::uint64_t> anchor_refresh_;
  Nanos anchor_due_ = 0;
  bool stopped_ = false;
  Drift drift_;
  // The device's thread alone.
  std::uint64_t position_ = 0;        // the next sample of the timeline to play
  std::atomic<std::uint64_t> handed_{0};  // position_, for the host's thread
  std::vector<std::int16_t> decoded_;  // decoded samples from decoded_from_ on
  std::uint64_t decoded_from_ = 0;
  bool playing_ = false;
  double smoothed_ = 0;
  std::vector<std::int16_t> scratch_;
};

}  // namespace intro::audio
