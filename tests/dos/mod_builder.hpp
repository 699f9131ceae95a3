// Small ProTracker modules made by the tests: samples of simple waveforms,
// patterns written cell by cell.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/music.hpp"

namespace intro::testing {

// One note slot, packed into four bytes by bytes(). All zeros is an empty cell, and sample numbers
// count from 1. The period keeps 12 bits and the effect 4; higher bits are dropped.
struct ModCell {
  std::uint8_t sample = 0;
  std::uint16_t period = 0;
  std::uint8_t effect = 0;
  std::uint8_t param = 0;
};

// Keep data to an even length: the header counts words of two bytes, while bytes() writes each
// byte, so an odd one would shift the samples after it.
struct ModSample {
  std::vector<std::int8_t> data;
  std::uint8_t volume = 64;
  std::int8_t finetune = 0;
  std::uint32_t loop_start = 0;   // bytes, even
  std::uint32_t loop_length = 0;  // bytes, even; 0: no loop
};

// Set channels before the first call of cell(), because each pattern is sized from it when it is
// created.
struct ModBuilder {
  std::uint32_t channels = 4;
  std::vector<ModSample> samples;  // sample 1 first
  std::vector<std::uint8_t> orders;
  std::vector<std::vector<ModCell>> patterns;  // 64 * channels cells each
  std::uint8_t restart = 0;
  std::string signature;  // empty: from the channel count

  // Adds empty patterns up to the one asked for. With 4 channels, row 2 and channel 1 give index 2
  // * 4 + 1 = 9. The row must be below 64 and the channel below channels; neither is checked.
  ModCell& cell(std::uint32_t pattern, std::uint32_t row, std::uint32_t channel) {
    while (patterns.size() <= pattern) patterns.emplace_back(64 * channels);
    return patterns[pattern][row * channels + channel];
  }

  std::vector<std::uint8_t> bytes() const {
    // 20 bytes of title, 31 sample headers of 30, the song length, the restart byte, 128 orders
    // and a signature of 4 make 1084.
    std::vector<std::uint8_t> out(1084, 0);
    const std::string title = "test module";
    std::copy(title.begin(), title.end(), out.begin());
    for (std::size_t s = 0; s < samples.size() && s < 31; ++s) {
      std::uint8_t* h = out.data() + 20 + s * 30;
      const ModSample& sample = samples[s];
      // MOD files store words high byte first, the reverse of the EXE header.
      const auto put16 = [](std::uint8_t* p, std::uint32_t v) {
        p[0] = static_cast<std::uint8_t>(v >> 8);
        p[1] = static_cast<std::uint8_t>(v);
      };
      put16(h + 22, static_cast<std::uint32_t>(sample.data.size() / 2));
      h[24] = static_cast<std::uint8_t>(sample.finetune & 15);
      h[25] = sample.volume;
      put16(h + 26, sample.loop_start / 2);
      // A loop length of one word is how the format says that a sample does not loop.
      put16(h + 28, sample.loop_length == 0 ? 1 : sample.loop_length / 2);
    }
    out[950] = static_cast<std::uint8_t>(orders.size());
    out[951] = restart;
    // There is space for 128 orders; more would run into the signature at 1080.
    for (std::size_t i = 0; i < orders.size(); ++i) out[952 + i] = orders[i];
    std::string sig = signature;
    // The default suits counts of one digit, such as 8CHN; the signature has to stay within four
    // characters.
    if (sig.empty()) sig = channels == 4 ? "M.K." : std::to_string(channels) + "CHN";
    std::copy(sig.begin(), sig.end(), out.begin() + 1080);
    for (const auto& pattern : patterns) {
      for (const ModCell& c : pattern) {
        // The sample number is split over two bytes: {1, 428, 0xC, 20} becomes 01 AC 1C 14, as 428
        // is 0x1AC.
        out.push_back(static_cast<std::uint8_t>((c.sample & 0xF0) | (c.period >> 8 & 0x0F)));
        out.push_back(static_cast<std::uint8_t>(c.period));
        out.push_back(static_cast<std::uint8_t>((c.sample & 0x0F) << 4 | (c.effect & 0x0F)));
        out.push_back(c.param);
      }
    }
    for (const ModSample& s : samples) {
      for (const std::int8_t v : s.data) out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
  }
};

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
  // The loop spans whole periods, 4 * 32 = 128 bytes by default, so its end joins its start
  // smoothly.
  s.loop_length = static_cast<std::uint32_t>(s.data.size());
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
