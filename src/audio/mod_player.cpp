// ModPlayer: the module's rows and ticks, the effects, the mixer.
#include "audio/mod_player.hpp"

namespace intro::audio {
namespace {

// The vibrato's and tremolo's sine, one turn in 64 steps, as libopenmpt tabulates it.
constexpr std::int8_t kSine[64] = {
    0,    12,   25,   37,   49,   60,   71,   81,   90,   98,   106,  112,  117,  122,  125,  126,
    127,  126,  125,  122,  117,  112,  106,  98,   90,   81,   71,   60,   49,   37,   25,   12,
    0,    -12,  -25,  -37,  -49,  -60,  -71,  -81,  -90,  -98,  -106, -112, -117, -122, -125, -126,
    -127, -126, -125, -122, -117, -112, -106, -98,  -90,  -81,  -71,  -60,  -49,  -37,  -25,  -12};
// Hz * 4: the Amiga's PAL colour clock / 2, over quarter periods.
constexpr std::uint32_t kQuarterClock = 3546895 * 4;
constexpr std::uint32_t kChunkFrames = 128;
// The volume a voice mixes at, 0 to 4,096 (a channel of 4 at full volume and
// gain), with 8 bits of fraction for its ramps.
constexpr std::uint32_t kRampBits = 8;
// The channels' mix, summed on two sides and then spread: a quarter of each
// side to the other, as libopenmpt pans a MOD's channels.
constexpr std::int32_t kOutShift = 15;

using mod::same;

std::int32_t clamp(std::int32_t v, std::int32_t lo, std::int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }
std::uint32_t smaller(std::uint32_t a, std::uint32_t b) { return a < b ? a : b; }

// The waveforms of E4x and E7x at `position` (0 to 63): 0 sine, 1 ramp
// down, 2 square, as libopenmpt reads them (3, random, plays as the sine).
std::int32_t wave(std::uint8_t shape, std::uint8_t position) {
  position &= 63;
  switch (shape & 3) {
    case 1: return (position < 32 ? 0 : 255) - position * 4;
    case 2: return position < 32 ? 127 : -127;
    default: return kSine[position];
  }
}

// `numerator` / `denominator` as a whole and a 32-bit fraction, with 32-bit
// arithmetic only: the fraction by long division, a bit at a time.
void divide(std::uint32_t numerator, std::uint32_t denominator, std::uint32_t& whole, std::uint32_t& fraction) {
  whole = numerator / denominator;
  std::uint32_t rest = numerator % denominator;
  fraction = 0;
  for (int bit = 0; bit < 32; ++bit) {
    // rest < denominator < 2^31, so rest * 2 does not overflow.
    rest <<= 1;
    fraction <<= 1;
    if (rest >= denominator) {
      rest -= denominator;
      fraction |= 1;
    }
  }
}

}  // namespace

ModCheck check_module(std::span<const std::uint8_t> module) {
  ModCheck c;
  const std::uint8_t* m = module.data();
  const std::size_t n = module.size();
  if (n >= 48 && same(m + 44, "SCRM")) c.format = "S3M";
  if (n >= 17 && same(m, "Extended Module:")) c.format = "XM";
  if (n >= 4 && same(m, "IMPM")) c.format = "IT";
  if (n >= 4 && same(m, "MTM")) c.format = "MTM";
  if (n >= 4 && same(m, "MMD")) c.format = "MED";
  if (n >= 4 && same(m, "PSM ")) c.format = "PSM";
  if (n >= 8 && same(m, "OKTASONG")) c.format = "Oktalyzer";
  if (c.format[0] != 0) {
    c.error = "this player plays ProTracker modules (MOD) only";
    return c;
  }
  if (n < mod::kHeaderBytes) {
    c.error = n >= 600 ? "no MOD signature: a 15-sample module, or not a module" : "too short for a module";
    return c;
  }
  c.channels = mod::signature_channels(m + mod::kSignatureAt);
  if (c.channels == 0 || same(m + mod::kSignatureAt, "FLT8")) {
    c.error = same(m + mod::kSignatureAt, "FLT8") ? "an FLT8 module (two 4-channel halves), which this player does not play"
                                     : "no MOD signature (M.K. and the like): a 15-sample module, or not a module";
    return c;
  }
  c.format = "MOD";
  if (c.channels > kModMaxChannels) {
    c.error = "a MOD with more channels than the 8 this player mixes";
    return c;
  }
  const std::uint32_t length = m[mod::kSongLengthAt];
  if (length == 0 || length > 128) {
    c.error = "a MOD whose song length is not 1 to 128 orders";
    return c;
  }
  const std::uint32_t patterns = mod::pattern_count(m);
  if (patterns > 100) {
    c.error = "a MOD whose order list names patterns beyond 99";
    return c;
  }
  if (n - mod::kHeaderBytes < static_cast<std::size_t>(patterns) * mod::kRows * c.channels * 4) {
    c.error = "a MOD cut short in its patterns";
    return c;
  }
  return c;
}

bool ModPlayer::load(std::span<const std::uint8_t> module, std::uint32_t rate, std::uint32_t start_order,
                     bool loop) {
  const ModCheck check = check_module(module);
  if (check.error != nullptr || rate < 8000 || rate > 65535) return false;
  *this = ModPlayer();
  module_ = module.data();
  channels_ = check.channels;
  rate_ = rate;
  // libopenmpt's ramps: 363 us up, 952 us down.
  ramp_up_ = (rate * 363 + 500000) / 1000000;
  ramp_down_ = (rate * 952 + 500000) / 1000000;

  song_length_ = module_[mod::kSongLengthAt];
  restart_ = module_[mod::kRestartAt] < song_length_ ? module_[mod::kRestartAt] : 0;
  order_ = start_order < song_length_ ? start_order : 0;
  loop_ = loop;
  first_visit(order_, 0);
  patterns_ = module_ + mod::kHeaderBytes;
  const std::uint32_t patterns = mod::pattern_count(module_);
  std::size_t at = mod::kHeaderBytes + static_cast<std::size_t>(patterns) * mod::kRows * channels_ * mod::kCellBytes;
  bool loop_of_nothing = false;
  for (std::uint32_t s = 1; s <= mod::kSamples; ++s) {
    const mod::SampleHeader h = mod::read_sample(module_, s);
    Sample& sample = samples_[s];
    // A file cut short inside its samples: play what is there.
    const std::uint32_t length = at < module.size() ? smaller(h.bytes, static_cast<std::uint32_t>(module.size() - at)) : 0;
    sample.data = reinterpret_cast<const std::int8_t*>(module_ + at);
    sample.length = length;
    sample.finetune = h.finetune;
    sample.volume = h.volume > 64 ? 64 : h.volume;
    if (h.loop_bytes > 2 && h.loop_start < length) {
      sample.loop_start = h.loop_start;
      sample.loop_length = smaller(h.loop_bytes, length - h.loop_start);
    }
    if (h.bytes != 0 && h.loop_bytes == 0) loop_of_nothing = true;
    at += h.bytes;
  }
  // A ProTracker module (M.K. and its notes all within ProTracker's three
  // octaves) slides within them, as libopenmpt holds it; others within the
  // seven octaves of the table.
  bool amiga_notes = true;
  const std::uint8_t* cells = patterns_;
  for (std::uint32_t i = 0; i < patterns * mod::kRows * channels_; ++i, cells += mod::kCellBytes) {
    const std::uint32_t period = mod::read_cell(cells).period;
    if (period != 0 && (period < mod::kLowestPeriod || period > mod::kHighestPeriod)) amiga_notes = false;
  }
  const std::uint8_t* signature = module_ + mod::kSignatureAt;
  protracker_ = amiga_notes && !loop_of_nothing && (same(signature, "M.K.") || same(signature, "M!K!"));
  lowest_period_ = protracker_ ? mod::kLowestPeriod * 4 : mod::kNotePeriods[mod::kTableNotes - 1] / 2 * 4;
  highest_period_ = protracker_ ? mod::kHighestPeriod * 4 : mod::kNotePeriods[0] * 4;
  for (std::uint32_t i = 0; i < channels_; ++i) {
    const std::uint8_t side = (i & 3) == 1 || (i & 3) == 2 ? 1 : 0;
    voices_[i].voice.side = side;
    voices_[i].ghost.side = side;
  }
  return true;
}

ChannelState ModPlayer::channel(std::uint32_t i) const {
  const Channel& c = voices_[i];
  return {c.sounding_period, c.sounding_volume, c.voice.position, c.sample, c.voice.playing};
}

void ModPlayer::trigger(Channel& c, std::uint32_t offset) {
  const Sample& s = samples_[c.sample];
  Voice& v = c.voice;
  if (v.playing && v.volume != 0) {
    // The note sounding fades out beside the new one.
    c.ghost = v;
    c.ghost.target = 0;
    c.ghost.ramp_left = ramp_down_;
    c.ghost.ramp_step = -(c.ghost.volume / static_cast<std::int32_t>(ramp_down_)) - 1;
    c.ghost.swap = 0;
  }
  v.data = s.data;
  v.end = s.loop_length != 0 ? s.loop_start + s.loop_length : s.length;
  v.loop_length = s.loop_length;
  v.swap = 0;
  v.position = offset;
  v.fraction = 0;
  v.playing = s.length != 0;
  v.volume = 0;  // ramped up from silence
  v.target = 0;
  v.ramp_left = 0;
  if (offset >= v.end) {
    // An offset past the end starts a looped sample at its loop and silences another.
    v.position = s.loop_start;
    v.playing = v.playing && s.loop_length != 0;
  }
  if ((c.vibrato_wave & 4) == 0) c.vibrato_position = 0;
  if ((c.tremolo_wave & 4) == 0) c.tremolo_position = 0;
}

void ModPlayer::note_on(Channel& c, std::uint32_t note) {
  c.note = static_cast<std::uint8_t>(note);
  c.period = clamp(static_cast<std::int32_t>(mod::quarter_period(note, c.finetune)), lowest_period_, highest_period_);
  std::uint32_t offset = 0;
  if (c.effect == 0x9) {
    if (c.param != 0) c.offset = c.param;
    offset = c.offset * 256u;
  }
  trigger(c, offset);
}

void ModPlayer::start_row() {
  if (pending_tempo_ != 0) {
    // A tempo set on a row of one tick, ProTracker's way: from the next row on.
    tempo_ = pending_tempo_;
    pending_tempo_ = 0;
  }
  const std::uint8_t* cells =
      patterns_ + ((module_[mod::kOrdersAt + order_] * mod::kRows + row_) * channels_) * mod::kCellBytes;
  for (std::uint32_t i = 0; i < channels_; ++i, cells += mod::kCellBytes) {
    Channel& c = voices_[i];
    const mod::Cell cell = mod::read_cell(cells);
    const std::uint8_t sample = cell.sample;
    // The cell's period as the note nearest it, as libopenmpt reads it.
    const std::int32_t note = cell.period != 0 ? static_cast<std::int32_t>(mod::note_of_period(cell.period)) : -1;
    c.effect = cell.effect;
    c.param = cell.param;
    const std::uint8_t x = c.param >> 4;
    const std::uint8_t y = c.param & 15;
    const bool delayed = c.effect == 0xE && x == 0xD && y != 0;
    c.delayed_note = delayed ? note : -1;
    if (sample != 0 && sample <= mod::kSamples) {
      // The number sets the volume at once, even before a delayed note. A
      // sample that is not started by a note here follows the one playing at
      // the end of its loop.
      if (sample != c.sample && (note < 0 || delayed)) c.voice.swap = sample;
      c.sample = sample;
      c.volume = samples_[sample].volume;
      c.finetune = samples_[sample].finetune;
    }
    if (c.effect == 0xE && x == 0x5) c.finetune = mod::finetune_of(y);
    const bool porta = c.effect == 0x3 || c.effect == 0x5;
    if (note >= 0 && !delayed && c.sample != 0) {
      if (porta) {
        c.target_period = clamp(static_cast<std::int32_t>(mod::quarter_period(static_cast<std::uint32_t>(note), c.finetune)),
                                lowest_period_, highest_period_);
      } else {
        note_on(c, static_cast<std::uint32_t>(note));
      }
    }
    switch (c.effect) {
      case 0x3:
        if (c.param != 0) c.porta_speed = c.param;
        break;
      case 0x4:
        if (x != 0) c.vibrato_speed = x;
        if (y != 0) c.vibrato_depth = y;
        break;
      case 0x7:
        if (x != 0) c.tremolo_speed = x;
        if (y != 0) c.tremolo_depth = y;
        break;
      case 0xB:
        // To row 0 of that order, even after a Dxy in a channel before.
        jump_order_ = c.param;
        jump_row_ = 0;
        jump_ = true;
        break_ = false;
        break;
      case 0xC: c.volume = c.param > 64 ? 64 : c.param; break;
      case 0xD: {
        const std::uint32_t to = x * 10u + y;
        if (!jump_) {
          jump_order_ = order_ + 1;
          break_ = true;
        }
        jump_row_ = to < mod::kRows ? to : 0;
        jump_ = true;
        break;
      }
      case 0xE:
        switch (x) {
          case 0x1: c.period = clamp(c.period - y * 4, lowest_period_, highest_period_); break;
          case 0x2: c.period = clamp(c.period + y * 4, lowest_period_, highest_period_); break;
          case 0x4: c.vibrato_wave = y; break;
          case 0x6:
            if (y == 0) {
              c.loop_row = static_cast<std::uint8_t>(row_);
            } else {
              if (c.loop_count == 0) {
                c.loop_count = y;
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
            }
            break;
          case 0x7: c.tremolo_wave = y; break;
          case 0xA: c.volume = clamp(c.volume + y, 0, 64); break;
          case 0xB: c.volume = clamp(c.volume - y, 0, 64); break;
          case 0xC:
            if (y == 0) c.volume = 0;
            break;
          case 0xE:
            if (row_repeats_ == 0) row_repeats_ = y;
            break;
          default: break;
        }
        break;
      case 0xF:
        if (c.param != 0 && c.param < 32) speed_ = c.param;
        // ProTracker sets a tempo after the row's first tick.
        if (c.param >= 32) (protracker_ ? pending_tempo_ : tempo_) = c.param;
        break;
      default: break;
    }
    // Vibrato and tremolo do not sound on a row's first tick; arpeggio plays its note.
    set_voice(c, c.period, c.volume * 4);
  }
}

void ModPlayer::run_tick() {
  if (pending_tempo_ != 0) {
    tempo_ = pending_tempo_;
    pending_tempo_ = 0;
  }
  for (std::uint32_t i = 0; i < channels_; ++i) {
    Channel& c = voices_[i];
    const std::uint8_t x = c.param >> 4;
    const std::uint8_t y = c.param & 15;
    std::int32_t period = c.period;
    if (c.effect == 0x5 || c.effect == 0x6 || c.effect == 0xA) {
      c.volume = clamp(x != 0 ? c.volume + x : c.volume - y, 0, 64);
    }
    std::int32_t volume = c.volume * 4;
    switch (c.effect) {
      case 0x0:
        if (c.param != 0) {
          const std::uint32_t step = tick_ % 3;
          if (step != 0) {
            // Semitones above the note that sounds, by the table: to the
            // seven octaves' end, past it the lowest period.
            std::uint32_t note = 0;
            while (note + 1 < mod::kTableNotes && static_cast<std::int32_t>(mod::quarter_period(note, c.finetune)) > period) {
              ++note;
            }
            note += step == 1 ? x : y;
            // ProTracker reads past its table's end: the note after B-3 stands
            // still, those after it wrap three octaves down.
            if (protracker_ && note == mod::kFirstNote + mod::kNotes) {
              period = 0;
            } else {
              if (protracker_ && note > mod::kFirstNote + mod::kNotes) note -= 37;
              period = note < mod::kTableNotes ? static_cast<std::int32_t>(mod::quarter_period(note, c.finetune))
                                               : lowest_period_;
            }
          }
        }
        break;
      case 0x1: period = c.period = clamp(c.period - c.param * 4, lowest_period_, highest_period_); break;
      case 0x2: period = c.period = clamp(c.period + c.param * 4, lowest_period_, highest_period_); break;
      case 0x3:
      case 0x5:
        if (c.target_period != 0) {
          const std::int32_t speed = c.porta_speed * 4;
          if (c.period < c.target_period) {
            c.period = c.period + speed > c.target_period ? c.target_period : c.period + speed;
          } else if (c.period > c.target_period) {
            c.period = c.period - speed < c.target_period ? c.target_period : c.period - speed;
          }
        }
        period = c.period;
        break;
      case 0x4:
      case 0x6: {
        // The ramp's table is upside down for vibrato, as libopenmpt reads it.
        const std::int32_t delta = wave(c.vibrato_wave, c.vibrato_position) * ((c.vibrato_wave & 3) == 1 ? -1 : 1);
        period = clamp(c.period + delta * c.vibrato_depth * 4 / 64, lowest_period_, highest_period_);
        c.vibrato_position = (c.vibrato_position + c.vibrato_speed) & 63;
        break;
      }
      case 0x7:
        volume = clamp(volume + wave(c.tremolo_wave, c.tremolo_position) * c.tremolo_depth * 4 / 32, 0, 256);
        c.tremolo_position = (c.tremolo_position + c.tremolo_speed) & 63;
        break;
      case 0xE:
        if (x == 0x9 && y != 0 && tick_ % y == 0 && c.sample != 0) trigger(c, 0);
        if (x == 0xC && tick_ == y) volume = (c.volume = 0);
        if (x == 0xD && tick_ == y) {
          if (c.delayed_note >= 0 && c.sample != 0) {
            c.effect = 0;  // the note starts from its beginning, whatever 9xx said before
            note_on(c, static_cast<std::uint32_t>(c.delayed_note));
          }
          period = c.period;
          volume = c.volume * 4;
        }
        break;
      default: break;
    }
    set_voice(c, period, volume);
  }
}

void ModPlayer::set_voice(Channel& c, std::int32_t period, std::int32_t volume) {
  c.sounding_period = static_cast<std::uint32_t>(period);
  c.sounding_volume = static_cast<std::uint32_t>(clamp(volume, 0, 256));
  Voice& v = c.voice;
  if (period > 0 && period <= highest_period_) {
    // Quarter periods of at most 13,696 times at most 65,535 frames: within 32 bits.
    divide(kQuarterClock, static_cast<std::uint32_t>(period) * rate_, v.step, v.step_fraction);
  } else {
    // No period, or ProTracker's arpeggio past its last note: the sample stands still.
    v.step = v.step_fraction = 0;
  }
  // volume * 4 (0 to 256) * libopenmpt's pre-amp of 256 / channels (32 to
  // 128) * gain / 1,024: 4,096 for 4 channels at full.
  const std::uint32_t pre_amp = smaller(smaller(256 / channels_, 128) < 32 ? 32 : 256 / channels_, 128);
  const std::int32_t target =
      static_cast<std::int32_t>((static_cast<std::uint32_t>(c.sounding_volume) * pre_amp * gain_ >> 10) << kRampBits);
  if (target != v.target) {
    v.target = target;
    const std::uint32_t frames = target > v.volume ? ramp_up_ : ramp_down_;
    v.ramp_step = (target - v.volume) / static_cast<std::int32_t>(frames);
    v.ramp_left = frames;
  }
}

void ModPlayer::end_row() {
  if (row_repeats_ != 0) {
    --row_repeats_;
    return;
  }
  if (loop_back_) {
    // An E6x loop plays its rows again: they count as not yet played.
    loop_back_ = false;
    for (std::uint32_t r = jump_row_; r <= row_; ++r) {
      visited_[(order_ * mod::kRows + r) >> 3] &= static_cast<std::uint8_t>(~(1u << (r & 7)));
    }
  }
  if (jump_) {
    jump_ = false;
    order_ = jump_order_;
    row_ = jump_row_;
  } else if (++row_ == mod::kRows) {
    row_ = 0;
    ++order_;
  }
  // A song that does not loop ends where it would start again: past its
  // last order, or at a row it has played.
  bool again = order_ >= song_length_;
  if (again) {
    order_ = restart_;
    // A break past the last order starts the song again from the top of its restart order.
    if (break_) row_ = 0;
  }
  break_ = false;
  if (!first_visit(order_, row_)) again = true;
  // The notes sounding then ring on, without new ticks, and fade out over
  // a tenth of a second, as libopenmpt ends a song.
  if (again && !loop_) tail_left_ = tail_frames();
  row_started_ = false;
}

bool ModPlayer::first_visit(std::uint32_t order, std::uint32_t row) {
  std::uint8_t& byte = visited_[(order * mod::kRows + row) >> 3];
  const std::uint8_t bit = static_cast<std::uint8_t>(1u << (row & 7));
  const bool first = (byte & bit) == 0;
  byte = static_cast<std::uint8_t>(byte | bit);
  return first;
}

void ModPlayer::next_tick_length() {
  // rate * 2.5 / tempo frames, whole, as libopenmpt counts a tick.
  tick_length_ = rate_ * 5 / (tempo_ * 2);
  tick_frames_left_ = tick_length_;
}

template <typename Use>
void ModPlayer::advance(std::uint32_t frames, Use use) {
  while (frames != 0) {
    if (ended_) return;  // silent from here on: nothing plays
    if (tail_left_ != 0) {
      const std::uint32_t n = smaller(frames, tail_left_);
      use(n);
      tail_left_ -= n;
      frames -= n;
      if (tail_left_ == 0) {
        ended_ = true;
        for (Channel& c : voices_) c.voice.playing = c.ghost.playing = false;
      }
      continue;
    }
    if (tick_frames_left_ == 0) {
      begin_tick();
      if (tail_left_ != 0) continue;
    }
    const std::uint32_t n = smaller(frames, tick_frames_left_);
    use(n);
    tick_frames_left_ -= n;
    frames -= n;
  }
}

void ModPlayer::next_tick() {
  skip(tick_frames_left_);
  begin_tick();
}

void ModPlayer::begin_tick() {
  if (row_started_ && ++tick_ >= speed_) {
    tick_ = 0;
    end_row();
    if (tail_left_ != 0) return;
  }
  if (!row_started_) {
    row_started_ = true;
    start_row();
  } else {
    // Ticks after the first, and every tick of a row repeated by EEx,
    // whose notes are not played again.
    run_tick();
  }
  next_tick_length();
}

void ModPlayer::wrap(Voice& v) {
  if (v.swap != 0) {
    // The sample named alone takes over where the loop would start again.
    const Sample& s = samples_[v.swap];
    v.swap = 0;
    const std::uint32_t past = v.position - v.end;
    v.data = s.data;
    v.loop_length = s.loop_length;
    v.end = s.loop_length != 0 ? s.loop_start + s.loop_length : 0;
    v.position = s.loop_start + (s.loop_length != 0 ? past % s.loop_length : 0);
    if (s.loop_length == 0) v.playing = false;
    return;
  }
  if (v.loop_length == 0) {
    // The sample ends: its last value dies away over the ramp.
    v.playing = false;
    v.target = 0;
    v.ramp_left = ramp_down_;
    v.ramp_step = -(v.volume / static_cast<std::int32_t>(ramp_down_)) - 1;
    return;
  }
  // However far past the end (a tiny loop at a high pitch), one division.
  const std::uint32_t loop_start = v.end - v.loop_length;
  v.position = loop_start + (v.position - loop_start) % v.loop_length;
}

template <bool interpolate>
void ModPlayer::mix_voice(Voice& v, std::int32_t* acc, std::uint32_t frames) {
  acc += v.side;
  while (frames != 0) {
    if (!v.playing) {
      // A sample that ended: its last value dies away over the ramp instead
      // of stopping at once.
      for (; frames != 0 && v.ramp_left != 0; --frames, --v.ramp_left, acc += 2) {
        v.volume += v.ramp_step;
        if (v.volume < 0) v.volume = 0;
        *acc += (v.last << 8) * (v.volume >> kRampBits);
      }
      if (v.ramp_left == 0) v.volume = v.target = 0;
      return;
    }
    // Frames whose next sample lies inside the sample: no check in the loop.
    std::uint32_t n = 0;
    if (v.position + 1 < v.end) {
      // k steps from here stay below end - 1 while k * step + fraction <
      // (room + 1) * 2^32; in 16.16, the step rounded up, so never past it.
      const std::uint32_t room = smaller(v.end - v.position - 2, 32766);
      const std::uint32_t step16 = (v.step << 16 | v.step_fraction >> 16) + 1;
      n = smaller((((room + 1) << 16) - (v.fraction >> 16) - 1) / step16 + 1, frames);
    }
    if (v.ramp_left != 0) n = smaller(n, v.ramp_left);
    const std::int8_t* data = v.data;
    std::uint32_t position = v.position;
    std::uint32_t fraction = v.fraction;
    const std::uint32_t step = v.step;
    const std::uint32_t step_fraction = v.step_fraction;
    std::int32_t s0 = v.last;
    if (n != 0) {
      if (v.ramp_left != 0) {
        for (std::uint32_t i = 0; i < n; ++i, acc += 2) {
          s0 = data[position];
          const std::int32_t s = interpolate ? (s0 << 8) + (data[position + 1] - s0) * static_cast<std::int32_t>(fraction >> 24)
                                             : s0 << 8;
          v.volume += v.ramp_step;
          *acc += s * (v.volume >> kRampBits);
          const std::uint32_t f = fraction + step_fraction;
          position += step + (f < fraction ? 1 : 0);
          fraction = f;
        }
        v.ramp_left -= n;
        if (v.ramp_left == 0) v.volume = v.target;
      } else {
        const std::int32_t volume = v.volume >> kRampBits;
        if (volume != 0) {
          // The loop every frame of music runs through, once for each channel.
          for (std::int32_t* const last = acc + 2 * n; acc != last; acc += 2) {
            s0 = data[position];
            const std::int32_t s =
                interpolate ? (s0 << 8) + (data[position + 1] - s0) * static_cast<std::int32_t>(fraction >> 24) : s0 << 8;
            *acc += s * volume;
            const std::uint32_t f = fraction + step_fraction;
            position += step + (f < fraction ? 1 : 0);
            fraction = f;
          }
        } else {
          // Silent: the position moves on all the same, in one step.
          acc += 2 * n;
          const std::uint64_t moved = static_cast<std::uint64_t>(step_fraction) * n + fraction;
          position += step * n + static_cast<std::uint32_t>(moved >> 32);
          fraction = static_cast<std::uint32_t>(moved);
          s0 = 0;
        }
      }
      v.last = s0;
      frames -= n;
    } else {
      // The frame at the end: its next sample is the loop's first, or this one.
      s0 = data[position];
      const std::int32_t s1 = v.loop_length != 0 ? data[v.end - v.loop_length] : s0;
      const std::int32_t s = interpolate ? (s0 << 8) + (s1 - s0) * static_cast<std::int32_t>(fraction >> 24) : s0 << 8;
      if (v.ramp_left != 0) {
        v.volume += v.ramp_step;
        if (--v.ramp_left == 0) v.volume = v.target;
      }
      *acc += s * (v.volume >> kRampBits);
      acc += 2;
      v.last = s0;
      const std::uint32_t f = fraction + step_fraction;
      position += step + (f < fraction ? 1 : 0);
      fraction = f;
      --frames;
    }
    v.position = position;
    v.fraction = fraction;
    if (v.position >= v.end) wrap(v);
  }
}

void ModPlayer::skip_voice(Voice& v, std::uint32_t frames) {
  if (v.ramp_left != 0) {
    const std::uint32_t n = smaller(frames, v.ramp_left);
    v.volume += v.ramp_step * static_cast<std::int32_t>(n);
    v.ramp_left -= n;
    if (v.ramp_left == 0) v.volume = v.target;
  }
  if (!v.playing) {
    v.volume = v.target = 0;
    return;
  }
  // step * frames, with the fractions' carry: one product, then the loop's wrap.
  const std::uint64_t moved = static_cast<std::uint64_t>(v.step_fraction) * frames + v.fraction;
  const std::uint64_t position = static_cast<std::uint64_t>(v.step) * frames + v.position + (moved >> 32);
  v.fraction = static_cast<std::uint32_t>(moved);
  if (position >= v.end) {
    if (v.loop_length == 0 && v.swap == 0) {
      v.playing = false;
      v.volume = v.target = 0;
      return;
    }
    // Past the end by at most frames * 12 samples: within 32 bits.
    v.position = position > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(position);
    wrap(v);
    if (!v.playing) v.volume = v.target = 0, v.ramp_left = 0;
    return;
  }
  v.position = static_cast<std::uint32_t>(position);
}

void ModPlayer::mix(std::int32_t* acc, std::uint32_t frames) {
  for (std::uint32_t i = 0; i < frames * 2; ++i) acc[i] = 0;
  std::uint32_t done = 0;
  advance(frames, [&](std::uint32_t n) {
    for (std::uint32_t i = 0; i < channels_; ++i) {
      Channel& c = voices_[i];
      if (quality_ == MixQuality::linear) {
        mix_voice<true>(c.voice, acc + done * 2, n);
        if (c.ghost.playing) mix_voice<true>(c.ghost, acc + done * 2, n);
      } else {
        mix_voice<false>(c.voice, acc + done * 2, n);
        if (c.ghost.playing) mix_voice<false>(c.ghost, acc + done * 2, n);
      }
      if (c.ghost.playing && c.ghost.ramp_left == 0) c.ghost.playing = false;
    }
    if (tail_left_ != 0) {
      // The fade after the end: each frame times the frames left / all of them.
      for (std::uint32_t i = 0; i < n * 2; ++i) {
        std::int32_t& a = acc[done * 2 + i];
        const std::int32_t gain = static_cast<std::int32_t>(((tail_left_ - i / 2) << 15) / tail_frames());
        a = (a >> 15) * gain;
      }
    }
    done += n;
  });
}

void ModPlayer::mix_stereo16(std::int16_t* out, std::uint32_t frames) {
  std::int32_t acc[kChunkFrames * 2];
  while (frames != 0) {
    const std::uint32_t n = smaller(frames, kChunkFrames);
    mix(acc, n);
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::int32_t a = acc[2 * i], b = acc[2 * i + 1];
      // Three quarters of a side's channels on their side, a quarter on the other.
      out[2 * i] = static_cast<std::int16_t>(clamp((3 * (a >> 2) + (b >> 2)) >> (kOutShift - 2), -32768, 32767));
      out[2 * i + 1] = static_cast<std::int16_t>(clamp(((a >> 2) + 3 * (b >> 2)) >> (kOutShift - 2), -32768, 32767));
    }
    out += n * 2;
    frames -= n;
  }
}

void ModPlayer::mix_mono8(std::uint8_t* out, std::uint32_t frames) {
  std::int32_t acc[kChunkFrames * 2];
  while (frames != 0) {
    const std::uint32_t n = smaller(frames, kChunkFrames);
    mix(acc, n);
    for (std::uint32_t i = 0; i < n; ++i) {
      // Both sides in one, 16 bits; then 8: the last rounding error is taken
      // off this one (it moves the noise up, away from the music), with a
      // little triangular dither so that no pattern of it is heard.
      const std::int32_t mono = clamp((acc[2 * i] + acc[2 * i + 1]) >> (kOutShift - 1), -32768, 32767);
      if (mono == 0) {
        // Silence stays silent: no dither where there is nothing to round.
        out[i] = 128;
        shaped_error_ = 0;
        continue;
      }
      dither_ = dither_ * 1664525u + 1013904223u;
      const std::int32_t noise = static_cast<std::int32_t>((dither_ >> 24) & 127) - static_cast<std::int32_t>((dither_ >> 16) & 127);
      const std::int32_t wanted = mono - shaped_error_ + noise;
      const std::int32_t byte = clamp((wanted + 128) >> 8, -128, 127);
      shaped_error_ = clamp((byte << 8) - (mono - shaped_error_), -1024, 1024);
      out[i] = static_cast<std::uint8_t>(128 + byte);
    }
    out += n;
    frames -= n;
  }
}

void ModPlayer::skip(std::uint32_t frames) {
  advance(frames, [&](std::uint32_t n) {
    for (std::uint32_t i = 0; i < channels_; ++i) {
      skip_voice(voices_[i].voice, n);
      if (voices_[i].ghost.playing) {
        skip_voice(voices_[i].ghost, n);
        if (voices_[i].ghost.ramp_left == 0) voices_[i].ghost.playing = false;
      }
    }
  });
}

}  // namespace intro::audio
