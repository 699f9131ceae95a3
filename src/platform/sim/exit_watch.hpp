// The show's one event for what follows the picture: the key read, and how
// long the exit transition after it lasts.
//
// The music of every host (window, terminal, headless, recordings, the page)
// fades over the exit transition and is silent from text mode on; the
// recorder ends its output with it. They all learn when and for how long
// from here, on the refresh timeline, and never from the engine's calls.
#pragma once

#include <cstdint>
#include <optional>

#include "core/intro_data.hpp"
#include "platform/sim/sim_pc.hpp"
#include "transitions/exit_length.hpp"

namespace intro::platform::sim {

struct ExitStart {
  std::uint32_t key_refresh = 0;    // the refresh during which the engine read the key
  std::uint32_t first_refresh = 0;  // the exit transition's first refresh, the first snapshot after that
  std::uint32_t refreshes = 0;      // how many refreshes the transition shows
};

class ExitWatch {
 public:
  // `refreshes`: the exit transition's length, intro::exit_refreshes of the
  // block as it was before the run (the fades count their field down).
  ExitWatch(const SimPc& pc, std::uint32_t refreshes) : pc_(pc), refreshes_(refreshes) {}
  ExitWatch(const SimPc& pc, ConstIntroData block) : ExitWatch(pc, exit_refreshes(block)) {}

  // Called for every snapshot in order, shown or not: the exit's start, once,
  // at the first snapshot taken after the engine read the key.
  std::optional<ExitStart> look(std::uint32_t refresh) {
    if (told_) return std::nullopt;
    const std::optional<std::uint32_t> key = pc_.key_read_refresh();
    if (!key) return std::nullopt;
    told_ = true;
    return ExitStart{*key, refresh, refreshes_};
  }

  std::uint32_t refreshes() const { return refreshes_; }

 private:
  const SimPc& pc_;
  std::uint32_t refreshes_ = 0;
  bool told_ = false;
};

}  // namespace intro::platform::sim
