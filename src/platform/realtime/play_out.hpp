// The end of a show's music, whatever device plays it: the wait until the
// fade has been heard.
//
// PLATFORM: any real-time host whose device pulls LiveMusic's samples.
// LIMITATIONS: the wait polls the music's position every 2 ms.
// DEPENDENCIES: the live music, the steady clock.
#pragma once

#include <chrono>
#include <thread>

#include "audio/live_music.hpp"
#include "platform/realtime/steady_clock_sink.hpp"

namespace intro::platform::realtime {

// After a show that ended in order: waits until the device has been given
// `live`'s fade to its end and has had `latency` (what it holds before a
// sample is heard) to play it, then stops `live`. A device that stalls is
// given a second more at most. Called by the sound devices' play_out().
inline void play_out(audio::LiveMusic& live, Nanos latency) {
  if (const std::optional<std::uint64_t> end = live.silent_from()) {
    const Nanos give_up = steady_now() + 1'000'000'000 + latency;
    while (live.position() < *end && steady_now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::this_thread::sleep_for(std::chrono::nanoseconds(latency));
  }
  live.stop();
}

}  // namespace intro::platform::realtime
