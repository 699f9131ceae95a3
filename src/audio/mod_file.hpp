// Writes 4-channel ProTracker modules ("M.K."): the default tune's generator
// and the tests make their modules with it.
//
// The layout, all 16-bit values big-endian:
//   20 bytes   title
//   31 x 30    sample headers: 22 name, 2 length in words, 1 finetune
//              (low nibble), 1 volume 0-64, 2 loop start in words,
//              2 loop length in words (1: no loop)
//   1          song length (orders, 1-128), 1 restart byte (127)
//   128        order table: the pattern played at each order
//   4          "M.K."
//   1024 each  patterns: 64 rows x 4 channels x 4 bytes
//   ...        sample data, signed 8-bit, in sample order
// A note's 4 bytes: sample high nibble | period bits 8-11, period bits 0-7,
// sample low nibble << 4 | effect, effect parameter.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace intro::audio::mod {

inline constexpr std::size_t kChannels = 4;
inline constexpr std::size_t kRows = 64;
inline constexpr std::size_t kSamples = 31;

// Amiga periods of ProTracker's three octaves at finetune 0: C-1 to B-3.
inline constexpr std::array<std::uint16_t, 36> kPeriods = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,  //
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,  //
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

struct Sample {
  std::string name;
  std::vector<std::int8_t> data;  // an even number of bytes, at most 131,070
  std::uint8_t volume = 64;
  std::uint32_t loop_start = 0;   // bytes, even
  std::uint32_t loop_bytes = 0;   // 0: plays once
};

struct Note {
  int note = -1;            // index into kPeriods, -1 for none
  std::uint8_t sample = 0;  // 1-31, 0 for none
  std::uint8_t effect = 0;
  std::uint8_t param = 0;
};

using Row = std::array<Note, kChannels>;
using Pattern = std::array<Row, kRows>;

struct Module {
  std::string title;
  std::vector<Sample> samples;           // up to 31
  std::vector<std::uint8_t> orders;      // 1 to 128 pattern numbers
  std::vector<Pattern> patterns;
};

inline std::vector<std::uint8_t> write(const Module& m) {
  if (m.samples.size() > kSamples || m.orders.empty() || m.orders.size() > 128 || m.patterns.empty()) {
    throw std::invalid_argument("a module needs 1-31 samples, 1-128 orders and a pattern");
  }
  std::vector<std::uint8_t> out;
  auto text = [&](const std::string& s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out.push_back(i < s.size() ? static_cast<std::uint8_t>(s[i]) : 0);
  };
  auto be16 = [&](std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
  };
  text(m.title, 20);
  for (std::size_t i = 0; i < kSamples; ++i) {
    const Sample s = i < m.samples.size() ? m.samples[i] : Sample{};
    if (s.data.size() % 2 != 0 || s.data.size() > 131'070 || s.loop_start % 2 != 0 || s.loop_bytes % 2 != 0 ||
        s.loop_start + s.loop_bytes > s.data.size() || s.volume > 64) {
      throw std::invalid_argument("sample " + std::to_string(i + 1) + " does not fit a module");
    }
    text(s.name, 22);
    be16(static_cast<std::uint32_t>(s.data.size() / 2));
    out.push_back(0);
    out.push_back(s.volume);
    be16(s.loop_bytes > 0 ? s.loop_start / 2 : 0);
    be16(s.loop_bytes > 0 ? s.loop_bytes / 2 : 1);
  }
  out.push_back(static_cast<std::uint8_t>(m.orders.size()));
  out.push_back(127);
  for (std::size_t i = 0; i < 128; ++i) out.push_back(i < m.orders.size() ? m.orders[i] : 0);
  text("M.K.", 4);
  for (const Pattern& p : m.patterns) {
    for (const Row& row : p) {
      for (const Note& n : row) {
        const std::uint16_t period = n.note >= 0 ? kPeriods.at(static_cast<std::size_t>(n.note)) : 0;
        out.push_back(static_cast<std::uint8_t>((n.sample & 0xF0) | (period >> 8)));
        out.push_back(static_cast<std::uint8_t>(period));
        out.push_back(static_cast<std::uint8_t>(((n.sample & 0x0F) << 4) | (n.effect & 0x0F)));
        out.push_back(n.param);
      }
    }
  }
  for (const Sample& s : m.samples) {
    for (const std::int8_t v : s.data) out.push_back(static_cast<std::uint8_t>(v));
  }
  return out;
}

}  // namespace intro::audio::mod
