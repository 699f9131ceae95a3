// SoundBlaster: a Sound Blaster playing a ring of two half-buffers by DMA,
// in INTRO.EXE. Compiled only with g++ -m16 (toolchain.cmake).
//
// PLATFORM: a Sound Blaster or compatible (DOSBox's sb1, sb2, sbpro1, sbpro2,
//   sb16) at the port, IRQ and DMA channels that BLASTER gives.
// LIMITATIONS: SB16 (DSP 4.x): 16-bit stereo at 22,050 Hz on the high DMA
//   channel, or 8-bit mono on the low one when BLASTER gives no H; DSP 2.x
//   and 3.x (SB 2.0, SB Pro): 8-bit mono, auto-initialised, at 22,222 Hz (the
//   nearest time constant); DSP 1.x: the same, each half restarted by the
//   interrupt handler; any of them at half the rate or 8,000 Hz for a slow machine. The
//   mixer chip's settings are left as they are.
// DEPENDENCIES: none; the interrupt handler is sb_irq.S.
//
// Ports (base = BLASTER's A): base+6 DSP reset, base+0Ah DSP read data,
// base+0Ch DSP write (bit 7: busy), base+0Eh DSP read status (bit 7: data
// waiting; reading it also acknowledges an 8-bit interrupt), base+0Fh
// acknowledges a 16-bit interrupt. The 8237 DMA controllers: channels 0 to 3
// at ports 00h to 0Fh (page registers 87h, 83h, 81h, 82h), 5 to 7 at C0h to
// DFh (8Bh, 89h, 8Ah), which count in words. The PICs: masks at 21h and A1h,
// end of interrupt 20h to ports 20h (and A0h for IRQ 8 to 15).
//
// The card plays halves of kHalfFrames frames in turn; at the end of each the
// card interrupts and the handler counts it (sb_halves_played): the caller
// refills the half that was played, from its own loop, while the other one
// plays, and says how many halves it has written (set_halves_ready). A half
// the card comes to unwritten, the handler silences: a caller too slow to
// keep up is heard as silence, never as a half played twice.
#pragma once

#include <cstdint>

#include "platform/dos/blaster.hpp"

namespace intro::platform::dos {

inline constexpr std::uint32_t kHalfFrames = 1024;

enum class SampleFormat : std::uint8_t { mono8, stereo16 };

class SoundBlaster {
 public:
  // Resets the DSP and reads its version; false (and `why`) when no card
  // answers at the port.
  bool open(const BlasterSettings& settings);
  // Hooks the IRQ, programs the DMA channel and starts the card on a buffer
  // whose two halves the caller has filled (half(0), half(1)).
  void start();
  // Stops the card, masks the DMA channel, resets the DSP and puts the IRQ's
  // vector and its PIC mask bit back as they were. Safe to call twice.
  void close();

  // Plays at a lower rate from start() on, for a machine too slow to mix the
  // full one: step 0 is 22,050 Hz (22,222 before DSP 4), 1 is 11,025
  // (11,111), 2 is 8,000.
  static constexpr std::uint32_t kRateSteps = 3;
  void set_rate_step(std::uint32_t step);
  SampleFormat format() const { return format_; }
  std::uint32_t rate() const { return rate_; }
  // The bytes of half `which` (0 or 1) of the buffer.
  std::uint8_t* half(std::uint32_t which) const;
  std::uint32_t half_bytes() const { return kHalfFrames * (format_ == SampleFormat::stereo16 ? 4 : 1); }
  // Halves the card has finished since start(): the interrupt handler's count.
  std::uint32_t halves_played() const;
  // Halves 0 to `halves` - 1 are written (two when the card starts).
  void set_halves_ready(std::uint32_t halves);
  // Frames the card has taken since start(), from the count and the DMA
  // controller's place in the buffer: a clock that runs at the sample rate.
  std::uint32_t frames_played() const;
  bool running() const { return running_; }
  std::uint8_t dsp_major() const { return dsp_major_; }
  const BlasterSettings& settings() const { return settings_; }
  const char* why() const { return why_; }

 private:
  bool reset_dsp();
  std::uint8_t time_constant() const;
  bool write_dsp(std::uint8_t value);
  bool read_dsp(std::uint8_t& value);
  void program_dma();

  BlasterSettings settings_{};
  SampleFormat format_ = SampleFormat::mono8;
  std::uint32_t rate_ = 0;
  std::uint8_t dsp_major_ = 0;
  std::uint8_t dsp_minor_ = 0;
  std::uint8_t dma_ = 0;
  std::uint8_t* buffer_ = nullptr;
  std::uint8_t vector_ = 0;
  std::uint16_t old_vector_segment_ = 0;
  std::uint16_t old_vector_offset_ = 0;
  std::uint8_t old_mask_bits_ = 0;  // our IRQ's bit (and the cascade's) as found
  bool running_ = false;
  std::uint32_t rate_step_ = 0;
  const char* why_ = nullptr;
};

}  // namespace intro::platform::dos
