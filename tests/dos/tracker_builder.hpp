// Small ScreamTracker 3 (S3M) and FastTracker 2 (XM) modules made by the
// tests, in the layouts of audio/mod_song.hpp: samples as the trackers
// store them (S3M's unsigned, XM's delta coded, 8 or 16 bits), patterns
// packed cell by cell.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/mod_song.hpp"

namespace intro::testing {

// Turns in-memory descriptions of S3M and XM modules into the bytes of a module file. A test fills
// an S3mModule or XmModule, mostly through cell(), which adds patterns on demand, and passes it to
// write_s3m or write_xm, which return the whole file in one vector. Both writers append section
// after section and go back to patch sizes and pointers once these are known. They patch through
// put16 and put32, which store the low byte first into bytes that already exist, so room has to be
// made with resize beforehand. Positions are kept as indices, since the vector may move as it
// grows.
inline void put16(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
  v[at] = static_cast<std::uint8_t>(x);
  v[at + 1] = static_cast<std::uint8_t>(x >> 8);
}
inline void put32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
  put16(v, at, x & 0xFFFF);
  put16(v, at + 2, x >> 16);
}

// A sample as a tracker holds it: values -32,768 to 32,767 for 16 bits, -128 to 127 for 8.
struct TrackerSample {
  std::vector<std::int32_t> values;
  bool sixteen = false;
  std::uint8_t volume = 64;
  // write_s3m stores the end, start plus length, while write_xm stores the length itself.
  std::uint32_t loop_start = 0, loop_length = 0;  // frames; 0 length: no loop
  bool ping_pong = false;                          // XM
  std::uint32_t c4_speed = 8363;                   // S3M
  std::int8_t finetune = 0, relative_note = 0;     // XM
  std::uint8_t panning = 128;                      // XM
};

// An S3M cell: `note` as ST3 stores it (octave << 4 | semitone; 255 none, 254 cut), `effect` a letter.
struct S3mCell {
  // The defaults mean an empty cell. No volume is 255 because 0 is a real volume, and instruments
  // count from 1 because 0 is none.
  std::uint8_t note = 255, instrument = 0, volume = 255;
  char effect = 0;
  std::uint8_t param = 0;
};
// Semitones run 0 to 11 within the low four bits: octave 4, semitone 2 gives 0x42.
inline std::uint8_t s3m_note(int octave, int semitone) { return static_cast<std::uint8_t>(octave << 4 | semitone); }

struct S3mModule {
  std::uint32_t channels = 4;
  std::vector<TrackerSample> samples;
  std::vector<std::uint8_t> orders{0};
  // A pattern has 64 rows of 32 channels here, but only the first `channels` of each row are
  // written.
  std::vector<std::array<std::array<S3mCell, 32>, 64>> patterns;
  std::uint8_t speed = 6, tempo = 125, global_volume = 64, master = 0xB0;
  bool signed_samples = false;  // ST3 itself writes unsigned ones
  // Adding a pattern may move the others, so a reference from an earlier call must not be kept
  // across one that names a new pattern. Row and channel are not grown: they stay below 64 and 32.
  S3mCell& cell(std::size_t pattern, std::size_t row, std::size_t channel) {
    if (patterns.size() <= pattern) patterns.resize(pattern + 1);
    return patterns[pattern][row][channel];
  }
};

inline std::vector<std::uint8_t> write_s3m(const S3mModule& m) {
  namespace s3m = audio::song::s3m;
  std::vector<std::uint8_t> out(s3m::kHeaderBytes, 0);
  out[0x1C] = 0x1A;
  out[0x1D] = 16;
  // The order count is kept even: three orders are stored as four, the last being the 255 pushed
  // after them.
  const std::uint32_t orders = static_cast<std::uint32_t>(m.orders.size() + (m.orders.size() & 1));
  put16(out, s3m::kOrdersAt, orders);
  put16(out, s3m::kSamplesAt, static_cast<std::uint32_t>(m.samples.size()));
  put16(out, s3m::kPatternsAt, static_cast<std::uint32_t>(m.patterns.size()));
  put16(out, s3m::kTrackerAt, 0x1320);
  // This flag has to agree with how the sample values are converted below.
  put16(out, s3m::kSampleFormatAt, m.signed_samples ? 1 : 2);
  out[0x2C] = 'S', out[0x2D] = 'C', out[0x2E] = 'R', out[0x2F] = 'M';
  out[s3m::kGlobalVolumeAt] = m.global_volume;
  out[s3m::kSpeedAt] = m.speed;
  out[s3m::kTempoAt] = m.tempo;
  out[s3m::kMasterAt] = m.master;
  // Four channels give 0, 8, 1, 9, and then 255 for the unused ones.
  for (std::uint32_t i = 0; i < 32; ++i) {
    // Left and right by turns: left channels 0 to 7, right 8 to 15.
    out[s3m::kChannelsAt + i] = i < m.channels ? static_cast<std::uint8_t>((i & 1) != 0 ? 8 + i / 2 : i / 2) : 255;
  }
  for (std::uint8_t o : m.orders) out.push_back(o);
  if (m.orders.size() & 1) out.push_back(255);
  // The pointer table has two bytes for each sample and then for each pattern, filled in as each
  // is placed.
  const std::size_t pointers = out.size();
  out.resize(out.size() + 2 * (m.samples.size() + m.patterns.size()), 0);
  // Pointers count units of 16 bytes, so whatever they point at must start on a multiple of 16:
  // size 0x123 grows to 0x130.
  const auto align = [&] { out.resize((out.size() + 15) & ~std::size_t{15}, 0); };
  std::vector<std::size_t> headers;
  for (std::size_t i = 0; i < m.samples.size(); ++i) {
    align();
    put16(out, pointers + 2 * i, static_cast<std::uint32_t>(out.size() / 16));
    // Kept because a header's data pointer is known only when the sample data is laid out, after
    // the patterns.
    headers.push_back(out.size());
    out.resize(out.size() + s3m::kSampleHeaderBytes, 0);
  }
  for (std::size_t p = 0; p < m.patterns.size(); ++p) {
    align();
    put16(out, pointers + 2 * (m.samples.size() + p), static_cast<std::uint32_t>(out.size() / 16));
    const std::size_t at = out.size();
    out.resize(out.size() + 2, 0);
    for (const auto& row : m.patterns[p]) {
      for (std::uint32_t ch = 0; ch < m.channels; ++ch) {
        const S3mCell& c = row[ch];
        // The low five bits hold the channel, the top three say which fields follow.
        std::uint8_t what = static_cast<std::uint8_t>(ch);
        if (c.note != 255 || c.instrument != 0) what |= 0x20;
        if (c.volume != 255) what |= 0x40;
        if (c.effect != 0) what |= 0x80;
        // An empty cell must be left out: on channel 0 its byte would be 0, which ends the row.
        if ((what & 0xE0) == 0) continue;
        out.push_back(what);
        // Note and instrument share one flag, so an instrument alone still writes note 255.
        if ((what & 0x20) != 0) out.push_back(c.note), out.push_back(c.instrument);
        if ((what & 0x40) != 0) out.push_back(c.volume);
        // Letters are stored from 1, so 'C' becomes 3. A param without an effect is dropped.
        if ((what & 0x80) != 0) out.push_back(static_cast<std::uint8_t>(c.effect - 'A' + 1)), out.push_back(c.param);
      }
      out.push_back(0);
    }
    // The packed length counts its own two bytes: a pattern with no cells is 64 row ends plus 2,
    // or 66.
    put16(out, at, static_cast<std::uint32_t>(out.size() - at));
  }
  for (std::size_t i = 0; i < m.samples.size(); ++i) {
    const TrackerSample& s = m.samples[i];
    align();
    const std::size_t data = out.size();
    for (const std::int32_t v : s.values) {
      if (s.sixteen) {
        // Unsigned samples are shifted by half the range: -32,768 becomes 0 and 0 becomes 32,768.
        const std::uint32_t u = static_cast<std::uint32_t>(m.signed_samples ? v : v + 32768);
        out.push_back(static_cast<std::uint8_t>(u)), out.push_back(static_cast<std::uint8_t>(u >> 8));
      } else {
        out.push_back(static_cast<std::uint8_t>(m.signed_samples ? v : v + 128));
      }
    }
    const std::size_t h = headers[i];
    out[h] = 1;
    // The 24-bit pointer is split with its high byte first, then the low word: data at 0x123450 is
    // unit 0x12345, stored as 0x01 and 0x2345.
    out[h + s3m::kDataPointerAt] = static_cast<std::uint8_t>(data >> 20);
    put16(out, h + s3m::kDataPointerAt + 1, static_cast<std::uint32_t>((data >> 4) & 0xFFFF));
    // Length and loop points count frames here, for 16-bit samples too, unlike in XM.
    put32(out, h + s3m::kLengthAt, static_cast<std::uint32_t>(s.values.size()));
    put32(out, h + s3m::kLoopStartAt, s.loop_start);
    put32(out, h + s3m::kLoopEndAt, s.loop_start + s.loop_length);
    out[h + s3m::kVolumeAt] = s.volume;
    out[h + s3m::kSampleFlagsAt] = static_cast<std::uint8_t>((s.loop_length != 0 ? 1 : 0) | (s.sixteen ? 4 : 0));
    put32(out, h + s3m::kC4SpeedAt, s.c4_speed);
    out[h + 0x4C] = 'S', out[h + 0x4D] = 'C', out[h + 0x4E] = 'R', out[h + 0x4F] = 'S';
  }
  return out;
}

// An XM cell: `note` 1 to 96 (C-4 is 49), 97 key off, 0 none; `effect` as XM numbers it (0-35).
struct XmCell {
  // Zero means an absent field, except that effect 0 with a param is an arpeggio; the param has
  // its own flag and is still written.
  std::uint8_t note = 0, instrument = 0, volume = 0, effect = 0, param = 0;
};

struct XmEnvelope {
  std::vector<std::pair<std::uint16_t, std::uint16_t>> points;  // tick, value 0-64
  // These are indices into `points`, not ticks.
  std::uint8_t sustain = 0, loop_start = 0, loop_end = 0;
  bool on = false, has_sustain = false, has_loop = false;
};

struct XmInstrument {
  std::vector<TrackerSample> samples;
  // Entry k serves note k + 1, so C-4 (49) looks at entry 48. The zeros send every note to the
  // first sample.
  std::array<std::uint8_t, 96> keymap{};  // the sample for each note
  XmEnvelope volume, panning;
  std::uint16_t fadeout = 0;
  std::uint8_t vibrato_type = 0, vibrato_sweep = 0, vibrato_depth = 0, vibrato_rate = 0;
};

struct XmModule {
  std::uint32_t channels = 4;
  std::vector<XmInstrument> instruments;
  std::vector<std::uint8_t> orders{0};
  std::uint8_t restart = 0;
  std::vector<std::vector<std::array<XmCell, 32>>> patterns;  // each pattern's rows
  bool linear = true;
  std::uint8_t speed = 6, tempo = 125;
  // A pattern gets at least 64 rows when first touched, and row 70 makes it 71. Patterns skipped
  // over on the way to a higher one stay at zero rows. As in S3mModule, growth can invalidate
  // references returned earlier.
  XmCell& cell(std::size_t pattern, std::size_t row, std::size_t channel) {
    if (patterns.size() <= pattern) patterns.resize(pattern + 1);
    if (patterns[pattern].size() <= row) patterns[pattern].resize(row < 64 ? 64 : row + 1);
    return patterns[pattern][row][channel];
  }
};

inline std::vector<std::uint8_t> write_xm(const XmModule& m) {
  namespace xm = audio::song::xm;
  // The 276 counts from the header's size field: 20 bytes of fields and 256 order slots, so the
  // orders are written in place and cannot exceed 256.
  std::vector<std::uint8_t> out(60 + 276, 0);
  const std::string id = "Extended Module: ";
  std::copy(id.begin(), id.end(), out.begin());
  out[37] = 0x1A;
  put16(out, 58, 0x0104);
  put32(out, xm::kHeaderSizeAt, 276);
  put16(out, xm::kSongLengthAt, static_cast<std::uint32_t>(m.orders.size()));
  put16(out, xm::kRestartAt, m.restart);
  put16(out, xm::kChannelsAt, m.channels);
  put16(out, xm::kPatternsAt, static_cast<std::uint32_t>(m.patterns.size()));
  put16(out, xm::kInstrumentsAt, static_cast<std::uint32_t>(m.instruments.size()));
  put16(out, xm::kFlagsAt, m.linear ? 1 : 0);
  put16(out, xm::kSpeedAt, m.speed);
  put16(out, xm::kTempoAt, m.tempo);
  for (std::size_t i = 0; i < m.orders.size(); ++i) out[xm::kOrdersAt + i] = m.orders[i];
  for (const auto& pattern : m.patterns) {
    std::vector<std::uint8_t> packed;
    for (const auto& row : pattern) {
      for (std::uint32_t ch = 0; ch < m.channels; ++ch) {
        const XmCell& c = row[ch];
        // Cells carry no channel number and are found by position, so even an empty one must write
        // its 0x80.
        std::uint8_t what = 0x80;
        if (c.note != 0) what |= 1;
        if (c.instrument != 0) what |= 2;
        if (c.volume != 0) what |= 4;
        if (c.effect != 0) what |= 8;
        if (c.param != 0) what |= 16;
        // A reader knows this form by the first byte's clear top bit, which holds as notes go no
        // higher than 97.
        if (what == 0x9F) {
          // All five: the unpacked form.
          packed.insert(packed.end(), {c.note, c.instrument, c.volume, c.effect, c.param});
          continue;
        }
        packed.push_back(what);
        // Fields follow in the order of their bits: note 49 with instrument 1 packs to 0x83, 49,
        // 1.
        for (const auto& [bit, v] : {std::pair{1, c.note}, {2, c.instrument}, {4, c.volume}, {8, c.effect}, {16, c.param}}) {
          if ((what & bit) != 0) packed.push_back(v);
        }
      }
    }
    // The nine-byte pattern header gives its own length, the row count and the packed size, which
    // leaves the header out.
    const std::size_t at = out.size();
    out.resize(at + 9, 0);
    put32(out, at, 9);
    put16(out, at + 5, static_cast<std::uint32_t>(pattern.size()));
    put16(out, at + 7, static_cast<std::uint32_t>(packed.size()));
    out.insert(out.end(), packed.begin(), packed.end());
  }
  for (const XmInstrument& ins : m.instruments) {
    const std::size_t at = out.size();
    // Without samples an instrument ends right after its sample count, and the keymap, envelopes
    // and the rest are not written.
    const std::uint32_t size = ins.samples.empty() ? 29 : 263;
    out.resize(at + size, 0);
    put32(out, at, size);
    put16(out, at + xm::kInstrumentSamplesAt, static_cast<std::uint32_t>(ins.samples.size()));
    if (!ins.samples.empty()) {
      put32(out, at + xm::kSampleHeaderSizeAt, xm::kSampleHeaderBytes);
      for (std::size_t k = 0; k < 96; ++k) out[at + xm::kKeymapAt + k] = ins.keymap[k];
      // Sustain point, loop start and loop end lie in consecutive bytes, so one offset serves all
      // three.
      const auto envelope = [&](const XmEnvelope& e, std::uint32_t points_at, std::uint32_t count_at, std::uint32_t sustain_at,
                                std::uint32_t type_at) {
        for (std::size_t i = 0; i < e.points.size(); ++i) {
          put16(out, at + points_at + 4 * i, e.points[i].first);
          put16(out, at + points_at + 4 * i + 2, e.points[i].second);
        }
        out[at + count_at] = static_cast<std::uint8_t>(e.points.size());
        out[at + sustain_at] = e.sustain;
        out[at + sustain_at + 1] = e.loop_start;
        out[at + sustain_at + 2] = e.loop_end;
        out[at + type_at] = static_cast<std::uint8_t>((e.on ? 1 : 0) | (e.has_sustain ? 2 : 0) | (e.has_loop ? 4 : 0));
      };
      envelope(ins.volume, xm::kVolumeEnvelopeAt, xm::kVolumePointsAt, xm::kVolumeSustainAt, xm::kVolumeTypeAt);
      envelope(ins.panning, xm::kPanningEnvelopeAt, xm::kPanningPointsAt, xm::kPanningSustainAt, xm::kPanningTypeAt);
      out[at + xm::kVibratoTypeAt] = ins.vibrato_type;
      out[at + xm::kVibratoTypeAt + 1] = ins.vibrato_sweep;
      out[at + xm::kVibratoTypeAt + 2] = ins.vibrato_depth;
      out[at + xm::kVibratoTypeAt + 3] = ins.vibrato_rate;
      put16(out, at + xm::kFadeoutAt, ins.fadeout);
    }
    // All of an instrument's sample headers come before any of its data, hence two loops in the
    // same order.
    for (const TrackerSample& s : ins.samples) {
      const std::size_t h = out.size();
      out.resize(h + xm::kSampleHeaderBytes, 0);
      // XM counts lengths and loops in bytes: 100 frames of 16 bits are stored as 200.
      const std::uint32_t unit = s.sixteen ? 2 : 1;
      put32(out, h + xm::kLengthAt, static_cast<std::uint32_t>(s.values.size()) * unit);
      put32(out, h + xm::kLoopStartAt, s.loop_start * unit);
      put32(out, h + xm::kLoopLengthAt, s.loop_length * unit);
      out[h + xm::kVolumeAt] = s.volume;
      out[h + xm::kFinetuneAt] = static_cast<std::uint8_t>(s.finetune);
      // Without a loop length ping_pong has no effect; a 16-bit ping-pong loop gives 18.
      out[h + xm::kTypeAt] = static_cast<std::uint8_t>((s.loop_length == 0 ? 0 : s.ping_pong ? 2 : 1) | (s.sixteen ? 16 : 0));
      out[h + xm::kPanningAt] = s.panning;
      out[h + xm::kRelativeNoteAt] = static_cast<std::uint8_t>(s.relative_note);
    }
    for (const TrackerSample& s : ins.samples) {
      // Each sample's deltas start from 0 and wrap at the sample's width. In 8 bits, 100, 120,
      // -100 is stored as 100, 20, 36, and 120 + 36 = 156 reads back as -100.
      std::int32_t last = 0;
      for (const std::int32_t v : s.values) {
        const std::uint32_t delta = static_cast<std::uint32_t>(v - last);
        last = v;
        out.push_back(static_cast<std::uint8_t>(delta));
        if (s.sixteen) out.push_back(static_cast<std::uint8_t>(delta >> 8));
      }
    }
  }
  return out;
}

}  // namespace intro::testing
