// The ProTracker module format (MOD), described once: the layout of the
// header, of a sample's header and of a pattern cell, the signatures and
// ProTracker's period table. The module player reads modules with it and
// mod_file.hpp writes them with it.
//
// PLATFORM: any: freestanding C++ (no library), so that INTRO.EXE's 16-bit
//   build includes it as the host does.
//
// The layout, all 16-bit values big-endian:
//   20 bytes   title
//   31 x 30    sample headers: 22 name, 2 length in words, 1 finetune
//              (low nibble, -8 to 7), 1 volume 0-64, 2 loop start in words,
//              2 loop length in words (0 or 1: no loop)
//   1          song length (orders, 1-128), 1 restart byte (127: none)
//   128        order table: the pattern played at each order
//   4          signature: "M.K." and the like (the channel count)
//   64 x channels x 4 bytes each   patterns
//   ...        sample data, signed 8-bit, in sample order
// A cell's 4 bytes: sample high nibble | period bits 8-11, period bits 0-7,
// sample low nibble << 4 | effect, effect parameter.
#pragma once

#include <cstdint>

namespace intro::audio::mod {

inline constexpr std::uint32_t kTitleBytes = 20;
inline constexpr std::uint32_t kSamples = 31;
inline constexpr std::uint32_t kSampleHeaderBytes = 30;
inline constexpr std::uint32_t kSampleHeadersAt = kTitleBytes;
inline constexpr std::uint32_t kSongLengthAt = kSampleHeadersAt + kSamples * kSampleHeaderBytes;  // 950
inline constexpr std::uint32_t kRestartAt = kSongLengthAt + 1;
inline constexpr std::uint32_t kOrdersAt = kRestartAt + 1;
inline constexpr std::uint32_t kOrders = 128;
inline constexpr std::uint32_t kSignatureAt = kOrdersAt + kOrders;  // 1080
inline constexpr std::uint32_t kHeaderBytes = kSignatureAt + 4;     // 1084: where the patterns begin
inline constexpr std::uint32_t kRows = 64;
inline constexpr std::uint32_t kCellBytes = 4;
inline constexpr std::uint32_t kMaxChannels = 32;  // "32CH", the most a signature names
inline constexpr std::uint32_t kMaxSampleBytes = 65535 * 2;
static_assert(kSongLengthAt == 950 && kSignatureAt == 1080 && kHeaderBytes == 1084);

// Offsets within a sample's header.
inline constexpr std::uint32_t kSampleNameBytes = 22;
inline constexpr std::uint32_t kSampleLengthAt = 22;
inline constexpr std::uint32_t kSampleFinetuneAt = 24;
inline constexpr std::uint32_t kSampleVolumeAt = 25;
inline constexpr std::uint32_t kSampleLoopStartAt = 26;
inline constexpr std::uint32_t kSampleLoopLengthAt = 28;

// ProTracker's periods, finetune 0, over seven octaves: the three that
// ProTracker plays (C-1, 856, to B-3, 113, at kFirstNote), two below and two
// above, which other trackers write. A cell's period is read as the nearest
// of these notes, as libopenmpt reads it.
inline constexpr std::uint32_t kTableNotes = 84;
inline constexpr std::uint32_t kFirstNote = 24;  // C-1 in kNotePeriods
inline constexpr std::uint16_t kNotePeriods[kTableNotes] = {
    3424, 3232, 3048, 2880, 2712, 2560, 2416, 2280, 2152, 2032, 1920, 1812,  //
    1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960,  907,   //
    856,  808,  762,  720,  678,  640,  604,  570,  538,  508,  480,  453,   //
    428,  404,  381,  360,  339,  320,  302,  285,  269,  254,  240,  226,   //
    214,  202,  190,  180,  170,  160,  151,  143,  135,  127,  120,  113,   //
    107,  101,  95,   90,   85,   80,   75,   71,   67,   63,   60,   56,    //
    53,   50,   47,   45,   42,   40,   37,   35,   33,   31,   30,   28};

// The notes C-1 to B-3 that ProTracker's cells name, 856 to 113.
inline constexpr std::uint32_t kNotes = 36;
inline constexpr const std::uint16_t* kPeriods = kNotePeriods + kFirstNote;
inline constexpr std::uint16_t kLowestPeriod = 113;   // B-3
inline constexpr std::uint16_t kHighestPeriod = 856;  // C-1

// ProTracker's tuning: one octave of twice the periods of C-1 to B-1 for
// each finetune (row 0 finetune 0, rows 1 to 7 finetunes +1 to +7, rows 8
// to 15 finetunes -8 to -1: the nibble as stored), an eighth of a semitone
// a step. The period of a note at a finetune other than 0 is its octave's
// entry halved once for each octave up, in quarter periods, as libopenmpt
// tunes MODs; the table is not the formula rounded (finetune +5 of G#-1 is
// 520 where 2^(-5/96) gives 519).
inline constexpr std::uint16_t kTunedPeriods[16][12] = {
    {1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 907},
    {1700, 1604, 1514, 1430, 1348, 1274, 1202, 1134, 1070, 1010, 954, 900},
    {1688, 1592, 1504, 1418, 1340, 1264, 1194, 1126, 1064, 1004, 948, 894},
    {1676, 1582, 1492, 1408, 1330, 1256, 1184, 1118, 1056, 996, 940, 888},
    {1664, 1570, 1482, 1398, 1320, 1246, 1176, 1110, 1048, 990, 934, 882},
    {1652, 1558, 1472, 1388, 1310, 1238, 1168, 1102, 1040, 982, 926, 874},
    {1640, 1548, 1460, 1378, 1302, 1228, 1160, 1094, 1032, 974, 920, 868},
    {1628, 1536, 1450, 1368, 1292, 1220, 1150, 1086, 1026, 968, 914, 862},
    {1814, 1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960},
    {1800, 1700, 1604, 1514, 1430, 1350, 1272, 1202, 1134, 1070, 1010, 954},
    {1788, 1688, 1592, 1504, 1418, 1340, 1264, 1194, 1126, 1064, 1004, 948},
    {1774, 1676, 1582, 1492, 1408, 1330, 1256, 1184, 1118, 1056, 996, 940},
    {1762, 1664, 1570, 1482, 1398, 1320, 1246, 1176, 1110, 1048, 988, 934},
    {1750, 1652, 1558, 1472, 1388, 1310, 1238, 1168, 1102, 1040, 982, 926},
    {1736, 1640, 1548, 1460, 1378, 1302, 1228, 1160, 1094, 1032, 974, 920},
    {1724, 1628, 1536, 1450, 1368, 1292, 1220, 1150, 1086, 1026, 968, 914},
};

// The note (index into kNotePeriods) nearest `period`, as libopenmpt reads a
// cell: a period between two notes goes to the nearer, a tie to the higher
// note; one below the table's last is its highest note. `period` > 0.
constexpr std::uint32_t note_of_period(std::uint32_t period) {
  // The first note whose period is `period` or less, by halves of the table.
  std::uint32_t low = 0, count = kTableNotes;
  while (count > 0) {
    const std::uint32_t half = count / 2;
    if (kNotePeriods[low + half] > period) {
      low += half + 1;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  if (low == kTableNotes) return kTableNotes - 1;
  if (period != kNotePeriods[low] && low != 0 && kNotePeriods[low - 1] - period < period - kNotePeriods[low]) return low - 1;
  return low;
}

// Note `note` of kNotePeriods at finetune `finetune` (-8 to 7), in quarter
// Amiga periods.
constexpr std::uint32_t quarter_period(std::uint32_t note, std::int32_t finetune) {
  if (finetune == 0) return kNotePeriods[note] * 4u;
  return (static_cast<std::uint32_t>(kTunedPeriods[static_cast<std::uint32_t>(finetune) & 15][note % 12]) << 5) >>
         (note / 12 + 2);
}
static_assert(quarter_period(kFirstNote, 0) == 856 * 4 && quarter_period(kFirstNote, 1) == 850 * 4);
static_assert(quarter_period(kFirstNote + 8, 5) == 520 * 4 && quarter_period(kFirstNote + 35, -8) == 120 * 4);
static_assert(note_of_period(856) == kFirstNote && note_of_period(855) == kFirstNote && note_of_period(1) == 83);
static_assert(note_of_period(4000) == 0 && note_of_period(3424) == 0 && note_of_period(3329) == 0 &&
              note_of_period(3328) == 1 && note_of_period(28) == 83 && note_of_period(454) == kFirstNote + 11);

// A finetune nibble as the signed value it stands for: 8 to 15 are -8 to -1.
constexpr std::int8_t finetune_of(std::uint8_t nibble) {
  return static_cast<std::int8_t>((nibble & 15) >= 8 ? (nibble & 15) - 16 : (nibble & 15));
}

constexpr std::uint32_t be16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0]) << 8 | p[1]; }

constexpr bool same(const std::uint8_t* p, const char* text) {
  for (int i = 0; text[i] != 0; ++i) {
    if (p[i] != static_cast<std::uint8_t>(text[i])) return false;
  }
  return true;
}

// The channels a signature (bytes 1080 to 1083) stands for; 0 if it names
// none. FLT8 and the like are read as 8; the caller decides what to play.
constexpr std::uint32_t signature_channels(const std::uint8_t* s) {
  if (same(s, "M.K.") || same(s, "M!K!") || same(s, "M&K!") || same(s, "FLT4") || same(s, "4CHN")) return 4;
  if (same(s, "FLT8") || same(s, "OKTA") || same(s, "OCTA") || same(s, "CD81")) return 8;
  if (s[1] == 'C' && s[2] == 'H' && s[3] == 'N' && s[0] >= '1' && s[0] <= '9') return s[0] - '0';
  if (s[2] == 'C' && (s[3] == 'H' || s[3] == 'N') && s[0] >= '1' && s[0] <= '3' && s[1] >= '0' && s[1] <= '9') {
    const std::uint32_t n = (s[0] - '0') * 10u + (s[1] - '0');
    return n <= kMaxChannels ? n : 0;
  }
  return 0;
}

// One sample's header, as the player uses it: bytes, not words.
struct SampleHeader {
  std::uint32_t bytes = 0;
  std::int8_t finetune = 0;     // -8 to 7
  std::uint8_t volume = 0;      // as stored; the player reads above 64 as 64
  std::uint32_t loop_start = 0;
  std::uint32_t loop_bytes = 0;  // as stored: 2 (one word) means no loop
};

// Sample `number` (1 to 31) of the module whose header starts at `module`.
constexpr SampleHeader read_sample(const std::uint8_t* module, std::uint32_t number) {
  const std::uint8_t* h = module + kSampleHeadersAt + (number - 1) * kSampleHeaderBytes;
  return {be16(h + kSampleLengthAt) * 2, finetune_of(h[kSampleFinetuneAt]), h[kSampleVolumeAt],
          be16(h + kSampleLoopStartAt) * 2, be16(h + kSampleLoopLengthAt) * 2};
}

// A pattern cell: a sample number (0: none), an Amiga period (0: no note),
// an effect and its parameter.
struct Cell {
  std::uint8_t sample = 0;
  std::uint16_t period = 0;
  std::uint8_t effect = 0;
  std::uint8_t param = 0;
};

constexpr Cell read_cell(const std::uint8_t* c) {
  return {static_cast<std::uint8_t>((c[0] & 0xF0) | c[2] >> 4), static_cast<std::uint16_t>((c[0] & 0x0F) << 8 | c[1]),
          static_cast<std::uint8_t>(c[2] & 0x0F), c[3]};
}

constexpr void write_cell(const Cell& cell, std::uint8_t* c) {
  c[0] = static_cast<std::uint8_t>((cell.sample & 0xF0) | (cell.period >> 8 & 0x0F));
  c[1] = static_cast<std::uint8_t>(cell.period);
  c[2] = static_cast<std::uint8_t>((cell.sample & 0x0F) << 4 | (cell.effect & 0x0F));
  c[3] = cell.param;
}

// The patterns the order table names: one more than the highest entry of
// all 128 (ProTracker counts the unused ones too).
constexpr std::uint32_t pattern_count(const std::uint8_t* module) {
  std::uint32_t patterns = 0;
  for (std::uint32_t i = 0; i < kOrders; ++i) {
    if (module[kOrdersAt + i] >= patterns) patterns = module[kOrdersAt + i] + 1u;
  }
  return patterns;
}

}  // namespace intro::audio::mod
