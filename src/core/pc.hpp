// The PC services the intro uses, and nothing more: the engine's only way out.
//
// Each operation stands for one BIOS, DOS or VGA service of the PC the intro
// runs on under DOS. The engine owns this interface; each backend under
// platform/ (simulated PC, window, terminal, real DOS) implements it with the
// effects listed here, which are all that callers rely on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/vga.hpp"

namespace intro {

enum class VideoMode : std::uint8_t {
  text_80x25 = 0x03,   // 80 x 25 colour text, its own colours, cleared, cursor top left
  graphics_320x200 = 0x13,  // 320 x 200 x 256 colours, cleared to colour 0
};

using DacBlock = std::span<const std::uint8_t, vga::kPaletteBytes>;
using ScreenSpan = std::span<std::uint8_t, vga::kScreenBytes>;

class Pc {
 public:
  virtual ~Pc() = default;

  // INT 10h function 00h.
  virtual void set_video_mode(VideoMode mode) = 0;
  // INT 10h function 10h/12h for colours 0 to 255: 6-bit red, green, blue each.
  virtual void set_dac_block(DacBlock colours) = 0;
  // Mode 13h screen memory at segment A000h: byte y * 320 + x is pixel (x, y);
  // a write shows at the next refresh.
  virtual ScreenSpan screen() = 0;

  // Input Status #1 (port 3DAh), bit 3: true while the display is in
  // vertical retrace.
  virtual bool in_retrace() = 0;
  // Wait while bit 3 is 1, then until it is 1: returns at the very start of a
  // vertical retrace, never in the middle of one.
  virtual void wait_retrace_start() = 0;
  // Wait until bit 3 is 1; returns at once during a retrace.
  virtual void wait_in_retrace() = 0;

  // Port 3C8h: DAC write index.
  virtual void write_dac_index(std::uint8_t index) = 0;
  // Port 3C9h, byte after byte (an `rep outsb`): red, green, blue per colour;
  // the index advances after every third byte and wraps from 255 to 0.
  virtual void write_dac_data(std::span<const std::uint8_t> bytes) = 0;

  // INT 16h function 01h: is a keystroke waiting? It stays in the buffer.
  virtual bool key_waiting() = 0;
  // INT 16h function 00h: removes the waiting keystroke (scan code << 8 | ASCII).
  virtual std::uint16_t read_key() = 0;

  // INT 21h function 09h: writes the characters before the first "$" of
  // `text` to the console. The caller passes everything up to where its memory
  // ends, so a missing "$" cannot make the platform read past it.
  virtual void display_string(std::span<const std::uint8_t> text) = 0;
  // INT 21h function 4Ch. On DOS this never returns; a hosted backend records
  // the code and returns, and run_intro then returns to its host at once.
  virtual void terminate(std::uint8_t return_code) = 0;
};

}  // namespace intro
