// The tracker formats other than MOD, ScreamTracker 3 (S3M) and FastTracker 2
// (XM), described once: their headers, how their packed patterns are read
// into one cell form, and the tables their pitches are reckoned with. The
// module player reads modules with it; tests/dos/tracker_builder.hpp writes
// them with it.
//
// PLATFORM: any: freestanding C++ (no library), so that INTRO.EXE's 16-bit
//   build includes it as the host does.
//
// S3M, all values little-endian:
//   0     28 title, 1Ah, type 16, 2 reserved
//   20h   orders, samples, patterns (2 each), flags, tracker version,
//         sample format (1 signed, 2 unsigned), "SCRM" at 2Ch
//   30h   global volume 0-64, speed, tempo, master volume (bit 7 stereo),
//         ultraclick, 252 if a panning table follows, 8 reserved, 2 special
//   40h   32 channel settings (255 unused; bit 3 a right channel; bit 7 muted)
//   60h   orders (254 skip, 255 end), then parapointers (16-byte units) to
//         each sample header, then to each pattern, then 32 pannings
//         (bit 5: set; low nibble the position)
// A sample header (80 bytes): type (1 sample), 12 file name, 3 bytes of the
// data's parapointer (high byte first), length, loop start, loop end (4
// each), volume, reserved, packing, flags (1 loop, 2 stereo, 4 16-bit),
// C4 speed (4), ..., 28 name, "SCRS".
// A pattern: 2 bytes of length, then for each of its 64 rows packed cells
// ending in a 0: a byte of channel (low 5 bits) and what follows (20h note
// and instrument, 40h volume, 80h effect and parameter).
//
// XM, all values little-endian:
//   0     "Extended Module: ", 20 title, 1Ah, 20 tracker, 2 version (0104h)
//   60    header size (from here), song length, restart, channels,
//         patterns, instruments, flags (1 linear frequencies), speed, tempo,
//         256 orders
//   60 + header size: the patterns, each a header (4 its size, packing 0,
//   2 rows, 2 packed bytes) and its cells (a byte with bit 7 set says which
//   of note, instrument, volume, effect, parameter follow; otherwise it is
//   the note and all four follow); then the instruments, each a header
//   (4 its size, 22 name, type, 2 samples; with samples: 4 sample header
//   size, 96 the sample for each note, 48 volume envelope, 48 panning
//   envelope, point counts, sustain, loop start and end of each, their
//   flags, auto-vibrato type, sweep, depth, rate, 2 fadeout), then its
//   sample headers (40 bytes: length, loop start, loop length, volume,
//   finetune, type (bits 0-1 loop: 1 forward, 2 ping-pong; bit 4 16-bit),
//   panning, relative note, reserved, 22 name), then their data, delta coded.
#pragma once

#include <cstdint>

namespace intro::audio::song {

enum class Format : std::uint8_t { mod, s3m, xm };

// A cell as S3M and XM rows are read: notes 1 to 120 (C-0 is 1, C-4 49),
// kNoteOff (XM's key off) or kNoteCut (S3M's ^^), 0 for none.
inline constexpr std::uint8_t kNoteOff = 254;
inline constexpr std::uint8_t kNoteCut = 253;
struct Cell {
  std::uint8_t note = 0;
  std::uint8_t instrument = 0;  // 0: none
  std::uint8_t volume = 0;      // XM's volume column as stored; S3M's 0-64 as 10h-50h, its pannings 0-64 as 80h+
  std::uint8_t effect = 0;      // XM: 0-35 (0-F as MOD, 16 G, ...); S3M: 1-26 for A-Z
  std::uint8_t param = 0;
};

// The vibrato's and tremolo's sine, one turn in 64 steps, as libopenmpt tabulates it.
inline constexpr std::int8_t kSine[64] = {
    0,    12,   25,   37,   49,   60,   71,   81,   90,   98,   106,  112,  117,  122,  125,  126,
    127,  126,  125,  122,  117,  112,  106,  98,   90,   81,   71,   60,   49,   37,   25,   12,
    0,    -12,  -25,  -37,  -49,  -60,  -71,  -81,  -90,  -98,  -106, -112, -117, -122, -125, -126,
    -127, -126, -125, -122, -117, -112, -106, -98,  -90,  -81,  -71,  -60,  -49,  -37,  -25,  -12};

// The waveforms of vibrato and tremolo at `position` (0 to 63): 0 sine, 1
// ramp down, 2 square, as libopenmpt reads them (3, random, plays as the sine).
constexpr std::int32_t vibrato_wave(std::uint8_t shape, std::uint8_t position) {
  position &= 63;
  switch (shape & 3) {
    case 1: return (position < 32 ? 0 : 255) - position * 4;
    case 2: return position < 32 ? 127 : -127;
    default: return kSine[position];
  }
}

constexpr std::uint32_t le16(const std::uint8_t* p) { return p[0] | static_cast<std::uint32_t>(p[1]) << 8; }
constexpr std::uint32_t le32(const std::uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

namespace s3m {
inline constexpr std::uint32_t kHeaderBytes = 0x60;
inline constexpr std::uint32_t kOrdersAt = 0x20, kSamplesAt = 0x22, kPatternsAt = 0x24, kFlagsAt = 0x26;
inline constexpr std::uint32_t kTrackerAt = 0x28, kSampleFormatAt = 0x2A, kSignatureAt = 0x2C;
inline constexpr std::uint32_t kGlobalVolumeAt = 0x30, kSpeedAt = 0x31, kTempoAt = 0x32, kMasterAt = 0x33;
inline constexpr std::uint32_t kPanningTableAt = 0x35, kChannelsAt = 0x40;
inline constexpr std::uint32_t kSampleHeaderBytes = 0x50;
inline constexpr std::uint32_t kRows = 64;
inline constexpr std::uint8_t kSignedSamples = 1;
// Sample header offsets.
inline constexpr std::uint32_t kDataPointerAt = 0x0D, kLengthAt = 0x10, kLoopStartAt = 0x14, kLoopEndAt = 0x18;
inline constexpr std::uint32_t kVolumeAt = 0x1C, kPackingAt = 0x1E, kSampleFlagsAt = 0x1F, kC4SpeedAt = 0x20;
inline constexpr std::uint8_t kLoop = 1, kStereo = 2, kSixteenBits = 4;
}  // namespace s3m

namespace xm {
inline constexpr std::uint32_t kHeaderSizeAt = 60;
inline constexpr std::uint32_t kSongLengthAt = 64, kRestartAt = 66, kChannelsAt = 68, kPatternsAt = 70;
inline constexpr std::uint32_t kInstrumentsAt = 72, kFlagsAt = 74, kSpeedAt = 76, kTempoAt = 78, kOrdersAt = 80;
inline constexpr std::uint32_t kMaxOrders = 256, kMaxPatterns = 256, kMaxInstruments = 128, kMaxRows = 256;
inline constexpr std::uint32_t kSampleHeaderBytes = 40;
// Instrument header offsets (past its 4-byte size).
inline constexpr std::uint32_t kInstrumentSamplesAt = 27, kSampleHeaderSizeAt = 29, kKeymapAt = 33;
inline constexpr std::uint32_t kVolumeEnvelopeAt = 129, kPanningEnvelopeAt = 177, kVolumePointsAt = 225;
inline constexpr std::uint32_t kPanningPointsAt = 226, kVolumeSustainAt = 227, kPanningSustainAt = 230;
inline constexpr std::uint32_t kVolumeTypeAt = 233, kPanningTypeAt = 234, kVibratoTypeAt = 235;
inline constexpr std::uint32_t kFadeoutAt = 239, kInstrumentHeaderBytes = 243;
// Sample header offsets.
inline constexpr std::uint32_t kLengthAt = 0, kLoopStartAt = 4, kLoopLengthAt = 8, kVolumeAt = 12;
inline constexpr std::uint32_t kFinetuneAt = 13, kTypeAt = 14, kPanningAt = 15, kRelativeNoteAt = 16;
inline constexpr std::uint32_t kReservedAt = 17;
inline constexpr std::uint8_t kForwardLoop = 1, kPingPongLoop = 2, kSixteenBits = 16;
// The reserved byte of a sample whose data the player has turned from
// deltas into values (ModPlug writes ADh there for its own packing).
inline constexpr std::uint8_t kDecoded = 0x50;
inline constexpr std::uint8_t kAdpcm = 0xAD;
inline constexpr std::uint8_t kEnvelopeOn = 1, kEnvelopeSustain = 2, kEnvelopeLoop = 4;

// The cells of one row of a packed XM pattern at `p` (bounded by `end`),
// `channels` of them; returns where the next row begins.
inline const std::uint8_t* read_row(const std::uint8_t* p, const std::uint8_t* end, std::uint32_t channels, Cell* cells) {
  for (std::uint32_t ch = 0; ch < channels; ++ch) {
    Cell c;
    if (p < end) {
      const std::uint8_t first = *p;
      if ((first & 0x80) != 0) {
        ++p;
        if ((first & 1) != 0 && p < end) c.note = *p++;
        if ((first & 2) != 0 && p < end) c.instrument = *p++;
        if ((first & 4) != 0 && p < end) c.volume = *p++;
        if ((first & 8) != 0 && p < end) c.effect = *p++;
        if ((first & 16) != 0 && p < end) c.param = *p++;
      } else {
        std::uint8_t b[5] = {};
        for (std::uint8_t& v : b) v = p < end ? *p++ : 0;
        c = {b[0], b[1], b[2], b[3], b[4]};
      }
    }
    if (c.note == 97) c.note = kNoteOff;
    if (c.note > 97 && c.note != kNoteOff) c.note = 0;
    cells[ch] = c;
  }
  return p;
}
}  // namespace xm

namespace s3m {
// The cells of one row of a packed S3M pattern at `p` (bounded by `end`)
// into `cells` (the first `channels`, cleared first); returns where the next row begins.
inline const std::uint8_t* read_row(const std::uint8_t* p, const std::uint8_t* end, std::uint32_t channels, Cell* cells) {
  for (std::uint32_t ch = 0; ch < channels; ++ch) cells[ch] = Cell{};
  while (p < end) {
    const std::uint8_t what = *p++;
    if (what == 0) break;
    Cell c;
    if ((what & 0x20) != 0 && end - p >= 2) {
      const std::uint8_t note = *p++;
      c.instrument = *p++;
      c.note = note == 255 ? 0 : note == 254 ? kNoteCut : static_cast<std::uint8_t>((note >> 4) * 12 + (note & 15) + 1);
      if (note < 254 && ((note & 15) > 11 || (note >> 4) > 9)) c.note = 0;
    }
    if ((what & 0x40) != 0 && p < end) {
      const std::uint8_t v = *p++;
      c.volume = v <= 64 ? static_cast<std::uint8_t>(0x10 + v) : v >= 128 && v <= 192 ? static_cast<std::uint8_t>(v) : 0;
    }
    if ((what & 0x80) != 0 && end - p >= 2) {
      c.effect = *p++;
      c.param = *p++;
    }
    if ((what & 31) < channels) cells[what & 31] = c;
  }
  return p;
}
}  // namespace s3m

// ScreamTracker's periods of C-0 to B-0 (times 32 for C-(-1)): FreqS3MTable.
inline constexpr std::uint16_t kS3mPeriods[12] = {1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 907};

// FastTracker 2's Amiga periods, eight finetune steps between notes, from
// B-(-1) to C-1: what its Amiga frequency table interpolates.
inline constexpr std::uint16_t kXmPeriods[104] = {
    907, 900, 894, 887, 881, 875, 868, 862, 856, 850, 844, 838, 832, 826, 820, 814, 808, 802, 796, 791, 785,
    779, 774, 768, 762, 757, 752, 746, 741, 736, 730, 725, 720, 715, 709, 704, 699, 694, 689, 684, 678, 675,
    670, 665, 660, 655, 651, 646, 640, 636, 632, 628, 623, 619, 614, 610, 604, 601, 597, 592, 588, 584, 580,
    575, 570, 567, 563, 559, 555, 551, 547, 543, 538, 535, 532, 528, 524, 520, 516, 513, 508, 505, 502, 498,
    494, 491, 487, 484, 480, 477, 474, 470, 467, 463, 460, 457, 453, 450, 447, 443, 440, 437, 434, 431};

// 2^(-i/768) * 535,232 (8,363 Hz * 64) for i of 0 to 767, rounded down:
// FastTracker 2's linear frequency table, made by repeated multiplication
// in 2^-40ths.
struct LinearTable {
  std::uint32_t v[768] = {};
  constexpr LinearTable() {
    // 2^(-1/768) in 2^-40ths, and its powers.
    constexpr std::uint64_t kRatio = 1098519727299ull;  // 2^40 * 2^(-1/768), rounded
    std::uint64_t f = 1ull << 40;
    for (int i = 0; i < 768; ++i) {
      v[i] = static_cast<std::uint32_t>(((f >> 8) * 535232) >> 32);
      // f * kRatio / 2^40 without 128 bits: split f.
      f = (f >> 20) * kRatio + (((f & 0xFFFFF) * kRatio) >> 20);
      f >>= 20;
    }
  }
};
inline constexpr LinearTable kXmLinear{};
static_assert(kXmLinear.v[0] == 535232 && kXmLinear.v[1] == 534749 && kXmLinear.v[2] == 534266 &&
              kXmLinear.v[3] == 533784 && kXmLinear.v[767] == 267857);

}  // namespace intro::audio::song
