// run_headless: the engine on the simulated PC, start to end.
#include "platform/sim/headless.hpp"

#include <algorithm>
#include <memory>

#include "core/intro.hpp"
#include "frame/back_buffer.hpp"

namespace intro::platform::sim {

// Runs the engine to its end on a SimPc: the block is copied, the engine gets that copy, a new
// back buffer and the SimPc, and the result is read off the SimPc afterwards.
HeadlessResult run_headless(std::span<const std::uint8_t, kBlockBytes> block, SimPc& pc) {
  auto bytes = std::make_unique<std::array<std::uint8_t, kBlockBytes>>();
  std::copy(block.begin(), block.end(), bytes->begin());
  auto back_buffer = std::make_unique<BackBuffer>();
  Intro intro{IntroData(*bytes), *back_buffer, pc};
  run_intro(intro);
  // A run that never called terminate counts as exit code 0.
  return HeadlessResult{pc.console(), pc.exit_code().value_or(0), pc.refresh()};
}

HeadlessResult run_headless(std::span<const std::uint8_t, kBlockBytes> block, std::uint32_t key_at,
                            std::initializer_list<SnapshotSink*> sinks) {
  SimPc pc;
  // Key and sinks go in first, since the whole timeline passes inside the final call.
  pc.press_key_at(key_at);
  for (SnapshotSink* sink : sinks) pc.add_sink(sink);
  return run_headless(block, pc);
}

}  // namespace intro::platform::sim
