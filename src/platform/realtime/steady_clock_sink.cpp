// The steady clock in nanoseconds, and sleeping on it.
#include "platform/realtime/steady_clock_sink.hpp"

#include <chrono>
#include <thread>

namespace intro::platform::realtime {

Nanos steady_now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SteadyClockSink::sleep_until(Nanos when) {
  const std::chrono::steady_clock::time_point at(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::nanoseconds(when)));
  std::this_thread::sleep_until(at);
}

}  // namespace intro::platform::realtime
