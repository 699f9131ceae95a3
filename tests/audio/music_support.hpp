// Small modules for the music tests, made here so that no module file is shipped.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <vector>

#include <libopenmpt/libopenmpt.hpp>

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
  for (std::size_t p = 0; p < 2; ++p) {
    mod::Pattern& pattern = m.patterns[p];
    for (std::size_t row = 0; row < 16; ++row) {
      const int n = static_cast<int>(row);
      if (row % 2 == 0) pattern[row][0] = {12 + (n * 5 + static_cast<int>(p) * 7) % 24, 1, 0, 0};
      if (row % 4 == 0) pattern[row][1] = {24, 2, 0, 0};
      if (row % 2 == 1) pattern[row][2] = {(n * 3) % 36, 1, 0xC, 40};
    }
    pattern[15][3] = {-1, 0, 0xD, 0};  // the pattern breaks after 16 rows
  }
  m.patterns[1][8][2] = {-1, 0, 0xA, 0x02};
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

struct Wav {
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
  std::uint16_t bits = 0;
  std::uint32_t riff_bytes = 0;
  std::uint32_t data_bytes = 0;        // as the header says
  std::vector<std::int16_t> samples;   // interleaved, all that follow the header
  std::size_t frames() const { return samples.size() / 2; }
};

// A canonical 44-byte-header WAV; nullopt if the file is not one.
// A Scream Tracker 2 module: libopenmpt reads it, the page's and the
// Windows player's (MOD, S3M, XM and IT only) do not.
inline std::vector<std::uint8_t> stm_module() {
  std::vector<std::uint8_t> m(48 + 31 * 32 + 128 + 1024, 0);
  const std::string_view name = "!Scream!";
  std::copy(name.begin(), name.end(), m.begin() + 20);
  m[28] = 0x1A;
  m[29] = 2;   // a module
  m[30] = 2;   // version 2.21
  m[31] = 21;
  m[32] = 0x60;
  m[33] = 1;   // one pattern
  m[34] = 64;
  std::fill(m.begin() + 48 + 31 * 32 + 1, m.begin() + 48 + 31 * 32 + 128, 99);  // orders: pattern 0, then the end
  for (std::size_t cell = 0; cell < 64 * 4; ++cell) m[48 + 31 * 32 + 128 + cell * 4] = 0xFF;  // empty
  return m;
}

inline std::optional<Wav> read_wav(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(&b[8], "WAVEfmt ", 8) != 0 ||
      std::memcmp(&b[36], "data", 4) != 0) {
    return std::nullopt;
  }
  auto u16 = [&](std::size_t at) { return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8); };
  auto u32 = [&](std::size_t at) { return static_cast<std::uint32_t>(u16(at) | std::uint32_t{u16(at + 2)} << 16); };
  Wav w;
  w.riff_bytes = u32(4);
  w.channels = u16(22);
  w.rate = u32(24);
  w.bits = u16(34);
  w.data_bytes = u32(40);
  for (std::size_t at = 44; at + 1 < b.size(); at += 2) w.samples.push_back(static_cast<std::int16_t>(u16(at)));
  return w;
}

// libopenmpt's own render of `module` at 48 kHz, dither off, one read for each
// refresh of 25,175,000 / 359,200 Hz, as many refreshes as `refreshes`.
inline std::vector<std::int16_t> libopenmpt_render(const std::vector<std::uint8_t>& module, std::uint64_t refreshes,
                                                   bool loop = true) {
  std::ostringstream quiet;
  openmpt::module m(module, quiet, {{"dither", "0"}});
  m.set_repeat_count(loop ? -1 : 0);
  std::vector<std::int16_t> out;
  for (std::uint64_t n = 1; n <= refreshes; ++n) {
    const std::uint64_t from = (n - 1) * 48'000 * 359'200 / 25'175'000;
    const std::uint64_t to = n * 48'000 * 359'200 / 25'175'000;
    std::vector<std::int16_t> chunk((to - from) * 2, 0);
    m.read_interleaved_stereo(48'000, to - from, chunk.data());
    out.insert(out.end(), chunk.begin(), chunk.end());
  }
  return out;
}

}  // namespace intro::testing
