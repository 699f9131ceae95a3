// The BLASTER environment variable, as DOS machines and DOSBox set it for a
// Sound Blaster: "A220 I7 D1 H5 T6" (port in hex, IRQ, 8-bit and 16-bit DMA
// channels, card type). Read by INTRO.EXE; freestanding, tested on the host.
#pragma once

#include <cstdint>
#include <string_view>

namespace intro::platform::dos {

struct BlasterSettings {
  std::uint16_t port = 0;   // 210h to 280h
  std::uint8_t irq = 0;     // 2 (as 9 on an AT), 3, 5, 7, 9, 10, 11, 12, 15
  std::uint8_t dma8 = 0xFF;   // 0, 1 or 3; 0xFF: none given
  std::uint8_t dma16 = 0xFF;  // 5, 6 or 7; 0xFF: none given
  std::uint8_t type = 0;    // T: 1 SB, 2 Pro, 3 SB 2.0, 4 Pro 2, 5 Pro MCA, 6 SB16; 0: none given
  const char* error = nullptr;  // null when the settings can be used
};

// Reads the value of BLASTER (without "BLASTER="). Letters in either case,
// fields in any order, unknown fields (P, M, E) ignored.
constexpr BlasterSettings parse_blaster(std::string_view text) {
  BlasterSettings s;
  bool have_port = false;
  bool have_irq = false;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i == text.size()) break;
    const char field = static_cast<char>(text[i] | 0x20);
    ++i;
    const bool hex = field == 'a';
    std::uint32_t value = 0;
    std::size_t digits = 0;
    for (; i < text.size() && text[i] != ' ' && text[i] != '\t'; ++i, ++digits) {
      const char c = static_cast<char>(text[i] | 0x20);
      std::uint32_t d = 0;
      if (c >= '0' && c <= '9') {
        d = static_cast<std::uint32_t>(c - '0');
      } else if (hex && c >= 'a' && c <= 'f') {
        d = static_cast<std::uint32_t>(c - 'a' + 10);
      } else {
        d = 99;
      }
      if (d == 99 || value > 0xFFFF) {
        value = 0x10000;  // not a number: refused below if the field matters
      } else {
        value = value * (hex ? 16 : 10) + d;
      }
    }
    if (digits == 0) value = 0x10000;
    switch (field) {
      case 'a':
        if (value < 0x210 || value > 0x280 || (value & 0x0F) != 0) return {.error = "its port (A) is not 210 to 280"};
        s.port = static_cast<std::uint16_t>(value);
        have_port = true;
        break;
      case 'i':
        if (value == 2) value = 9;  // IRQ 2 arrives as IRQ 9 through the second PIC
        if (value != 3 && value != 5 && value != 7 && value != 9 && value != 10 && value != 11 && value != 12 &&
            value != 15) {
          return {.error = "its IRQ (I) is not one a Sound Blaster uses"};
        }
        s.irq = static_cast<std::uint8_t>(value);
        have_irq = true;
        break;
      case 'd':
        if (value > 3 || value == 2) return {.error = "its 8-bit DMA channel (D) is not 0, 1 or 3"};
        s.dma8 = static_cast<std::uint8_t>(value);
        break;
      case 'h':
        if (value < 5 || value > 7) return {.error = "its 16-bit DMA channel (H) is not 5, 6 or 7"};
        s.dma16 = static_cast<std::uint8_t>(value);
        break;
      case 't':
        if (value < 1 || value > 9) return {.error = "its type (T) is not a number from 1 to 9"};
        s.type = static_cast<std::uint8_t>(value);
        break;
      default: break;
    }
  }
  if (!have_port) return {.error = "it gives no port (A)"};
  if (!have_irq) return {.error = "it gives no IRQ (I)"};
  if (s.dma8 == 0xFF && s.dma16 == 0xFF) return {.error = "it gives no DMA channel (D or H)"};
  return s;
}

}  // namespace intro::platform::dos
