// PLATFORM: SDL2's audio (PulseAudio, PipeWire, ALSA, ...), for the window and the terminal alike.
// LIMITATIONS: SDL does not say how long a device holds samples before they
//   are heard; one callback buffer (512 frames, 10.7 ms) is assumed, none for
//   SDL's disk driver, which writes each buffer to its file as it gets it.
// DEPENDENCIES: SDL2, the music library (libopenmpt).
//
// The music of a show in real time. The paced sink tells it, for every
// refresh, when that refresh is due and whether the engine has read the key;
// the device plays the timeline's samples along that schedule (LiveMusic).
// With no device (a server, a container, SDL_AUDIODRIVER=dummy) the show
// plays silent after one line on stderr; --mute does the same by choice.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "audio/live_music.hpp"
#include "audio/music.hpp"
#include "core/intro_data.hpp"

namespace intro::platform::sdl {

class ShowMusic {
 public:
  // Opens the device for `music` played beside `block` from refresh `from`;
  // nothing when `music` is null. Never fails: a device that cannot be had
  // is said on stderr once. With `log_path`, every device call is logged
  // there at the end (--sound-log, for bench/av_offset.sh): one line
  // "sound T D", T the steady clock's ns at the call, D how many samples the
  // music ran ahead of the picture's schedule (negative: behind).
  ShowMusic(const audio::Music* music, std::span<const std::uint8_t, kBlockBytes> block, std::uint32_t from,
            std::string log_path = {});
  ~ShowMusic();
  ShowMusic(const ShowMusic&) = delete;
  ShowMusic& operator=(const ShowMusic&) = delete;

  // From the sink, for every refresh of the show: it is due at `due`;
  // `key_taken` once the engine has read the key that ends it.
  void on_due(std::uint64_t refresh, audio::Nanos due, bool key_taken);
  // The show stopped early (a closed window, Ctrl+C): silence at once.
  void stop();
  // After the show ended in order: waits until the fade has been heard to
  // its end (the end of the last refresh shown), then closes the device.
  void play_out();

  bool playing() const { return device_ != 0; }
  // For --pacing-report: how far the sound ran from the picture's schedule.
  std::string report() const;
  const audio::LiveMusic* live() const { return live_.get(); }

 private:
  static void callback(void* self, std::uint8_t* stream, int bytes);

  struct LogEntry {
    audio::Nanos at = 0;
    std::int64_t drift = 0;
  };

  std::string log_path_;
  std::vector<LogEntry> log_;
  std::unique_ptr<audio::LiveMusic> live_;
  std::uint32_t device_ = 0;
  audio::Nanos latency_ = 0;
  bool started_ = false;
};

}  // namespace intro::platform::sdl
