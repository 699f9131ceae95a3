// ProbePc: DosPc for the tests and the measurements (INTROD.EXE only).
//
// Options in the command tail:
//   /K:N  put Enter (1C0Dh) into the BIOS keyboard buffer at the end of pass N
//   /D    digest the DAC and screen memory after every pass (pass_digest.hpp)
//   /M:S  before the show, mix S seconds of the module (16-bit stereo at
//         22,050 Hz) and count the BIOS ticks it takes
// At the end it writes PROBE.TXT into the current folder:
//   passes N
//   ticks T          BIOS timer ticks from the end of pass 1 to the end of pass N
//   exit E           BIOS timer ticks from reading the key to the end
//   pic XX YY XX YY  the PICs' masks (21h, A1h) at the start and at the end
//   music ...        with music: halves played, frames skipped, frames played,
//                    a refresh in PIT counts, the rate and how it was mixed
//   mix S T          with /M: S seconds of music mixed in T ticks
//   pass K XXXXXXXX  with /D, one line for each of the first 4,000 passes
#pragma once

#include <cstdint>
#include <span>

#include "audio/mod_player.hpp"

#include "platform/dos/dos_pc.hpp"

namespace intro::platform::dos {

class ProbePc final : public DosPc {
 public:
  ProbePc();
  // With /M: mixes the module as the option says and notes the time.
  void measure_mixer(std::span<const std::uint8_t> module, audio::ModPlayer& player);
  bool key_waiting() override;
  std::uint16_t read_key() override;
  void terminate(std::uint8_t return_code) override;

 private:
  std::uint32_t key_after_ = 0;
  bool digests_ = false;
  std::uint32_t mix_seconds_ = 0;
  std::uint32_t mix_ticks_ = 0;
  std::uint32_t passes_ = 0;
  std::uint32_t first_tick_ = 0;
  std::uint32_t last_tick_ = 0;
  std::uint32_t key_tick_ = 0;  // BIOS ticks when the key was read
  std::uint8_t masks_before_[2] = {};  // the PICs' masks (ports 21h, A1h) as the program found them
};

}  // namespace intro::platform::dos
