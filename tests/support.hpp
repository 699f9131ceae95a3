// A small machine for tests: a block with the built defaults, a back buffer,
// a simulated PC, and an Intro over them.
#pragma once

#include <memory>
#include <vector>

#include "core/intro.hpp"
#include "kit/block_io.hpp"
#include "kit/defaults.hpp"
#include "platform/sim/sim_pc.hpp"

namespace intro::testing {

struct Machine {
  std::unique_ptr<kit::Block> block = kit::make_block();
  std::unique_ptr<BackBuffer> back = std::make_unique<BackBuffer>();
  platform::sim::SimPc pc;
  IntroData data{*block};
  Intro intro{data, *back, pc};

  Machine() { kit::apply_built_defaults(data); }
  std::uint8_t* bytes() { return block->data(); }
};

// Collects snapshots in memory.
struct Recorder final : platform::sim::SnapshotSink {
  struct Frame {
    std::uint32_t refresh = 0;
    std::array<std::uint8_t, kPaletteBytes> dac{};
    std::vector<std::uint8_t> screen;
  };
  std::vector<Frame> frames;
  void on_snapshot(const platform::sim::Snapshot& s) override {
    Frame f;
    f.refresh = s.refresh;
    std::copy(s.dac.begin(), s.dac.end(), f.dac.begin());
    f.screen.assign(s.screen.begin(), s.screen.end());
    frames.push_back(std::move(f));
  }
};

}  // namespace intro::testing
