// PLATFORM: Windows' waveOut (winmm), for the Win32 window player.
// LIMITATIONS: when a buffer is heard is known from how many are queued
//   before it (four of 512 frames, 10.7 ms each), not from the device; the
//   music follows the picture's schedule all the same (LiveMusic takes back
//   any drift). Without a device the show plays silent after one line.
// DEPENDENCIES: winmm, the live music (audio/live_music.hpp).
//
// The show's music on Windows' own sound output, so that intro_player.exe
// and introkit.exe's play-music (music_out_windows.cpp) hold no sound
// library: the same LiveMusic as the SDL sound device
// (platform/sound/sound_device.hpp) feeds it, told by the paced sink when each
// refresh is due and when the engine has read the key, and the device's
// thread asks it for the samples of each buffer as it queues it.
//
// For the tests, INTRO_SOUND_FILE=PATH in the environment makes the device a
// file, as SDL's disk driver is: every buffer written to PATH (48 kHz
// stereo 16-bit, raw) at the moment it would be heard, paced by the steady
// clock, in place of the sound output.
#pragma once

#include <atomic>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <thread>

#include "audio/live_music.hpp"
#include "audio/music.hpp"
#include "platform/sound/music_out.hpp"

namespace intro::platform::win32 {

class WaveOutMusic final : public sound::MusicOut {
 public:
  // Opens the device for `music` played from refresh `from`; nothing when
  // `music` is null. Never fails: a device that cannot be had is said on
  // stderr once.
  explicit WaveOutMusic(const audio::Music* music, std::uint64_t from = 0);
  ~WaveOutMusic() override;
  WaveOutMusic(const WaveOutMusic&) = delete;
  WaveOutMusic& operator=(const WaveOutMusic&) = delete;

  // realtime::Follower, from the paced sink on the engine's thread.
  void due(std::uint64_t refresh, base::Nanos due) override;
  void exit_starts(const sim::ExitStart& exit) override;
  void stop() override;
  // sound::MusicOut.
  void play_out() override;
  bool playing() const override { return live_ != nullptr; }

 private:
  void feed();
  void feed_file();

  std::unique_ptr<audio::LiveMusic> live_;
  void* device_ = nullptr;  // HWAVEOUT
  void* ready_ = nullptr;   // the event the device sets when a buffer is done
  std::thread feeder_;
  std::atomic<bool> started_{false};
  std::atomic<bool> quit_{false};
  std::FILE* file_ = nullptr;  // INTRO_SOUND_FILE, in place of the device
};

}  // namespace intro::platform::win32
