// ModPlayer for ScreamTracker 3 (S3M) and FastTracker 2 (XM): their headers
// and samples read into the player's song form, and each format's effect
// rules, as libopenmpt plays them.
#include "audio/mod_tracker.hpp"

namespace intro::audio {
namespace {

using song::le16;
using song::le32;

constexpr std::int32_t clamp(std::int32_t v, std::int32_t lo, std::int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }
constexpr std::uint32_t smaller(std::uint32_t a, std::uint32_t b) { return a < b ? a : b; }

using song::kSine;
constexpr std::int32_t wave(std::uint8_t shape, std::uint8_t position) { return song::vibrato_wave(shape, position); }

// ScreamTracker's C4 speeds for S2x, finetunes -8 to 7 as the nibble stores them.
constexpr std::uint16_t kS3mFinetunes[16] = {7895, 7941, 7985, 8046, 8107, 8169, 8232, 8280,
                                             8363, 8413, 8463, 8529, 8581, 8651, 8723, 8757};

// Qxy's and Rxy's volume change for x: added, or as a fraction (the table of twos).
std::int32_t retrigger_volume(std::int32_t volume, std::uint8_t x) {
  // The zeros at 6, 7, 14 and 15 stand for the fractions handled by the switch, and x of 0 or 8
  // changes nothing. The result may leave the 0 to 64 range: 48 with x of 14 gives 72, which
  // tracker_retrigger then clamps to 64.
  constexpr std::int8_t kAdd[16] = {0, -1, -2, -4, -8, -16, 0, 0, 0, 1, 2, 4, 8, 16, 0, 0};
  switch (x) {
    case 6: return volume * 2 / 3;
    case 7: return volume / 2;
    case 14: return volume * 3 / 2;
    case 15: return volume * 2;
    default: return volume + kAdd[x];
  }
}

// A sample's byte range within the module, cut to what the file holds.
std::uint32_t bytes_there(std::uint32_t at, std::uint32_t bytes, std::size_t size) {
  // Must come before the subtraction below, which would wrap round for a start past the end. With
  // 1,000 bytes in the file, 200 wanted at 900 become 100, and 200 wanted at 1,000 become 0.
  if (at >= size) return 0;
  return static_cast<std::uint32_t>(bytes < size - at ? bytes : size - at);
}

// The number of channels of an S3M: one past the last PCM channel in use.
std::uint32_t s3m_channels(const std::uint8_t* m) {
  std::uint32_t n = 0;
  for (std::uint32_t i = 0; i < 32; ++i) {
    const std::uint8_t setting = m[song::s3m::kChannelsAt + i];
    // Masking bit 7 lets a muted channel count too. Unused channels in between are included,
    // because a pattern's channel number indexes the cells and voices directly: settings 0, 8,
    // 255, 1 give 4 channels.
    if (setting != 255 && (setting & 0x7F) < 16) n = i + 1;
  }
  return n;
}

// The result of walk_xm_patterns: patterns_end is meaningful when error is null, and stays 0 when
// the walk fails.
struct XmWalk {
  std::uint32_t patterns_end = 0;  // where the instruments begin
  const char* error = nullptr;
};

// Checks the patterns of an XM and finds where they end.
XmWalk walk_xm_patterns(std::span<const std::uint8_t> module, std::uint32_t patterns) {
  // Expects the caller to have made sure that the fixed header can be read. check_xm uses the
  // error; prepare_xm walks again for the end alone, so it must be given a module that check_xm
  // has accepted.
  XmWalk w;
  const std::uint8_t* m = module.data();
  // The stored header size counts from offset 60, where the field itself lies: a size of 276 puts
  // the first pattern at 336.
  std::size_t at = 60 + static_cast<std::size_t>(le32(m + song::xm::kHeaderSizeAt));
  for (std::uint32_t p = 0; p < patterns; ++p) {
    // 9 bytes are the part of a pattern header read here: its size (4), packing (1), rows (2) and
    // packed bytes (2).
    if (at + 9 > module.size()) {
      w.error = "an XM cut short in its patterns";
      return w;
    }
    const std::uint32_t header = le32(m + at);
    const std::uint32_t rows = le16(m + at + 5);
    const std::uint32_t bytes = le16(m + at + 7);
    // A header of at least 9 also means that the walk moves forward with each pattern. An empty
    // pattern, with 0 packed bytes, is accepted.
    if (header < 9 || m[at + 4] != 0 || rows == 0 || rows > song::xm::kMaxRows) {
      w.error = "an XM with a pattern header this player does not read (rows not 1 to 256)";
      return w;
    }
    // Steps by the header's stored size rather than by 9, so that a longer header is skipped
    // whole: a header of 9 and 320 packed bytes move on by 329.
    at += header + static_cast<std::size_t>(bytes);
    if (at > module.size()) {
      w.error = "an XM cut short in its patterns";
      return w;
    }
  }
  w.patterns_end = static_cast<std::uint32_t>(at);
  return w;
}

}  // namespace

// Tests the module in the order in which later tests depend on earlier ones: the header's length,
// the tables behind it, the channels, then the sample headers and patterns the tables point to.
// The first failure sets the error and returns. prepare_s3m and load_s3m read the same tables
// without these tests, so they rely on them having passed.
ModCheck check_s3m(std::span<const std::uint8_t> module) {
  namespace s3m = song::s3m;
  ModCheck c;
  c.format = "S3M";
  const std::uint8_t* m = module.data();
  const std::size_t n = module.size();
  if (n < s3m::kHeaderBytes) {
    c.error = "an S3M too short for its header";
    return c;
  }
  const std::uint32_t orders = le16(m + s3m::kOrdersAt), samples = le16(m + s3m::kSamplesAt);
  const std::uint32_t patterns = le16(m + s3m::kPatternsAt);
  // The order list and both pointer tables must lie within the file, since the loops below read
  // them without another test. 4 orders, 10 samples and 6 patterns need 96 + 4 + 2 * 16 = 132
  // bytes.
  if (orders == 0 || orders > 256 || samples > 99 || patterns > 256 ||
      s3m::kHeaderBytes + orders + 2 * (samples + patterns) > n) {
    c.error = "an S3M whose header does not fit its file (more than 256 orders, 99 samples or 256 patterns)";
    return c;
  }
  c.channels = s3m_channels(m);
  if (c.channels == 0) {
    c.error = "an S3M without a channel of samples (AdLib channels only)";
    return c;
  }
  const std::uint8_t* pointers = m + s3m::kHeaderBytes + orders;
  for (std::uint32_t i = 0; i < samples; ++i) {
    // A parapointer counts 16-byte units, so 0123h is byte 1230h. The largest, 65,535 * 16, still
    // fits in 32 bits with room for the additions below. A pointer of 0 means there is no header,
    // and is allowed.
    const std::uint32_t at = le16(pointers + 2 * i) * 16;
    if (at == 0) continue;
    if (at + s3m::kSampleHeaderBytes > n) {
      c.error = "an S3M cut short in its sample headers";
      return c;
    }
    // Type 0 (an empty slot) and type 1 (a sample) pass. The packing byte is tested for type 1
    // alone, as other slots have no data to read.
    if (m[at] >= 2) {
      c.error = "an S3M with AdLib (FM) instruments, which this player does not play";
      return c;
    }
    if (m[at] == 1 && m[at + s3m::kPackingAt] != 0) {
      c.error = "an S3M with packed samples, which this player does not read";
      return c;
    }
  }
  for (std::uint32_t i = 0; i < patterns; ++i) {
    const std::uint32_t at = le16(pointers + 2 * (samples + i)) * 16;
    // The length word is read only once it is known to lie in the file. It counts from the
    // pattern's own start, itself included, which is how read_row works out the pattern's end.
    if (at != 0 && (at + 2 > n || at + le16(m + at) > n)) {
      c.error = "an S3M cut short in its patterns";
      return c;
    }
  }
  return c;
}

// Follows the file's own chain: header, patterns, then each instrument with its sample headers and
// data, where the place of each part is known only from the sizes before it. prepare_xm, load_xm
// and xm_sample step along the same chain with fewer tests or none, so a change to the layout
// rules here has to be made there as well.
ModCheck check_xm(std::span<const std::uint8_t> module) {
  namespace xm = song::xm;
  ModCheck c;
  c.format = "XM";
  const std::uint8_t* m = module.data();
  const std::size_t n = module.size();
  // The length is tested first, so that the version at 58 and the 1Ah at 37 are read from a file
  // long enough to hold them. The message is then chosen by testing the length again.
  if (n < xm::kOrdersAt || le16(m + 58) < 0x0104 || m[37] != 0x1A) {
    c.error = n < xm::kOrdersAt ? "an XM too short for its header"
                                : "an XM older than FastTracker 2's version 1.04, whose layout this player does not read";
    return c;
  }
  const std::uint32_t header = le32(m + xm::kHeaderSizeAt);
  c.channels = le16(m + xm::kChannelsAt);
  const std::uint32_t length = le16(m + xm::kSongLengthAt), patterns = le16(m + xm::kPatternsAt);
  const std::uint32_t instruments = le16(m + xm::kInstrumentsAt);
  // A header size of 20 ends at offset 80, just past the tempo, so the fields read so far are
  // covered. The pattern and instrument limits also bound the indexes load_xm fills its tables
  // with.
  if (header < 20 || 60 + static_cast<std::size_t>(header) > n || c.channels == 0 || c.channels > kModMaxChannels ||
      length == 0 || length > xm::kMaxOrders || patterns > xm::kMaxPatterns || instruments > xm::kMaxInstruments) {
    c.error = "an XM whose header this player does not read (1 to 32 channels, 256 orders and patterns, 128 instruments)";
    return c;
  }
  const XmWalk w = walk_xm_patterns(module, patterns);
  if (w.error != nullptr) {
    c.error = w.error;
    return c;
  }
  std::size_t at = w.patterns_end;
  for (std::uint32_t i = 0; i < instruments; ++i) {
    // 29 bytes reach through the instrument's sample count, which is 2 bytes at offset 27.
    if (at + 29 > n) {
      c.error = "an XM cut short in its instruments";
      return c;
    }
    const std::uint32_t size = le32(m + at);
    const std::uint32_t samples = le16(m + at + xm::kInstrumentSamplesAt);
    // An instrument with samples needs the full 243 bytes, because the keymap, envelopes,
    // auto-vibrato and fadeout are read from it while playing. One without samples may have a
    // shorter header, and its stored size is not held against the end of the file here.
    if (size < 29 || samples > 16 || (samples != 0 && (size < xm::kInstrumentHeaderBytes || at + size > n))) {
      c.error = "an XM with an instrument header this player does not read";
      return c;
    }
    std::size_t sample_at = at + size;
    std::size_t data = 0;
    // The sample headers of an instrument stand together before its data, so one cursor walks the
    // headers while the lengths are summed. With two samples of 1,000 and 500 bytes the next
    // instrument begins 80 + 1,500 bytes after the first sample header. Data cut short by the end
    // of the file passes; bytes_there shortens it when it is used.
    for (std::uint32_t k = 0; k < samples; ++k, sample_at += xm::kSampleHeaderBytes) {
      if (sample_at + xm::kSampleHeaderBytes > n) {
        c.error = "an XM cut short in its sample headers";
        return c;
      }
      if (m[sample_at + xm::kReservedAt] == xm::kAdpcm) {
        c.error = "an XM with ModPlug's packed (ADPCM) samples, which this player does not read";
        return c;
      }
      data += le32(m + sample_at + xm::kLengthAt);
    }
    at = sample_at + data;
  }
  return c;
}

// Rewrites the samples in place as signed 8-bit values, the form load_s3m takes. Expects a module
// that check_s3m has accepted. Running it twice does no harm to the data: the first run sets the
// sample format to signed and clears the 16-bit flags, so the second finds nothing to convert.
void prepare_s3m(std::span<std::uint8_t> module) {
  namespace s3m = song::s3m;
  std::uint8_t* m = module.data();
  const std::uint32_t orders = le16(m + s3m::kOrdersAt), samples = le16(m + s3m::kSamplesAt);
  const bool is_unsigned = m[s3m::kSampleFormatAt] != s3m::kSignedSamples;
  for (std::uint32_t i = 0; i < samples; ++i) {
    const std::uint32_t at = le16(m + s3m::kHeaderBytes + orders + 2 * i) * 16;
    if (at == 0 || m[at] != 1) continue;
    std::uint8_t* h = m + at;
    // The pointer's high byte comes first and its low 16 bits follow in little-endian order, in
    // 16-byte units: bytes 01 34 12 mean 011234h, which is byte 112340h.
    const std::uint32_t data_at = static_cast<std::uint32_t>(h[s3m::kDataPointerAt]) << 20 | le16(h + s3m::kDataPointerAt + 1) << 4;
    const std::uint32_t frames = le32(h + s3m::kLengthAt);
    const bool sixteen = (h[s3m::kSampleFlagsAt] & s3m::kSixteenBits) != 0;
    std::uint8_t* d = m + data_at;
    if (sixteen) {
      // Each value's high byte, rounded: the first half of the data holds them.
      const std::uint32_t n = bytes_there(data_at, frames * 2, module.size()) / 2;
      for (std::uint32_t k = 0; k < n; ++k) {
        // Unsigned values are moved down by 32,768 and signed ones above 32,767 are wrapped to
        // negative, so both end in -32,768 to 32,767. The clamp is for the rounding at the top:
        // (32,767 + 128) >> 8 is 128, one too many for a signed byte. Working upwards, the write
        // at k never reaches a value still to be read at 2k.
        std::int32_t v = static_cast<std::int32_t>(le16(d + 2 * k));
        if (is_unsigned) v -= 32768;
        if (v >= 32768) v -= 65536;
        d[k] = static_cast<std::uint8_t>(clamp((v + 128) >> 8, -128, 127));
      }
    } else if (is_unsigned) {
      const std::uint32_t n = bytes_there(data_at, frames, module.size());
      // Flipping the top bit turns unsigned into signed: 80h, the middle, becomes 0 and FFh
      // becomes 127.
      for (std::uint32_t k = 0; k < n; ++k) d[k] ^= 0x80;
    }
    // A stereo sample's right side follows its left: the left alone plays.
    h[s3m::kSampleFlagsAt] &= static_cast<std::uint8_t>(~(s3m::kSixteenBits | s3m::kStereo));
  }
  // The mark load_s3m looks for. It also keeps a second run from flipping the 8-bit samples back.
  m[s3m::kSampleFormatAt] = s3m::kSignedSamples;
}

// Decodes each sample's deltas in place and rounds 16-bit ones to 8 bits, as prepare_s3m does. The
// file's lengths and type bits stay as they were, so the chain of offsets still holds; xm_sample
// halves the lengths of 16-bit samples when it reads them.
void prepare_xm(std::span<std::uint8_t> module) {
  namespace xm = song::xm;
  std::uint8_t* m = module.data();
  const std::size_t n = module.size();
  const XmWalk w = walk_xm_patterns(module, le16(m + xm::kPatternsAt));
  std::size_t at = w.patterns_end;
  for (std::uint32_t i = 0; i < le16(m + xm::kInstrumentsAt) && at + 29 <= n; ++i) {
    const std::uint32_t size = le32(m + at);
    const std::uint32_t samples = le16(m + at + xm::kInstrumentSamplesAt);
    std::size_t header = at + size;
    // The data of the first sample begins behind the headers of the whole set, so headers and data
    // are followed by two separate cursors.
    std::size_t data = header + samples * xm::kSampleHeaderBytes;
    for (std::uint32_t k = 0; k < samples; ++k, header += xm::kSampleHeaderBytes) {
      std::uint8_t* h = m + header;
      const std::uint32_t bytes = le32(h + xm::kLengthAt);
      if (h[xm::kReservedAt] != xm::kDecoded && data < n) {
        std::uint8_t* d = m + data;
        const std::uint32_t there = bytes_there(static_cast<std::uint32_t>(data), bytes, n);
        if ((h[xm::kTypeAt] & xm::kSixteenBits) != 0) {
          // Deltas of 16-bit values; each value rounded to 8 bits, in the first half.
          std::int32_t v = 0;
          // A last odd byte is left out, as it is half a value. The sum wraps at 16 bits, so a
          // stored delta of 65,535 acts as -1, and 32,000 plus 1,000 becomes -32,536. The running
          // value keeps its full 16 bits; only the byte written is rounded, so rounding errors do
          // not add up.
          for (std::uint32_t k2 = 0; k2 + 1 < there; k2 += 2) {
            v = static_cast<std::int16_t>(static_cast<std::uint16_t>(v + static_cast<std::int32_t>(le16(d + k2))));
            d[k2 / 2] = static_cast<std::uint8_t>(clamp((v + 128) >> 8, -128, 127));
          }
        } else {
          std::uint8_t v = 0;
          // The sum wraps at 8 bits, which makes large deltas negative ones: deltas 10 and 250
          // give the values 10 and 4. Each byte is read before it is overwritten with its value.
          for (std::uint32_t k2 = 0; k2 < there; ++k2) d[k2] = v = static_cast<std::uint8_t>(v + d[k2]);
        }
        // Marks the sample as done, since summing it a second time would garble it. load_xm
        // refuses a module in which a sample lacks this mark.
        h[xm::kReservedAt] = xm::kDecoded;
      }
      // Moves on by the stored length, not by the bytes found or the halved size, because the next
      // sample still starts where the file put it.
      data += bytes;
    }
    at = data;
  }
}

// Fills the player's song form from the header and tables, expecting a module that has passed
// check_s3m and prepare_s3m. channels_ must be set before the call, as the panning loop runs over
// it. Returns false for a module whose samples are not in the prepared form; some members have
// been changed by then.
bool ModPlayer::load_s3m(std::span<const std::uint8_t> module) {
  namespace s3m = song::s3m;
  const std::uint8_t* m = module.data();
  if (m[s3m::kSampleFormatAt] != s3m::kSignedSamples) return false;  // not through prepare_module
  format_ = song::Format::s3m;
  song_length_ = le16(m + s3m::kOrdersAt);
  restart_ = 0;
  const std::uint32_t samples = le16(m + s3m::kSamplesAt);
  patterns_count_ = le16(m + s3m::kPatternsAt);
  const std::uint8_t* pointers = m + s3m::kHeaderBytes + song_length_;
  // Speeds 0 and 255 fall back to 6 ticks a row, and tempos below 33 to 125.
  speed_ = m[s3m::kSpeedAt] != 0 && m[s3m::kSpeedAt] != 255 ? m[s3m::kSpeedAt] : 6;
  tempo_ = m[s3m::kTempoAt] >= 33 ? m[s3m::kTempoAt] : 125;
  global_volume_ = m[s3m::kGlobalVolumeAt] <= 64 ? m[s3m::kGlobalVolumeAt] : 64;
  const std::uint32_t tracker = le16(m + s3m::kTrackerAt);
  // With a tracker word below 1320h, a global volume of 0 is taken as not set and becomes full.
  if (global_volume_ == 0 && tracker < 0x1320) global_volume_ = 64;
  // Fast slides make the ordinary volume slides of tracker_slide_volume act on the row's first
  // tick as well.
  fast_slides_ = tracker == 0x1300 || (le16(m + s3m::kFlagsAt) & 0x40) != 0;
  // The master volume is the sample pre-amp, whatever the channels (a MOD's
  // falls with them): a quarter of it, with the output shifted two bits
  // less, so that 32 channels at full still sum within 32 bits.
  const std::uint32_t master = (m[s3m::kMasterAt] & 0x7Fu) < 16 ? 16 : m[s3m::kMasterAt] & 0x7Fu;
  pre_amp_ = master / 4;
  out_shift_ = 13;
  // Periods are kept in quarters of the unit that slide parameters count in, which is why the
  // slides multiply their parameters by 4. C-4 at 8,363 Hz is 1,712.
  lowest_period_ = 64;
  highest_period_ = 32767 * 4;
  // Pannings: a channel's left or right, the table's if there is one, the
  // middle for all in a mono song.
  const std::uint8_t* table = pointers + 2 * (samples + patterns_count_);
  const bool has_table = m[s3m::kPanningTableAt] == 252 && table + 32 <= m + module.size();
  for (std::uint32_t i = 0; i < channels_; ++i) {
    Channel& c = voices_[i];
    // Channel types 0 to 7 sit left at 51 and the rest right at 204, on a scale of 0 to 256. A
    // table entry replaces this with the middle of its sixteenth, so nibble 3 gives 56 and 15
    // gives 248. The mono test comes last, so that it overrides both.
    c.panning = (m[s3m::kChannelsAt + i] & 0x7F) >= 8 ? 0xCC : 0x33;
    if (has_table && (table[i] & 0x20) != 0) c.panning = ((table[i] & 15u) << 4) + 8;
    if ((m[s3m::kMasterAt] & 0x80) == 0) c.panning = 128;
  }
  sample_count_ = samples;
  for (std::uint32_t i = 0; i < samples; ++i) {
    const std::uint32_t at = le16(pointers + 2 * i) * 16;
    // Samples are stored from index 1, as cells number them, with 0 meaning none. A slot without a
    // sample is skipped, and tracker_note recognises it by its null data.
    Sample& s = samples_[i + 1];
    if (at == 0 || m[at] != 1) continue;
    const std::uint8_t* h = m + at;
    if ((h[s3m::kSampleFlagsAt] & s3m::kSixteenBits) != 0) return false;  // not through prepare_module
    const std::uint32_t data_at = static_cast<std::uint32_t>(h[s3m::kDataPointerAt]) << 20 | le16(h + s3m::kDataPointerAt + 1) << 4;
    // Data that starts past the end points at the module's start instead and gets length 0 from
    // bytes_there, so the pointer stays within the module.
    s.data = reinterpret_cast<const std::int8_t*>(m + (data_at < module.size() ? data_at : 0));
    s.length = bytes_there(data_at, le32(h + s3m::kLengthAt), module.size());
    const std::uint32_t loop_start = le32(h + s3m::kLoopStartAt), loop_end = smaller(le32(h + s3m::kLoopEndAt), s.length);
    // The loop's end has already been cut to the data present, and a loop must be at least 2
    // values long: 100 to 101 plays unlooped, 100 to 102 gets length 2.
    if ((h[s3m::kSampleFlagsAt] & s3m::kLoop) != 0 && loop_end > loop_start + 1) {
      s.loop_start = loop_start;
      s.loop_length = loop_end - loop_start;
    }
    s.volume = h[s3m::kVolumeAt] > 64 ? 64 : h[s3m::kVolumeAt];
    const std::uint32_t c4 = le32(h + s3m::kC4SpeedAt);
    // tracker_period divides by this speed shifted left by up to 10 octaves. The limits keep the
    // divisor above 0 and within 32 bits.
    s.c4_speed = c4 == 0 ? 8363 : c4 < 1024 ? 1024 : c4 > 65535 ? 65535 : c4;
  }
  return true;
}

// Walks the patterns and instruments once and keeps their offsets, so that rows and samples can be
// found directly while playing. The walk has no bounds tests of its own and relies on check_xm. As
// in load_s3m, channels_ must be set first, and false means that the samples were not prepared.
bool ModPlayer::load_xm(std::span<const std::uint8_t> module) {
  namespace xm = song::xm;
  const std::uint8_t* m = module.data();
  format_ = song::Format::xm;
  song_length_ = le16(m + xm::kSongLengthAt);
  // A restart position outside the song becomes 0.
  restart_ = le16(m + xm::kRestartAt) < song_length_ ? le16(m + xm::kRestartAt) : 0;
  linear_ = (le16(m + xm::kFlagsAt) & 1) != 0;
  speed_ = le16(m + xm::kSpeedAt) != 0 && le16(m + xm::kSpeedAt) < 32 ? le16(m + xm::kSpeedAt) : 6;
  tempo_ = le16(m + xm::kTempoAt) >= 32 && le16(m + xm::kTempoAt) <= 255 ? le16(m + xm::kTempoAt) : 125;
  global_volume_ = 64;
  // libopenmpt's sample pre-amp for an XM, 48 whatever the channels, as for an S3M.
  pre_amp_ = 48 / 4;
  out_shift_ = 13;
  lowest_period_ = 1;
  // In linear mode C-0 is 7,680 and an octave is 768 units, so the limit lies one octave below the
  // lowest key.
  highest_period_ = linear_ ? 7680 + 64 * 12 : 32000 * 4;
  patterns_count_ = le16(m + xm::kPatternsAt);
  std::uint32_t at = 60 + le32(m + xm::kHeaderSizeAt);
  for (std::uint32_t p = 0; p < patterns_count_; ++p) {
    const std::uint32_t header = le32(m + at);
    pattern_rows_[p] = static_cast<std::uint16_t>(le16(m + at + 5));
    pattern_bytes_[p] = static_cast<std::uint16_t>(le16(m + at + 7));
    pattern_at_[p] = at + header;
    at += header + pattern_bytes_[p];
  }
  instruments_ = le16(m + xm::kInstrumentsAt);
  for (std::uint32_t i = 1; i <= instruments_; ++i) {
    const std::uint32_t size = le32(m + at);
    const std::uint32_t samples = le16(m + at + xm::kInstrumentSamplesAt);
    // Instruments are kept from index 1. The header and the start of the data are stored
    // separately, since the data begins behind a number of sample headers that varies; xm_sample
    // adds up the lengths from there.
    instrument_at_[i] = at;
    std::uint32_t data = at + size + samples * xm::kSampleHeaderBytes;
    instrument_data_at_[i] = data;
    for (std::uint32_t k = 0; k < samples; ++k) {
      const std::uint8_t* h = m + at + size + k * xm::kSampleHeaderBytes;
      if (h[xm::kReservedAt] != xm::kDecoded) return false;  // not through prepare_module
      data += le32(h + xm::kLengthAt);
    }
    at = samples == 0 ? at + size : data;
  }
  for (std::uint32_t i = 0; i < channels_; ++i) voices_[i].panning = 128;
  return true;
}

// Finds the sample an instrument plays for a note and describes it in `s`. When it returns false,
// `s` and `header` are untouched, so a caller may keep what it had. Notes run from 1 to 96 here,
// the size of the keymap.
bool ModPlayer::xm_sample(std::uint32_t instrument, std::uint32_t note, Sample& s, const std::uint8_t*& header) const {
  namespace xm = song::xm;
  if (instrument == 0 || instrument > instruments_ || note == 0 || note > 96) return false;
  const std::uint8_t* ins = module_ + instrument_at_[instrument];
  const std::uint32_t samples = le16(ins + xm::kInstrumentSamplesAt);
  if (samples == 0) return false;
  const std::uint32_t which = ins[xm::kKeymapAt + note - 1];
  if (which >= samples) return false;
  const std::uint32_t size = le32(ins);
  std::uint32_t data = instrument_data_at_[instrument];
  // Sample data has no stored offset, so its place is the start of the instrument's data plus the
  // lengths of the samples before it.
  for (std::uint32_t k = 0; k < which; ++k) data += le32(ins + size + k * xm::kSampleHeaderBytes + xm::kLengthAt);
  const std::uint8_t* h = ins + size + which * xm::kSampleHeaderBytes;
  const bool sixteen = (h[xm::kTypeAt] & xm::kSixteenBits) != 0;
  // The file's lengths are in bytes of the original data, while prepare_xm has left one byte for
  // each 16-bit value in the first half. A 16-bit sample of 8,000 bytes with its loop at 2,000
  // thus has 4,000 values and loops from 1,000.
  const std::uint32_t unit = sixteen ? 2 : 1;
  s = Sample{};
  s.data = reinterpret_cast<const std::int8_t*>(module_ + (data < module_bytes_ ? data : 0));
  s.length = bytes_there(data, le32(h + xm::kLengthAt), module_bytes_) / unit;
  const std::uint32_t loop_start = le32(h + xm::kLoopStartAt) / unit;
  const std::uint32_t loop_length = le32(h + xm::kLoopLengthAt) / unit;
  // A loop that starts past the data present is dropped, and one that runs over the end is
  // shortened to fit.
  if ((h[xm::kTypeAt] & 3) != 0 && loop_length != 0 && loop_start < s.length) {
    s.loop_start = loop_start;
    s.loop_length = smaller(loop_length, s.length - loop_start);
    s.ping_pong = (h[xm::kTypeAt] & 3) == xm::kPingPongLoop;
  }
  s.volume = h[xm::kVolumeAt] > 64 ? 64 : h[xm::kVolumeAt];
  s.finetune = static_cast<std::int8_t>(h[xm::kFinetuneAt]);
  s.panning = h[xm::kPanningAt];
  s.relative_note = static_cast<std::int8_t>(h[xm::kRelativeNoteAt]);
  // The header handed back is the instrument's, not the sample's: the envelopes, fadeout and
  // auto-vibrato are read from it.
  header = ins;
  return true;
}

// Turns a note (from 1 for C-0) into a period for the channel's current sample; a higher note
// gives a smaller period. It reads c.sample_now and, for XM, c.finetune, so both must be set
// before the call.
std::int32_t ModPlayer::tracker_period(const Channel& c, std::uint32_t note) const {
  const Sample& s = c.sample_now;
  if (format_ == song::Format::s3m) {
    // 8,363 * 1,712 * 32 / (C4 speed << octave), the octave counted from C-(-1).
    const std::uint32_t k = note - 1 + 12;
    // For C-4 (note 49) k is 60, five octaves up: with a C4 speed of 8,363 the result is 1,712,
    // and with double that speed 856. The largest dividend, 8,363 * 1,712 * 32, fits in 32
    // unsigned bits.
    return static_cast<std::int32_t>(8363u * (static_cast<std::uint32_t>(song::kS3mPeriods[k % 12]) << 5) /
                                     (s.c4_speed << (k / 12)));
  }
  const std::int32_t key = clamp(static_cast<std::int32_t>(note) - 1 + s.relative_note, 0, 119);
  // 64 units to a semitone, and a finetune of 128 would make a whole one. C-4 is 7,680 - 48 * 64 =
  // 4,608, and a finetune of 64 lowers the period to 4,576.
  if (linear_) return clamp(7680 - key * 64 - c.finetune / 2, 1, 0x7FFF);
  // FastTracker 2's Amiga table: finetunes in sixteenths between its entries.
  const std::int32_t fine = c.finetune / 16;
  // The table starts a note below C, hence the 8 added, which leaves room for a finetune of -128.
  // For key 48 with finetune 24, entry 9 (850) and entry 10 (844) are mixed with weight 8 to 847,
  // doubled to 1,694 after the octave shift. A negative finetune mixes with the entry below
  // instead.
  const std::int32_t at = (key % 12) * 8 + fine + 8;
  const std::int32_t other = at + (c.finetune < 0 ? -1 : 1);
  const std::int32_t p1 = song::kXmPeriods[clamp(at, 0, 103)];
  const std::int32_t p2 = song::kXmPeriods[clamp(other, 0, 103)];
  const std::int32_t weight = (c.finetune < 0 ? -c.finetune : c.finetune) & 15;
  return ((p1 * (16 - weight) + p2 * weight) * 2) >> (key / 12);
}

// Leaves the cells of row_ in the pattern at order_ in cells_. A pattern that does not exist or
// holds no data gives empty cells.
void ModPlayer::read_row() {
  const std::uint32_t pattern = pattern_of(order_);
  const std::uint8_t* start = nullptr;
  const std::uint8_t* end = module_ + module_bytes_;
  if (format_ == song::Format::s3m) {
    const std::uint32_t pointers = song::s3m::kHeaderBytes + song_length_ + 2 * sample_count_;
    const std::uint32_t at = pattern < patterns_count_ ? le16(module_ + pointers + 2 * pattern) * 16 : 0;
    if (at != 0) {
      start = module_ + at + 2;
      // The stored length is counted from the length word, and the end is also held to the end of
      // the module.
      end = module_ + smaller(at + le16(module_ + at), module_bytes_);
    }
  } else if (pattern < patterns_count_ && pattern_bytes_[pattern] != 0) {
    start = module_ + pattern_at_[pattern];
    end = start + pattern_bytes_[pattern];
  }
  if (start == nullptr) {
    for (song::Cell& c : cells_) c = song::Cell{};
    return;
  }
  // Rows are packed: read on from the last row unless this is another place.
  const std::uint8_t* p = start;
  std::uint32_t row = 0;
  // The next row of the same pattern continues at row_next_. After a jump the rows are unpacked
  // from the start again, each overwriting cells_: going to row 32 reads 33 rows and keeps the
  // last.
  if (pattern == row_pattern_ && row_ == row_read_ + 1) {
    p = row_next_;
    row = row_;
  }
  for (; row <= row_; ++row) {
    p = format_ == song::Format::s3m ? song::s3m::read_row(p, end, channels_, cells_)
                                     : song::xm::read_row(p, end, channels_, cells_);
  }
  row_next_ = p;
  row_pattern_ = pattern;
  row_read_ = row_;
}

void ModPlayer::xm_key_off(Channel& c) {
  // With a volume envelope the sound goes on: xm_envelope no longer holds at the sustain point and
  // tracker_sound starts the fadeout.
  c.key_off = true;
  // Without a volume envelope a key off is silence.
  if (c.instrument == nullptr || (c.instrument[song::xm::kVolumeTypeAt] & song::xm::kEnvelopeOn) == 0) c.volume = 0;
}

// Applies a cell's instrument first and its note second, since the note uses the sample the
// instrument selects. An instrument alone resets the volume without restarting the sound, and a
// note alone plays the sample remembered in c.sample. c.effect and c.param must already hold the
// row's effect, because the sample offset is taken from them.
void ModPlayer::tracker_note(Channel& c, const song::Cell& cell, bool porta) {
  const bool xm = format_ == song::Format::xm;
  if (cell.note == song::kNoteOff) {
    if (xm) xm_key_off(c);
    return;
  }
  if (cell.note == song::kNoteCut) {
    c.volume = 0;
    c.voice.playing = false;
    fade_out(c.voice, ramp_down_);
    return;
  }
  if (cell.instrument != 0) {
    Sample s;
    const std::uint8_t* header = nullptr;
    if (!xm) {
      // An instrument number with no sample behind it is ignored, so the previous sample and
      // volume stay.
      if (cell.instrument <= sample_count_ && samples_[cell.instrument].data != nullptr) {
        c.sample = cell.instrument;
        c.volume = samples_[c.sample].volume;
      }
    } else if (cell.instrument <= instruments_) {
      c.sample = cell.instrument;
      // A row with an instrument but no note looks up the keymap with the last note played, which
      // gives the volume and panning of the sample that note uses.
      const std::uint32_t note = cell.note != 0 ? cell.note : c.note;
      if (xm_sample(c.sample, note, s, header)) {
        c.instrument = header;
        c.volume = s.volume;
        c.panning = static_cast<std::uint32_t>(s.panning);
      }
      // A new instrument starts its envelopes and fadeout again.
      c.key_off = false;
      c.fadeout = 65536;
      c.volume_envelope = {};
      c.panning_envelope = {};
      c.auto_vibrato_position = 0;
      c.auto_vibrato_depth = 0;
    }
  }
  if (cell.note == 0 || cell.note > 120 || c.sample == 0) return;
  Sample s;
  if (!xm) {
    s = samples_[c.sample];
    if (s.data == nullptr) return;
  } else {
    const std::uint8_t* header = nullptr;
    if (!xm_sample(c.sample, cell.note, s, header)) return;
    c.instrument = header;
  }
  if (porta) {
    // A tone portamento's note: the period to slide to, for the sample
    // playing (XM: with the tuning of the one its note maps to).
    if (xm) {
      // tracker_period reads the sample from the channel, so the new one is put there for the
      // length of the call and the playing one is then restored. The sound keeps its own data
      // while the slide aims at the new note.
      const Sample now = c.sample_now;
      c.sample_now = s;
      c.target_period = tracker_period(c, cell.note);
      c.sample_now = now;
    } else {
      c.target_period = tracker_period(c, cell.note);
    }
    return;
  }
  c.note = cell.note;
  // The finetune and the sample are set before the period is worked out, as tracker_period reads
  // both.
  if (xm) c.finetune = s.finetune;
  c.sample_now = s;
  c.period = tracker_period(c, cell.note);
  std::uint32_t offset = 0;
  const std::uint8_t offset_effect = xm ? 0x9 : 15;
  // An offset of 0 repeats the channel's last one; 10h starts 4,096 values in. A delayed cell gets
  // no offset, because the row's effect is then the delay itself.
  if (c.effect == offset_effect) {
    if (c.param != 0) c.offset = c.param;
    offset = c.offset * 256u;
  }
  trigger(c, s, offset);
  // FastTracker 2 stops a note whose offset lies past its sample, looped or not.
  if (xm && offset >= s.length) c.voice.playing = false;
  c.retrigger_count = 0;
  c.vibrato_delta = 0;
  if (xm) {
    c.key_off = false;
    c.fadeout = 65536;
    c.volume_envelope = {};
    c.panning_envelope = {};
    c.auto_vibrato_position = 0;
    c.auto_vibrato_depth = 0;
  }
}

// Runs the volume column for one tick. first_tick is also true when a delayed cell arrives, so
// that its settings take effect on that later tick.
void ModPlayer::tracker_volume_column(Channel& c, bool first_tick) {
  const std::uint8_t v = c.volume_column;
  const std::uint8_t x = v & 15;
  if (format_ == song::Format::s3m) {
    if (!first_tick) return;
    if (v >= 0x10 && v <= 0x50) c.volume = v - 0x10;
    // 128 to 192 spreads the 65 positions over 0 to 256, with 160 in the middle.
    if (v >= 128 && v <= 192) c.panning = (v - 128u) * 4, c.fast_ramp = true;
    return;
  }
  switch (v >> 4) {
    // 10h to 4Fh set volumes 0 to 63 by one subtraction; 64 needs 50h, which the next case takes,
    // ignoring 51h to 5Fh.
    case 1: case 2: case 3: case 4:
      if (first_tick) c.volume = v - 0x10;
      break;
    case 5:
      if (first_tick && v == 0x50) c.volume = 64;
      break;
    case 6: if (!first_tick) c.volume = clamp(c.volume - x, 0, 64); break;
    case 7: if (!first_tick) c.volume = clamp(c.volume + x, 0, 64); break;
    case 8: if (first_tick) c.volume = clamp(c.volume - x, 0, 64); break;
    case 9: if (first_tick) c.volume = clamp(c.volume + x, 0, 64); break;
    case 0xA: if (first_tick && x != 0) c.vibrato_speed = x; break;
    // Stored as four times the nibble, the scale the vibrato effect also uses, since both share
    // this field.
    case 0xB: if (first_tick && x != 0) c.vibrato_depth = static_cast<std::uint8_t>(x * 4); break;
    case 0xC:
      if (first_tick) c.panning = x * 16u, c.fast_ramp = true;
      break;
    case 0xD: if (!first_tick) c.panning = static_cast<std::uint32_t>(clamp(static_cast<std::int32_t>(c.panning) - x, 0, 256)); break;
    case 0xE: if (!first_tick) c.panning = static_cast<std::uint32_t>(clamp(static_cast<std::int32_t>(c.panning) + x, 0, 256)); break;
    case 0xF:
      // The nibble counts as the high one of an ordinary parameter: F3h sets the same speed as
      // effect 3 with 30h. The slide itself waits for the later ticks.
      if (first_tick && x != 0) c.porta_speed = static_cast<std::uint8_t>(x * 16);
      if (!first_tick) tracker_tone_porta(c);
      break;
    default: break;
  }
}

void ModPlayer::tracker_slide_volume(Channel& c, std::uint8_t param, bool first_tick) {
  const std::uint8_t x = param >> 4, y = param & 15;
  if (format_ == song::Format::s3m) {
    // Fine slides on the row's first tick (xF up, Fy down); others after
    // it, down before up, and on the first tick too in a fast-slide song.
    if (y == 15 && x != 0) {
      if (first_tick) c.volume = clamp(c.volume + x, 0, 64);
    } else if (x == 15 && y != 0) {
      if (first_tick) c.volume = clamp(c.volume - y, 0, 64);
    } else if (!first_tick || fast_slides_) {
      c.volume = clamp(y != 0 ? c.volume - y : c.volume + x, 0, 64);
    }
    return;
  }
  if (!first_tick) c.volume = clamp(x != 0 ? c.volume + x : c.volume - y, 0, 64);
}

void ModPlayer::tracker_porta(Channel& c, std::uint8_t param, bool up, bool first_tick) {
  std::int32_t amount = 0;
  if (format_ == song::Format::s3m && param >= 0xE0) {
    // Fine (Fx) and extra fine (Ex) slides, on the row's first tick.
    if (!first_tick) return;
    // Fine slides move by whole parameter units and extra fine ones by quarters: F3h changes the
    // period by 12, E3h by 3. Ordinary slides, up to DFh, move by four times the parameter on each
    // later tick.
    amount = (param & 15) * (param >= 0xF0 ? 4 : 1);
  } else {
    if (first_tick) return;
    amount = param * 4;
  }
  c.period = clamp(c.period + (up ? -amount : amount), lowest_period_, highest_period_);
}

// Moves towards the target and stops exactly on it, from either side. From 1,712 to 1,500 with
// speed 20h the step is 128: 1,584, then 1,500. A target of 0 means that no note has set one.
void ModPlayer::tracker_tone_porta(Channel& c) {
  if (c.target_period == 0) return;
  const std::int32_t speed = c.porta_speed * 4;
  if (c.period < c.target_period) {
    c.period = c.period + speed > c.target_period ? c.target_period : c.period + speed;
  } else if (c.period > c.target_period) {
    c.period = c.period - speed < c.target_period ? c.target_period : c.period - speed;
  }
}

std::int32_t ModPlayer::tracker_vibrato(Channel& c, bool fine) {
  const std::int32_t delta = wave(c.vibrato_wave, c.vibrato_position) * ((c.vibrato_wave & 3) == 1 ? -1 : 1);
  // The depth is four times the nibble: over 64 (H, 4xy), over 256 (U).
  return delta * c.vibrato_depth / (fine ? 256 : 64);
}

void ModPlayer::tracker_retrigger(Channel& c, std::uint8_t param) {
  const std::uint8_t every = param & 15;
  if (every == 0) return;
  // The count lasts across rows and goes back to 0 when a note starts. With 93h the sample starts
  // again at each third call, and its volume rises by 1 each time.
  if (++c.retrigger_count < every) return;
  c.retrigger_count = 0;
  // FastTracker 2 keeps a volume the row's volume column sets.
  const bool set_volume = format_ == song::Format::xm && c.volume_column >= 0x10 && c.volume_column <= 0x50;
  if (!set_volume) c.volume = clamp(retrigger_volume(c.volume, param >> 4), 0, 64);
  if (c.sample != 0 && c.sample_now.data != nullptr) {
    const Sample s = c.sample_now;
    trigger(c, s, 0);
  }
}

// Handles a row's first tick for each channel in a fixed order: the cell's effect is stored, then
// the note, the volume column, the row's effect and the tick's effect are applied, and the result
// is sounded. Later steps override earlier ones, so an XM set-volume effect wins over the sample's
// default volume.
void ModPlayer::start_row_tracker() {
  read_row();
  const bool xm = format_ == song::Format::xm;
  for (std::uint32_t i = 0; i < channels_; ++i) {
    Channel& c = voices_[i];
    const song::Cell cell = cells_[i];
    c.effect = cell.effect;
    c.param = cell.param;
    c.volume_column = cell.volume;
    // S3M's shared memory: one last parameter for D, E, F, I, J, K, L, Q, R and S.
    if (!xm) {
      const std::uint8_t e = c.effect;
      const bool shares = e == 4 || e == 5 || e == 6 || e == 9 || e == 10 || e == 11 || e == 12 || e == 17 || e == 18 || e == 19;
      // D02 followed by E00 plays as E02. The parameter is filled in before x and y are taken from
      // it, so the later code sees the remembered value.
      if (shares) {
        if (c.param != 0) c.memory = c.param;
        c.param = c.memory;
      }
    }
    const std::uint8_t x = c.param >> 4, y = c.param & 15;
    // A delay of 0 is no delay, and the cell then plays at once.
    const bool delayed = xm ? c.effect == 0xE && x == 0xD && y != 0 : c.effect == 19 && x == 0xD && y != 0;
    if (delayed) {
      // The whole cell waits for its tick.
      c.delayed_note = cell.note;
      c.delayed_instrument = cell.instrument;
      c.delayed_volume = cell.volume;
      // Cleared so that the waiting cell's volume column does not run on the ticks before its own.
      c.volume_column = 0;
    } else {
      // -1 means that nothing waits, while 0 is a waiting cell without a note, whose instrument
      // and volume still count. This also drops a cell from the last row whose tick never came.
      c.delayed_note = -1;
      const bool porta = xm ? c.effect == 0x3 || c.effect == 0x5 || (cell.volume >> 4) == 0xF
                            : c.effect == 7 || c.effect == 12;
      tracker_note(c, cell, porta);
      tracker_volume_column(c, true);
    }
    tracker_effect_row(c, i);
    // Copies for this tick alone: arpeggio, vibrato, tremolo and tremor change them and leave the
    // channel's own period and volume as they were.
    std::int32_t period = c.period, volume = c.volume;
    tracker_effect_tick(c, period, volume);
    tracker_sound(c, period, volume);
  }
}

// Runs a tick after the row's first. A waiting cell is played when its tick comes, never as a tone
// portamento, and its volume column then acts as on a first tick. The channel's other effects go
// on as usual.
void ModPlayer::run_tick_tracker() {
  for (std::uint32_t i = 0; i < channels_; ++i) {
    Channel& c = voices_[i];
    const std::uint8_t x = c.param >> 4, y = c.param & 15;
    const bool xm = format_ == song::Format::xm;
    const bool delay = xm ? c.effect == 0xE && x == 0xD : c.effect == 19 && x == 0xD;
    if (delay && tick_ == y && c.delayed_note >= 0) {
      const song::Cell cell{static_cast<std::uint8_t>(c.delayed_note), c.delayed_instrument, c.delayed_volume, 0, 0};
      c.volume_column = c.delayed_volume;
      c.delayed_note = -1;
      tracker_note(c, cell, false);
      tracker_volume_column(c, true);
    } else {
      tracker_volume_column(c, false);
    }
    std::int32_t period = c.period, volume = c.volume;
    tracker_effect_tick(c, period, volume);
    tracker_sound(c, period, volume);
  }
}

// What an effect does once, on its row's first tick.
void ModPlayer::tracker_effect_row(Channel& c, std::uint32_t channel) {
  (void)channel;
  const std::uint8_t p = c.param, x = p >> 4, y = p & 15;
  // Channels are handled in ascending order, so with two jumps on a row the higher channel
  // decides. A position jump also resets the row to 0, undoing a break in a lower channel.
  const auto jump_to = [&](std::uint32_t order) {
    jump_order_ = order;
    jump_row_ = 0;
    jump_ = true;
    break_ = false;
  };
  const auto break_to = [&](std::uint32_t row) {
    // After a position jump on the same row a break changes just the row: a jump to order 5
    // followed by a break to 16 continues at order 5, row 16.
    if (!jump_) {
      jump_order_ = order_ + 1;
      break_ = true;
    }
    jump_row_ = row;
    jump_ = true;
  };
  const auto loop = [&](std::uint8_t count) {
    if (count == 0) {
      c.loop_row = static_cast<std::uint8_t>(row_);
      return;
    }
    // The count is loaded the first time the loop's end is met and lowered each time after. With
    // 2, the rows play three times: the count goes to 2 and back, to 1 and back, then to 0 and on.
    // It is then 0 again, ready for another loop.
    if (c.loop_count == 0) {
      c.loop_count = count;
    } else {
      --c.loop_count;
    }
    if (c.loop_count != 0) {
      jump_ = true;
      jump_order_ = order_;
      jump_row_ = c.loop_row;
      loop_back_ = true;
      break_ = false;
    }
  };
  if (format_ == song::Format::s3m) {
    switch (c.effect) {
      case 1: if (p != 0) speed_ = p; break;                      // Axx
      case 2: jump_to(p); break;                                    // Bxx
      case 3: break_to(x * 10u + y); break;                         // Cxx, in decimal
      case 7: if (p != 0) c.porta_speed = p; break;                 // Gxx
      case 8: case 21:                                              // Hxy, Uxy
        // A zero nibble keeps the earlier value, so speed and depth are remembered separately.
        if (x != 0) c.vibrato_speed = x;
        if (y != 0) c.vibrato_depth = static_cast<std::uint8_t>(y * 4);
        break;
      case 18:                                                      // Rxy
        if (x != 0) c.tremolo_speed = x;
        if (y != 0) c.tremolo_depth = static_cast<std::uint8_t>(y * 4);
        break;
      case 19:                                                      // Sxy
        switch (x) {
          // Changes the channel's copy, so the song's own sample keeps its speed for later notes.
          case 0x2: c.sample_now.c4_speed = kS3mFinetunes[y]; break;
          case 0x3: c.vibrato_wave = y; break;
          case 0x4: c.tremolo_wave = y; break;
          case 0x8: c.panning = y * 17u, c.fast_ramp = true; break;
          case 0xB: loop(y); break;
          // Set only while it is 0, so that a second row delay does not replace one still
          // counting.
          case 0xE: if (row_repeats_ == 0) row_repeats_ = y; break;
          default: break;
        }
        break;
      case 20: if (p >= 0x20) tempo_ = p; break;                    // Txx
      case 22: if (p <= 64) global_volume_ = p; break;              // Vxx
      case 24:                                                      // Xxx
        // 0 to 80h cover 0 to 256. A4h is played in the middle, and other values leave the panning
        // alone.
        if (p <= 0x80) c.panning = p * 2u;
        if (p == 0xA4) c.panning = 128;
        c.fast_ramp = true;
        break;
      default: break;
    }
    return;
  }
  switch (c.effect) {
    case 0x1: if (p != 0) c.up_memory = p; break;
    case 0x2: if (p != 0) c.down_memory = p; break;
    case 0x3: if (p != 0) c.porta_speed = p; break;
    case 0x4:
      if (x != 0) c.vibrato_speed = x;
      if (y != 0) c.vibrato_depth = static_cast<std::uint8_t>(y * 4);
      break;
    case 0x5: case 0x6: case 0xA: if (p != 0) c.slide_memory = p; break;
    case 0x7:
      if (x != 0) c.tremolo_speed = x;
      if (y != 0) c.tremolo_depth = static_cast<std::uint8_t>(y * 4);
      break;
    case 0x8: c.panning = p, c.fast_ramp = true; break;
    case 0xB: jump_to(p); break;
    case 0xC: c.volume = p > 64 ? 64 : p; break;
    case 0xD: break_to(x * 10u + y); break;
    case 0xE:
      switch (x) {
        case 0x1:
          if (y != 0) c.fine_up_memory = y;
          c.period = clamp(c.period - c.fine_up_memory * 4, lowest_period_, highest_period_);
          break;
        case 0x2:
          if (y != 0) c.fine_down_memory = y;
          c.period = clamp(c.period + c.fine_down_memory * 4, lowest_period_, highest_period_);
          break;
        case 0x4: c.vibrato_wave = y; break;
        // Nibble 8 is no finetune, 0 is -128 and 15 is 112.
        case 0x5: c.finetune = static_cast<std::int8_t>(y * 16 - 128); break;
        case 0x6: loop(y); break;
        case 0x7: c.tremolo_wave = y; break;
        case 0xA:
          if (y != 0) c.fine_volume_up = y;
          c.volume = clamp(c.volume + c.fine_volume_up, 0, 64);
          break;
        case 0xB:
          if (y != 0) c.fine_volume_down = y;
          c.volume = clamp(c.volume - c.fine_volume_down, 0, 64);
          break;
        case 0xE: if (row_repeats_ == 0) row_repeats_ = y; break;
        default: break;
      }
      break;
    case 0xF:
      if (p != 0 && p < 32) speed_ = p;
      if (p >= 32) tempo_ = p;
      break;
    case 16: global_volume_ = p > 64 ? 64 : p; break;                                   // Gxx
    case 17: if (p != 0) c.global_slide_memory = p; break;                               // Hxy
    case 21:                                                                              // Lxx
      // This runs after tracker_note, so the position set here holds even when a note on the same
      // row has just reset the envelopes.
      c.volume_envelope.position = p;
      c.panning_envelope.position = p;
      break;
    case 25: if (p != 0) c.panning_slide_memory = p; break;                              // Pxy
    case 27:                                                                              // Rxy
      // Each nibble has its own memory: 93h followed by 04h retriggers with 94h.
      if (x != 0) c.retrigger_memory = static_cast<std::uint8_t>((c.retrigger_memory & 15) | x << 4);
      if (y != 0) c.retrigger_memory = static_cast<std::uint8_t>((c.retrigger_memory & 0xF0) | y);
      break;
    case 29: if (p != 0) c.tremor_memory = p; break;                                     // Txy
    case 33:                                                                              // X1y, X2y
      if (x == 1) {
        if (y != 0) c.extra_fine_up = y;
        // The step is taken without the factor of 4, so it is a quarter of the fine slide's.
        c.period = clamp(c.period - c.extra_fine_up, lowest_period_, highest_period_);
      }
      if (x == 2) {
        if (y != 0) c.extra_fine_down = y;
        c.period = clamp(c.period + c.extra_fine_down, lowest_period_, highest_period_);
      }
      break;
    default: break;
  }
}

// What an effect does on every tick (its row's first included, which each
// effect tells apart): `period` and `volume` are what sounds this tick.
void ModPlayer::tracker_effect_tick(Channel& c, std::int32_t& period, std::int32_t& volume) {
  const bool first = tick_ == 0;
  const std::uint8_t p = c.param, x = p >> 4, y = p & 15;
  const bool s3m = format_ == song::Format::s3m;
  bool vibrato = false, fine_vibrato = false, tremolo = false;
  std::int32_t arpeggio = 0;  // the arpeggio's period this tick, 0: none
  if (s3m) {
    switch (c.effect) {
      case 4: tracker_slide_volume(c, p, first); break;                    // Dxy
      case 5: tracker_porta(c, p, false, first); break;                    // Exx
      case 6: tracker_porta(c, p, true, first); break;                     // Fxx
      case 7: if (!first) tracker_tone_porta(c); break;                    // Gxx
      case 8: vibrato = true; break;                                       // Hxy
      case 21: vibrato = fine_vibrato = true; break;                       // Uxy
      case 9: {                                                            // Ixy: on x + 1 ticks, off y + 1
        // With x 1 and y 2 the sound is on for 2 ticks and off for 3. The count runs on through
        // rows that repeat the effect and is cleared below by a row without it.
        if (c.tremor_count >= (c.tremor_off ? y : x) + 1u) {
          c.tremor_off = !c.tremor_off;
          c.tremor_count = 0;
        }
        ++c.tremor_count;
        break;
      }
      case 10:                                                             // Jxy
        if (p != 0 && tick_ % 3 != 0) {
          // Ticks go note, x, y and round again: 37h on C-4 (49) plays notes 49, 52 and 56.
          arpeggio = tracker_period(c, static_cast<std::uint32_t>(clamp(c.note + (tick_ % 3 == 1 ? x : y), 1, 120)));
        }
        break;
      case 11: vibrato = true; tracker_slide_volume(c, p, first); break;   // Kxy
      case 12: if (!first) tracker_tone_porta(c); tracker_slide_volume(c, p, first); break;  // Lxy
      case 17: if (!first) tracker_retrigger(c, p); break;                // Qxy
      case 18: tremolo = true; break;                                      // Rxy
      case 19:
        if (x == 0xC && y != 0 && tick_ == y) c.volume = 0;                 // SCx
        break;
      default: break;
    }
    if (c.effect != 9) c.tremor_off = false, c.tremor_count = 0;
  } else {
    switch (c.effect) {
      case 0x0:
        if (p != 0 && !first) {
          // FastTracker 2 counts its ticks down: the note, then y, then x.
          std::uint32_t at = (speed_ - tick_) % 3;
          if (speed_ > 18 && speed_ - tick_ > 16) at = 2;
          if (at != 0) {
            arpeggio = tracker_period(c, smaller(c.note + (at == 1 ? x : y), 109));
          }
        }
        break;
      case 0x1: if (!first) c.period = clamp(c.period - c.up_memory * 4, lowest_period_, highest_period_); break;
      case 0x2: if (!first) c.period = clamp(c.period + c.down_memory * 4, lowest_period_, highest_period_); break;
      case 0x3: if (!first) tracker_tone_porta(c); break;
      case 0x4: vibrato = true; break;
      case 0x5: if (!first) tracker_tone_porta(c); tracker_slide_volume(c, c.slide_memory, first); break;
      case 0x6: vibrato = true; tracker_slide_volume(c, c.slide_memory, first); break;
      case 0x7: tremolo = true; break;
      case 0xA: tracker_slide_volume(c, c.slide_memory, first); break;
      case 0xE:
        if (x == 0x9 && y != 0 && !first && tick_ % y == 0 && c.sample_now.data != nullptr) {
          const Sample s = c.sample_now;
          trigger(c, s, 0);
          c.volume_envelope = {};
          c.panning_envelope = {};
          c.fadeout = 65536;
          c.key_off = false;
        }
        // Unlike the S3M cut, which ignores 0, a parameter of 0 here silences the row on its first
        // tick.
        if (x == 0xC && tick_ == y) c.volume = 0;
        break;
      case 17:
        if (!first) {
          const std::uint8_t m = c.global_slide_memory;
          // The high nibble, if set, slides up; otherwise the low one slides down. The global
          // volume is shared, and each channel is sounded right after its effect, so channels
          // after this one already use the new value on this tick.
          global_volume_ = static_cast<std::uint32_t>(clamp(static_cast<std::int32_t>(global_volume_) + ((m >> 4) != 0 ? (m >> 4) : -(m & 15)), 0, 64));
        }
        break;
      case 20: if (tick_ == p) xm_key_off(c); break;                       // Kxx
      case 25:                                                             // Pxy
        if (!first) {
          const std::uint8_t m = c.panning_slide_memory;
          const std::int32_t d = (m >> 4) != 0 ? (m >> 4) : -(m & 15);
          c.panning = static_cast<std::uint32_t>(clamp(static_cast<std::int32_t>(c.panning) + d, 0, 255));
        }
        break;
      case 27: if (!first) tracker_retrigger(c, c.retrigger_memory); break;  // Rxy
      case 29: {                                                           // Txy
        const std::uint8_t m = c.tremor_memory;
        // The count stands still on a row's first tick here, where the S3M tremor counts it too.
        if (!first) {
          if (c.tremor_count >= (c.tremor_off ? (m & 15) : (m >> 4)) + 1u) {
            c.tremor_off = !c.tremor_off;
            c.tremor_count = 0;
          }
          ++c.tremor_count;
        }
        break;
      }
      default: break;
    }
    if (c.effect != 29) c.tremor_off = false, c.tremor_count = 0;
    // The volume column's vibrato.
    if ((c.volume_column >> 4) == 0xB) vibrato = true;
  }
  period = arpeggio != 0 ? arpeggio : c.period;
  if (vibrato) {
    // On the row's first tick the vibrato holds where it was; after it, it moves on.
    c.vibrato_delta = tracker_vibrato(c, fine_vibrato);
    if (!first) c.vibrato_position = static_cast<std::uint8_t>((c.vibrato_position + c.vibrato_speed) & 63);
    // Starts from the channel's own period, so a vibrato in the volume column takes the place of
    // an arpeggio on the same tick.
    period = clamp(c.period + c.vibrato_delta, lowest_period_, highest_period_);
  }
  // 0 to 64 becomes 0 to 256, the scale tracker_sound takes, which gives the tremolo finer steps.
  // At depth nibble 4 its peak is 127 * 16 / 32 = 63 in an XM and half as much in an S3M.
  volume = c.volume * 4;
  if (tremolo) {
    volume = clamp(volume + wave(c.tremolo_wave, c.tremolo_position) * c.tremolo_depth / (s3m ? 64 : 32), 0, 256);
    if (!first) c.tremolo_position = static_cast<std::uint8_t>((c.tremolo_position + c.tremolo_speed) & 63);
  }
  // Silences the output alone; c.volume survives for when the tremor turns the sound on again.
  if ((s3m && c.effect == 9 && c.tremor_off) || (!s3m && c.effect == 29 && c.tremor_off)) volume = 0;
}

// Must run once a tick for each channel, since it also moves the envelopes, the fadeout and the
// auto-vibrato on. S3M channels have no instrument header and go straight to the global volume.
void ModPlayer::tracker_sound(Channel& c, std::int32_t period, std::int32_t volume) {
  // 0 to 256: the channel's volume this tick times the envelope, the
  // fadeout and the global volume.
  std::uint32_t v = static_cast<std::uint32_t>(clamp(volume, 0, 256));
  std::uint32_t panning = c.panning;
  if (format_ == song::Format::xm && c.instrument != nullptr) {
    namespace xm = song::xm;
    const std::uint8_t* ins = c.instrument;
    if ((ins[xm::kVolumeTypeAt] & xm::kEnvelopeOn) != 0) {
      v = v * xm_envelope(c, c.volume_envelope, xm::kVolumeEnvelopeAt, xm::kVolumePointsAt, xm::kVolumeSustainAt,
                          xm::kVolumeTypeAt) / 64;
    }
    if (c.key_off) {
      // From the key off's own tick on, fadeout / 32,768 less each tick.
      const std::uint32_t fade = le16(ins + xm::kFadeoutAt) * 2u;
      // The fadeout starts at 65,536, twice the file's scale, so the stored value is doubled:
      // 1,024 takes 2,048 off a tick and reaches silence in 32 ticks.
      c.fadeout = c.fadeout > fade ? c.fadeout - fade : 0;
      v = static_cast<std::uint32_t>((static_cast<std::uint64_t>(v) * c.fadeout) >> 16);
    }
    if ((ins[xm::kPanningTypeAt] & xm::kEnvelopeOn) != 0) {
      const std::int32_t e = static_cast<std::int32_t>(xm_envelope(c, c.panning_envelope, xm::kPanningEnvelopeAt,
                                                                   xm::kPanningPointsAt, xm::kPanningSustainAt,
                                                                   xm::kPanningTypeAt)) - 32;
      const std::int32_t pan = static_cast<std::int32_t>(panning);
      // The envelope's swing, -32 to 32, is scaled by the distance to the nearer edge, so that a
      // full swing just reaches it: at panning 192 a swing of 32 adds 64 and gives 256, and at 64
      // a swing of -32 gives 0.
      panning = static_cast<std::uint32_t>(clamp(pan + e * (128 - (pan > 128 ? pan - 128 : 128 - pan)) / 32, 0, 256));
    }
    // The instrument's own vibrato: its depth grows over `sweep` ticks.
    const std::uint32_t depth = ins[xm::kVibratoTypeAt + 2];
    if (depth != 0) {
      const std::uint32_t sweep = ins[xm::kVibratoTypeAt + 1];
      const std::uint32_t full = depth * 256;
      if (sweep == 0) {
        c.auto_vibrato_depth = full;
      } else if (!c.key_off) {
        // Kept in 256ths so that slow sweeps still move: depth 8 with sweep 16 adds 128 a tick and
        // reaches 2,048 after 16 ticks. After a key off the depth stays where it is.
        c.auto_vibrato_depth = smaller(c.auto_vibrato_depth + full / sweep, full);
      }
      // A byte that wraps at 256, which is one full turn of the wave.
      c.auto_vibrato_position = static_cast<std::uint8_t>(c.auto_vibrato_position + ins[xm::kVibratoTypeAt + 3]);
      const std::uint8_t at = c.auto_vibrato_position;
      std::int32_t delta = 0;
      switch (ins[xm::kVibratoTypeAt]) {
        case 1: delta = at < 128 ? 64 : -64; break;
        // The two ramps start at 0, run to one edge and jump to the other half way through the
        // turn: this one rises from 0 to 63, then goes on from -64.
        case 2: delta = ((0x40 + at / 2) & 0x7F) - 0x40; break;
        case 3: delta = ((0x40 - at / 2) & 0x7F) - 0x40; break;
        default: delta = kSine[at >> 2] / 2; break;
      }
      // Waves reach about 64 and the depth is in 256ths, so the two divisions leave a swing of at
      // most the instrument's depth in period units: a depth of 15 gives 15.
      period += delta * static_cast<std::int32_t>(c.auto_vibrato_depth) / 256 / 64;
    }
  }
  v = v * global_volume_ / 64;
  set_voice(c, period, static_cast<std::int32_t>(v), panning);
}

// Returns the value at the present position, 0 to 64, and then moves the position on for the next
// call. The offsets choose between the volume and panning envelopes; the loop's start and end
// points are the two bytes after the sustain point.
std::uint32_t ModPlayer::xm_envelope(Channel& c, Envelope& e, std::uint32_t at, std::uint32_t points_at,
                                     std::uint32_t sustain_at, std::uint32_t type_at) {
  const std::uint8_t* ins = c.instrument;
  const std::uint32_t points = smaller(ins[points_at], 12);
  if (points == 0) return 64;
  const auto tick_of = [&](std::uint32_t i) { return le16(ins + at + 4 * i); };
  const auto value_of = [&](std::uint32_t i) { return smaller(le16(ins + at + 4 * i + 2), 64); };
  // The value where the envelope is, between the points around it.
  std::uint32_t pos = e.position;
  std::uint32_t value = value_of(points - 1);
  for (std::uint32_t i = 0; i + 1 < points; ++i) {
    const std::uint32_t t0 = tick_of(i), t1 = tick_of(i + 1);
    // The last pair of points also takes positions beyond it, which then give the last point's
    // value.
    if (pos < t1 || i + 2 == points) {
      if (pos <= t0) {
        value = value_of(i);
      } else if (pos >= t1) {
        value = value_of(i + 1);
      } else {
        const std::int32_t v0 = static_cast<std::int32_t>(value_of(i)), v1 = static_cast<std::int32_t>(value_of(i + 1));
        // Reached only with t0 < pos < t1, so the divisor is above 0 even if two points share a
        // tick. Between (0, 64) and (10, 32), position 5 gives 64 - 32 * 5 / 10 = 48.
        value = static_cast<std::uint32_t>(v0 + (v1 - v0) * static_cast<std::int32_t>(pos - t0) / static_cast<std::int32_t>(t1 - t0));
      }
      break;
    }
  }
  if (points == 1) value = value_of(0);
  // On by a tick: held at the sustain point while the key is down; from the loop's end back to its start.
  const std::uint8_t type = ins[type_at];
  // Holds only when the position is exactly the sustain point's tick, so one set beyond it by the
  // Lxx effect runs on.
  const bool held = (type & song::xm::kEnvelopeSustain) != 0 && !c.key_off && ins[sustain_at] < points &&
                    pos == tick_of(ins[sustain_at]);
  if (!held) {
    ++pos;
    // The position is compared after its step, so reaching the end's tick goes straight back: with
    // a loop from 8 to 24, 23 is followed by 8.
    if ((type & song::xm::kEnvelopeLoop) != 0 && ins[sustain_at + 2] < points && ins[sustain_at + 1] < points &&
        pos >= tick_of(ins[sustain_at + 2])) {
      // When the sustain point is also the loop's end, looping back would skip the hold, so the
      // position is left there until the key is released.
      const bool sustain_at_end = (type & song::xm::kEnvelopeSustain) != 0 && !c.key_off && ins[sustain_at] == ins[sustain_at + 2];
      if (!sustain_at_end) pos = tick_of(ins[sustain_at + 1]);
    }
    // The position rests a tick past the last point, where the lookup above keeps giving that
    // point's value.
    if (pos > tick_of(points - 1) + 1) pos = tick_of(points - 1) + 1;
  }
  e.position = static_cast<std::uint16_t>(pos);
  e.value = static_cast<std::uint8_t>(value);
  return value;
}

}  // namespace intro::audio
