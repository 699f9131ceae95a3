// Small modules for the music tests, made here so that no module file is shipped.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/mod_file.hpp"

namespace intro::testing {

// A 4-channel MOD of two patterns (1.92 s each at speed 6, 125 BPM): a
// looped square lead, a decaying noise hit and a volume slide, so that the
// samples differ everywhere and a shift of one sample shows. Its song is
// orders 0, 1, 0: 5.76 s, then it loops to its start.
inline std::vector<std::uint8_t> small_module() {
  namespace mod = audio::mod;
  mod::Module m;
  m.title = "test tune";
  mod::Sample square;
  square.name = "square";
  for (int i = 0; i < 32; ++i) square.data.push_back(static_cast<std::int8_t>(i < 16 ? 50 : -50));
  square.loop_bytes = 32;
  mod::Sample noise;
  noise.name = "noise";
  std::uint32_t r = 1;
  for (int i = 0; i < 1200; ++i) {
    r = r * 1103515245U + 12345U;
    noise.data.push_back(static_cast<std::int8_t>((static_cast<int>((r >> 16) & 0xFF) - 128) * (1200 - i) / 1200));
  }
  m.samples = {square, noise};
  m.patterns.resize(2);
  for (int row = 0; row < 16; ++row) {
    for (int p = 0; p < 2; ++p) {
      m.patterns[static_cast<std::size_t>(p)][row * 4][0] = {12 + (row * 5 + p * 7) % 24, 1, 0, 0};
      m.patterns[static_cast<std::size_t>(p)][row * 4][1] = {24, 2, 0, 0};
      m.patterns[static_cast<std::size_t>(p)][row * 4 + 2][2] = {(row * 3) % 36, 1, 0xC, 40};
    }
  }
  m.patterns[1][32][2].effect = 0xA;
  m.patterns[1][32][2].param = 0x02;
  m.orders = {0, 1, 0};
  return mod::write(m);
}

// An S3M whose order list is empty: libopenmpt reads it and finds nothing to play.
inline std::vector<std::uint8_t> module_without_orders() {
  std::vector<std::uint8_t> b(96, 0);
  std::memcpy(b.data(), "no orders", 9);
  b[28] = 0x1A;
  b[29] = 16;      // a module
  b[40] = 0x20;    // made by version 3.20
  b[41] = 0x13;
  b[42] = 2;       // unsigned samples
  std::memcpy(&b[44], "SCRM", 4);
  b[48] = 64;      // global volume
  b[49] = 6;       // speed
  b[50] = 125;     // tempo
  b[51] = 0xB0;    // master volume, stereo
  for (int i = 0; i < 32; ++i) b[64 + i] = i < 4 ? static_cast<std::uint8_t>(i) : 255;
  return b;
}

}  // namespace intro::testing
