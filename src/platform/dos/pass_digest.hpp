// The digest of what a pass leaves on the PC: the DAC, then screen memory.
//
// INTROD.EXE writes one after every frame-loop pass; the DOS tests compute the
// same from the simulated PC's snapshots. 32-bit words, little-endian, each
// mixed in with a rotate, an xor and a multiply: cheap enough in 16-bit code
// to run after every pass.
#pragma once

#include <cstddef>
#include <cstdint>

namespace intro::platform::dos {

inline constexpr std::uint32_t kDigestStart = 0x811C9DC5u;

constexpr std::uint32_t digest_words(std::uint32_t h, const std::uint8_t* bytes, std::size_t n) {
  for (std::size_t i = 0; i + 4 <= n; i += 4) {
    const std::uint32_t w = static_cast<std::uint32_t>(bytes[i]) | static_cast<std::uint32_t>(bytes[i + 1]) << 8 |
                            static_cast<std::uint32_t>(bytes[i + 2]) << 16 |
                            static_cast<std::uint32_t>(bytes[i + 3]) << 24;
    h = ((h << 5 | h >> 27) ^ w) * 0x9E3779B1u;
  }
  return h;
}

}  // namespace intro::platform::dos
