// The show's sound on SDL2's audio device, for the window and the terminal alike.
//
// PLATFORM: SDL2's audio (PulseAudio, PipeWire, ALSA, ...) on any host that
//   runs a paced show on its steady clock.
// LIMITATIONS: SDL does not say how long a device holds samples before they
//   are heard; one callback buffer is assumed, none for SDL's disk driver,
//   which writes each buffer to its file as it gets it. A buffer holds up to
//   85 ms made before the key could be told: the fade's first steps then
//   start that late (its end is on time).
// DEPENDENCIES: SDL2's audio subsystem, the music library (libopenmpt)
//   through LiveMusic.
//
// A follower of the paced sink: told when each refresh is due and when the
// exit starts, it keeps the device playing the timeline's samples on that
// schedule (LiveMusic). With no device (a server, a container,
// SDL_AUDIODRIVER=dummy) the show plays silent after one line on stderr;
// --mute does the same by choice.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/live_music.hpp"
#include "audio/music.hpp"
#include "platform/realtime/paced_sink.hpp"
#include "platform/sound/music_out.hpp"

namespace intro::platform::sound {

// The frames of the device's buffer for an exit of `exit_refreshes`. Each
// call makes the device's thread wake, so the longer the better (4,096
// frames, 85 ms: 12 wakes a second), but the samples it holds were made
// before the host could tell of the key. The fade is shaped by the
// timeline whatever the buffer, so only a buffer longer than the whole exit
// could hold sound past text mode: a short exit (a few fade steps) gets a
// buffer shorter than a refresh (512 frames, 10.7 ms).
std::uint16_t buffer_frames(std::uint32_t exit_refreshes);

class SoundDevice final : public MusicOut {
 public:
  // Opens the device for `music` played from refresh `from`, with an exit
  // transition of `exit_refreshes` (intro::exit_refreshes: the device's
  // buffer is chosen by it); nothing when `music` is null. Never fails: a device that cannot be had is said on
  // stderr once. With `log_path`, every device call is logged there at the
  // end (--sound-log, for bench/av_offset.sh): one line "sound T D", T the
  // steady clock's ns at the call, D how many samples the music ran ahead
  // of the picture's schedule (negative: behind).
  SoundDevice(const audio::Music* music, std::uint32_t from, std::uint32_t exit_refreshes, std::string log_path = {});
  ~SoundDevice() override;
  SoundDevice(const SoundDevice&) = delete;
  SoundDevice& operator=(const SoundDevice&) = delete;

  // realtime::Follower, from the paced sink on the engine's thread.
  void due(std::uint64_t refresh, base::Nanos due) override;
  void exit_starts(const sim::ExitStart& exit) override;
  void stop() override;

  // After the show ended in order: waits until the fade has been heard to
  // its end (the end of the last refresh shown), then closes the device.
  void play_out() override;

  bool playing() const override { return device_ != 0; }
  // For --pacing-report: how far the sound ran from the picture's schedule.
  std::string report() const;
  const audio::LiveMusic* live() const { return live_.get(); }

 private:
  static void callback(void* self, std::uint8_t* stream, int bytes);

  struct LogEntry {
    base::Nanos at = 0;
    std::int64_t drift = 0;
  };

  std::string log_path_;
  std::vector<LogEntry> log_;
  std::unique_ptr<audio::LiveMusic> live_;
  std::uint32_t device_ = 0;
  base::Nanos latency_ = 0;
  bool started_ = false;
};

}  // namespace intro::platform::sound
