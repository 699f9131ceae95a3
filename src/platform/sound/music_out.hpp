// The music of a show on this machine's sound output, for a program with no
// window of its own (introkit play-music).
//
// PLATFORM: SDL2's sound device natively (sound_device.hpp); Windows'
//   waveOut on Windows (platform/win32/wave_out_music.hpp): the build
//   chooses open_music_out's side (intro_music_out).
// LIMITATIONS: those of the device chosen.
// DEPENDENCIES: the live music, the paced sink's Follower.
#pragma once

#include <cstdint>
#include <memory>

#include "audio/music.hpp"
#include "platform/realtime/paced_sink.hpp"

namespace intro::platform::sound {

// A follower of the picture's schedule that plays the music.
class MusicOut : public realtime::Follower {
 public:
  // After the show ended in order: waits until the fade has been heard to
  // its end, then closes the device.
  virtual void play_out() = 0;
  // False when no device could be had (said on stderr): nothing plays.
  virtual bool playing() const = 0;
};

// The device for `music` played from refresh `from`, with an exit of
// `exit_refreshes` (intro::exit_refreshes). Never null.
std::unique_ptr<MusicOut> open_music_out(const audio::Music& music, std::uint32_t from, std::uint32_t exit_refreshes);

}  // namespace intro::platform::sound
