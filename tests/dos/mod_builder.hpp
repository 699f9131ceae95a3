// Small ProTracker modules made by the tests: samples of simple waveforms,
// written by the one MOD writer (audio/mod_file.hpp), cell by cell.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/mod_file.hpp"
#include "audio/music.hpp"

namespace intro::testing {

using ModBuilder = audio::mod::Module;
using ModSample = audio::mod::Sample;
using ModCell = audio::mod::Note;

// Notes by name, as indices into audio::mod::kPeriods: C-1 is 0 (period 856), B-3 is 35 (113).
enum : int { C1 = 0, A1 = 9, C2 = 12, D2 = 14, E2 = 16, F2 = 17, G2 = 19, A2 = 21, B2 = 23, C3 = 24, B3 = 35 };

// One period of a waveform, `bytes` long: 0 sine, 1 square, 2 saw, 3 a
// decaying noise burst (a drum).
inline std::vector<std::int8_t> waveform(int kind, std::size_t bytes, int amplitude = 100) {
  std::vector<std::int8_t> out(bytes);
  // A fixed seed gives the same drum on every run.
  std::uint32_t noise = 12345;
  for (std::size_t i = 0; i < bytes; ++i) {
    double v = 0;
    const double phase = static_cast<double>(i) / static_cast<double>(bytes);
    switch (kind) {
      case 0: v = std::sin(phase * 2 * M_PI); break;
      case 1: v = phase < 0.5 ? 1 : -1; break;
      case 2: v = 2 * phase - 1; break;
      default:
        noise = noise * 1103515245u + 12345u;
        v = (static_cast<double>(noise >> 16 & 0xFF) / 127.5 - 1) * std::exp(-5 * phase);
        break;
    }
    out[i] = static_cast<std::int8_t>(std::lround(v * amplitude));
  }
  return out;
}

// A looped instrument: `cycles` periods of `kind` repeated, each 32 bytes.
inline ModSample looped(int kind, std::uint8_t volume = 64, int cycles = 4) {
  ModSample s;
  for (int i = 0; i < cycles; ++i) {
    const auto one = waveform(kind, 32);
    s.data.insert(s.data.end(), one.begin(), one.end());
  }
  s.volume = volume;
  s.loop_start = 0;
  s.loop_bytes = static_cast<std::uint32_t>(s.data.size());
  return s;
}

inline ModSample one_shot(int kind, std::size_t bytes, std::uint8_t volume = 64) {
  ModSample s;
  s.data = waveform(kind, bytes);
  s.volume = volume;
  return s;
}

// A module as the kit carries music: full volume, looping, from its start.
inline audio::Music music_of(std::vector<std::uint8_t> module, std::string name = "tune.mod") {
  audio::Music m;
  m.name = std::move(name);
  m.module = std::move(module);
  return m;
}

}  // namespace intro::testing
