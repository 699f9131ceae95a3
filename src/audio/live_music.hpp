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
// the device's thread calls fill(). Neither ever waits for the other: what
// they share is atomic (the schedule's anchor behind a sequence count, which
// the device reads again when the host wrote meanwhile).
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "audio/music.hpp"
#include "audio/music_render.hpp"
#include "audio/music_timeline.hpp"
#include "base/nanos.hpp"

namespace intro::audio {

using base::Nanos;

// The drift policy, apart from any device: what fill() does with a buffer
// once it knows how far the music runs from the picture's schedule. Pure
// functions, so that every case can be tried without a clock.
namespace drift_policy {

// Within this (samples), the music is on the schedule: samples pass untouched.
inline constexpr double kInStep = 96;  // 2 ms
// Beyond this, it jumps back onto the schedule.
inline constexpr std::int64_t kJump = 1'370;  // two refreshes

struct Step {
  bool jump = false;    // meet the schedule at once: silence while ahead, drop what is missed while behind
  double smoothed = 0;  // the smoothed drift after this buffer
};
// A buffer found the music `drift` samples from the schedule (positive:
// ahead); `smoothed` is the smoothed drift before it. The device's calls
// jitter, so a drift counts an eighth at a time; a jump starts afresh.
Step next(std::int64_t drift, double smoothed);

// How many frames of the timeline a buffer of `frames` plays at that
// smoothed drift: `frames` in step (and after a jump); else up to a
// sixteenth more or fewer, taking the drift back over about eight buffers.
std::size_t frames_to_take(double smoothed, std::size_t frames, bool jumped);

// Linear resampling of `in` (interleaved stereo, `taken` frames) into `out`
// (`frames` frames): its first frame onto the first, its last onto the last,
// so that the next buffer goes on from the frame after without a gap.
void stretch(std::span<const std::int16_t> in, std::span<std::int16_t> out);

}  // namespace drift_policy

class LiveMusic {
 public:
  // Plays `music` from refresh `first_refresh` on (--from N): the refreshes
  // before it are decoded and dropped here, before the device starts.
  // Throws ModuleError as MusicRender does.
  LiveMusic(const Music& music, std::uint64_t first_refresh);

  // The host's thread. Refresh `refresh` is due at `due` on the steady clock:
  // the first call starts the music; later ones keep it on the schedule
  // (after a rebase, the new one).
  void schedule(std::uint64_t refresh, Nanos due);
  // The exit transition shows `refreshes` refreshes from refresh `first` on;
  // a later call changes nothing.
  void exit_starts(std::uint64_t first, std::uint32_t refreshes);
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

  // The schedule's anchor as the device's thread last read it whole; no
  // refresh until the first schedule().
  struct Anchor {
    std::uint64_t refresh = 0;
    Nanos due = 0;
  };
  Anchor anchor() const;

  MusicRender render_;
  // Written by the host's thread, read by the device's.
  std::atomic<std::uint64_t> anchor_sequence_{0};  // odd while the anchor is being written
  std::atomic<std::uint64_t> anchor_refresh_{0};
  std::atomic<Nanos> anchor_due_{0};
  std::atomic<std::uint64_t> exit_first_{0};       // 0 until the exit is known
  std::atomic<std::uint32_t> exit_refreshes_{0};
  std::atomic<bool> stopped_{false};
  // Written by the device's thread, read by the host's.
  std::atomic<std::int64_t> drift_last_{0};
  std::atomic<std::int64_t> drift_most_{0};
  std::atomic<std::uint32_t> jumps_{0};
  // The device's thread alone.
  MusicEnvelope envelope_;
  std::uint64_t position_ = 0;        // the next sample of the timeline to play
  std::atomic<std::uint64_t> handed_{0};  // position_, for the host's thread
  std::vector<std::int16_t> decoded_;  // decoded samples from decoded_from_ on
  std::uint64_t decoded_from_ = 0;
  bool playing_ = false;
  double smoothed_ = 0;
  std::vector<std::int16_t> scratch_;
};

}  // namespace intro::audio
