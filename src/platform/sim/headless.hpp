// One whole run of an intro block on the simulated PC, with nobody at the keyboard.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

#include "core/intro_data.hpp"
#include "platform/sim/sim_pc.hpp"

namespace intro::platform::sim {

struct HeadlessResult {
  std::string console;           // bytes the intro printed, as DOS received them
  std::uint8_t exit_code = 0;
  std::uint32_t end_refresh = 0;  // the refresh in which the program ended
};

// Plays a copy of `block` (the caller's bytes stay as they are) with one keystroke
// waiting from refresh `key_at` on; every sink sees every snapshot.
HeadlessResult run_headless(std::span<const std::uint8_t, kBlockBytes> block, std::uint32_t key_at,
                            std::initializer_list<SnapshotSink*> sinks = {});

// The same on a SimPc the caller has prepared (keys, sinks).
HeadlessResult run_headless(std::span<const std::uint8_t, kBlockBytes> block, SimPc& pc);

}  // namespace intro::platform::sim
