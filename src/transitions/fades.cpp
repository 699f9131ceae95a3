// fade_in and fade_out: one DAC unit per component and step.
//
// Neither fade waits for the display; each step lasts as long as its pass
// over the components and its set-DAC-block call take on the platform.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "transitions/transitions.hpp"

namespace intro {
namespace {

DacBlock dac_block(std::span<std::uint8_t> palette) {
  return DacBlock(palette.data(), kPaletteBytes);
}

}  // namespace

void fade_in(Intro& intro) {
  IntroData d = intro.data;
  const std::span<std::uint8_t> work = d.work_palette();
  const std::span<std::uint8_t> target = d.target_palette();
  std::memset(work.data(), 0, kPaletteBytes);
  std::memcpy(target.data(), d.picture_palette().data(), kPaletteBytes);
  intro.pc.set_dac_block(dac_block(work));
  std::memcpy(intro.pc.screen().data(), intro.back_buffer.pixels.data(), kScreenBytes);
  // The step count is counted down in place: a field of 0 wraps to 255 after
  // the first step and so gives 256 steps, and the field ends at 0.
  std::uint8_t& steps = d.fade_in_steps();
  do {
    // Every component is written, unchanged where it has reached its target:
    // a form the compiler turns into vector compares.
    for (std::size_t i = 0; i < kPaletteBytes; ++i) {
      work[i] = static_cast<std::uint8_t>(work[i] + (work[i] != target[i] ? 1 : 0));
    }
    intro.pc.set_dac_block(dac_block(work));
    steps = static_cast<std::uint8_t>(steps - 1);
  } while (steps != 0);
}

void fade_out(Intro& intro) {
  IntroData d = intro.data;
  const std::span<std::uint8_t> work = d.work_palette();
  std::memcpy(work.data(), d.picture_palette().data(), kPaletteBytes);
  std::uint8_t& steps = d.fade_out_steps();
  do {
    for (std::size_t i = 0; i < kPaletteBytes; ++i) {
      work[i] = static_cast<std::uint8_t>(work[i] - (work[i] != 0 ? 1 : 0));
    }
    intro.pc.set_dac_block(dac_block(work));
    steps = static_cast<std::uint8_t>(steps - 1);
  } while (steps != 0);
}

}  // namespace intro
