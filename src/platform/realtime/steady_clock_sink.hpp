// The paced sink on the process's steady clock, for hosts whose thread may sleep.
//
// PLATFORM: any host with std::chrono::steady_clock and a thread that can
//   block (the window, the terminal; not a browser's main thread).
// LIMITATIONS: a sleep can overshoot by the host's timer slack (typically
//   well under a millisecond on Linux).
// DEPENDENCIES: the paced sink.
#pragma once

#include "platform/realtime/paced_sink.hpp"

namespace intro::platform::realtime {

// The steady clock, in nanoseconds since its epoch.
Nanos steady_now();

class SteadyClockSink : public PacedSink {
 public:
  using PacedSink::PacedSink;

 protected:
  Nanos now() override { return steady_now(); }
  void sleep_until(Nanos when) override;
};

}  // namespace intro::platform::realtime
