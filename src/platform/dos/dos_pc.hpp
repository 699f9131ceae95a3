// PLATFORM: a real PC under DOS: 386 or later, VGA, the BIOS and DOS (or
//   DOSBox), running INTRO.EXE in flat real mode (start.S).
// LIMITATIONS: refuses virtual 8086 mode (EMM386 and similar memory managers);
//   a driver that resets the segment limits from an interrupt (a disk cache
//   writing behind through XMS) makes the program fault; the closing message
//   goes to DOS's standard output, so it can be redirected.
// DEPENDENCIES: none: no C library, no libgcc; memcpy, memmove and memset
//   come from runtime.cpp.
//
// Each operation is the PC service that pc.hpp names: INT 10h for the mode
// and the DAC block, ports 3DAh, 3C8h and 3C9h, screen memory at A000:0000,
// INT 16h for the keyboard, INT 21h for the message and the exit. The
// display sets the pace: how long port 3DAh's bit 3 stays 1 is the card's
// (about two scan lines on a VGA and in DOSBox), see docs/dos.md.
#pragma once

#include "core/pc.hpp"

namespace intro::platform::dos {

class DosMusic;

// Each DAC block is shown until the next active display begins (one refresh
// a fade step), as on the simulated PC. With music (set_music), the card is
// fed where the intro waits, between the looks at the retrace bit, and the
// music is told when a refresh begins and when the key is read, which
// starts the exit (dos_music.hpp); nothing else the engine calls changes.
class DosPc : public Pc {
 public:
  void set_music(DosMusic* music) { music_ = music; }

  void set_video_mode(VideoMode mode) override;
  void set_dac_block(DacBlock colours) override;
  ScreenSpan screen() override;
  bool in_retrace() override;
  void wait_retrace_start() override;
  void wait_in_retrace() override;
  void write_dac_index(std::uint8_t index) override;
  void write_dac_data(std::span<const std::uint8_t> bytes) override;
  bool key_waiting() override;
  std::uint16_t read_key() override;
  void display_string(std::span<const std::uint8_t> text) override;
  void terminate(std::uint8_t return_code) override;

 protected:
  DosMusic* music_ = nullptr;

 private:
  void hold_until_next_display();
};

}  // namespace intro::platform::dos
