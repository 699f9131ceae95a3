// How long the exit transition lasts, in refreshes: the one definition that
// every host's music, recorder and DOS program follows.
//
// Called before the show starts (the fades count their field down in place,
// so the block's own value is gone once the exit has run). Freestanding, like
// the transitions themselves: the DOS program compiles it too.
#pragma once

#include <cstdint>

#include "core/intro_data.hpp"
#include "transitions/wipe_passes.hpp"

namespace intro {

// The refreshes the exit transition shows: fade_out's steps (0 counts as
// 256, the byte wraps), each held for one refresh; or wipe_out's band steps,
// one per retrace.
constexpr std::uint32_t exit_refreshes(ConstIntroData data) {
  if (data.exit_mode() != kModeFade) return wipe::kSteps;
  const std::uint8_t steps = data.fade_out_steps();
  return steps == 0 ? 256 : steps;
}

}  // namespace intro
