// Writes ProTracker modules (MOD) in the layout of mod_format.hpp: the
// default tune's generator and the tests make their modules with it.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/mod_format.hpp"

namespace intro::audio::mod {

inline constexpr std::size_t kChannels = 4;      // a module's channels unless it says otherwise
inline constexpr std::size_t kRowChannels = 8;   // the most a Row holds

struct Sample {
  std::string name;
  std::vector<std::int8_t> data;  // an even number of bytes, at most 131,070
  std::uint8_t volume = 64;
  std::uint32_t loop_start = 0;   // bytes, even
  std::uint32_t loop_bytes = 0;   // 0: plays once
  std::int8_t finetune = 0;       // -8 to 7
};

struct Note {
  int note = -1;            // index into kPeriods (C-1 to B-3), -1 for none
  std::uint8_t sample = 0;  // 1-31, 0 for none
  std::uint8_t effect = 0;
  std::uint8_t param = 0;
  std::uint16_t period = 0;  // written as it stands when `note` is -1 (any period a cell can hold)
};

using Row = std::array<Note, kRowChannels>;  // the module's first `channels` are written
using Pattern = std::array<Row, kRows>;

struct Module {
  std::string title;
  std::uint32_t channels = kChannels;  // 1 to 32; those past 8 are written empty
  std::vector<Sample> samples;         // up to 31
  std::vector<std::uint8_t> orders;    // 1 to 128 pattern numbers
  std::vector<Pattern> patterns;
  std::uint8_t restart = 127;          // 127: none
  std::string signature;               // empty: "M.K." for 4 channels, "6CHN" and the like for others

  // The cell at `row` of `channel` in pattern `pattern`, which is made (empty) if the module has no such pattern yet.
  Note& cell(std::size_t pattern, std::size_t row, std::size_t channel) {
    if (patterns.size() <= pattern) patterns.resize(pattern + 1);
    return patterns[pattern].at(row).at(channel);
  }
};

inline std::vector<std::uint8_t> write(const Module& m) {
  if (m.samples.size() > kSamples || m.orders.empty() || m.orders.size() > kOrders || m.patterns.empty() ||
      m.channels == 0 || m.channels > kMaxChannels) {
    throw std::invalid_argument("a module needs 1-32 channels, 1-31 samples, 1-128 orders and a pattern");
  }
  std::vector<std::uint8_t> out(kHeaderBytes, 0);
  const auto text = [&](std::uint32_t at, const std::string& s, std::size_t n) {
    for (std::size_t i = 0; i < n && i < s.size(); ++i) out[at + i] = static_cast<std::uint8_t>(s[i]);
  };
  const auto be16 = [&](std::uint32_t at, std::uint32_t v) {
    out[at] = static_cast<std::uint8_t>(v >> 8);
    out[at + 1] = static_cast<std::uint8_t>(v);
  };
  text(0, m.title, kTitleBytes);
  for (std::uint32_t i = 0; i < kSamples; ++i) {
    const Sample s = i < m.samples.size() ? m.samples[i] : Sample{};
    if (s.data.size() % 2 != 0 || s.data.size() > kMaxSampleBytes || s.loop_start % 2 != 0 || s.loop_bytes % 2 != 0 ||
        s.loop_start + s.loop_bytes > s.data.size() || s.volume > 64 || s.finetune < -8 || s.finetune > 7) {
      throw std::invalid_argument("sample " + std::to_string(i + 1) + " does not fit a module");
    }
    const std::uint32_t h = kSampleHeadersAt + i * kSampleHeaderBytes;
    text(h, s.name, kSampleNameBytes);
    be16(h + kSampleLengthAt, static_cast<std::uint32_t>(s.data.size() / 2));
    out[h + kSampleFinetuneAt] = static_cast<std::uint8_t>(s.finetune & 15);
    out[h + kSampleVolumeAt] = s.volume;
    be16(h + kSampleLoopStartAt, s.loop_bytes > 0 ? s.loop_start / 2 : 0);
    be16(h + kSampleLoopLengthAt, s.loop_bytes > 0 ? s.loop_bytes / 2 : 1);
  }
  out[kSongLengthAt] = static_cast<std::uint8_t>(m.orders.size());
  out[kRestartAt] = m.restart;
  for (std::size_t i = 0; i < m.orders.size(); ++i) out[kOrdersAt + i] = m.orders[i];
  const std::string signature =
      !m.signature.empty() ? m.signature : m.channels == 4 ? "M.K." : std::to_string(m.channels) + "CHN";
  text(kSignatureAt, signature, 4);
  // As many patterns as the order table names, however many the module holds.
  const std::uint32_t patterns = pattern_count(out.data());
  for (std::uint32_t p = 0; p < patterns; ++p) {
    for (std::uint32_t row = 0; row < kRows; ++row) {
      for (std::uint32_t ch = 0; ch < m.channels; ++ch) {
        const Note n = p < m.patterns.size() && ch < kRowChannels ? m.patterns[p][row][ch] : Note{};
        if (n.note >= static_cast<int>(kNotes)) throw std::invalid_argument("a note beyond B-3");
        const std::uint16_t period = n.note >= 0 ? kPeriods[n.note] : n.period;
        std::uint8_t cell[kCellBytes];
        write_cell({n.sample, period, n.effect, n.param}, cell);
        out.insert(out.end(), cell, cell + kCellBytes);
      }
    }
  }
  for (const Sample& s : m.samples) {
    for (const std::int8_t v : s.data) out.push_back(static_cast<std::uint8_t>(v));
  }
  return out;
}

}  // namespace intro::audio::mod
