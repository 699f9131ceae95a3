// ModPlayer: the module's rows and ticks, the effects, the mixer.
#include "audio/mod_player.hpp"

namespace intro::audio {
namespace {

// 65536 * 2^(-finetune / 96) for finetune -8 to 7: an eighth of a semitone a step.
constexpr std::uint32_t kFinetuneScale[16] = {69433, 68933, 68438, 67945, 67456, 66971, 66489, 66011,
                                              65536, 65065, 64596, 64132, 63670, 63212, 62757, 62306};
// A quarter of the vibrato's and tremolo's sine, mirrored into the half-wave.
constexpr std::uint8_t kSine[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253,
                                    255, 253, 250, 244, 235, 224, 212, 197, 180, 161, 141, 120, 97,  74,  49,  24};
constexpr std::uint32_t kPalClock = 3546895;  // Hz: the Amiga's PAL colour clock / 2
constexpr std::int32_t kLowestPeriod = mod::kLowestPeriod;
constexpr std::int32_t kHighestPeriod = mod::kHighestPeriod;
constexpr std::uint32_t kChunkFrames = 128;
constexpr std::uint32_t kFractionBits = 15;

using mod::same;

std::int32_t clamp(std::int32_t v, std::int32_t lo, std::int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }
std::uint32_t smaller(std::uint32_t a, std::uint32_t b) { return a < b ? a : b; }

// The waveforms of E4x and E7x: 0 sine, 1 ramp down, 2 square (3 is random
// on the Amiga; played as the sine here). `position` runs 0 to 63.
std::int32_t wave(std::uint8_t shape, std::uint8_t position) {
  const std::uint8_t i = position & 31;
  std::int32_t v = 0;
  switch (shape & 3) {
    case 1: v = i * 8; break;
    case 2: v = 255; break;
    default: v = kSine[i]; break;
  }
  if ((shape & 3) == 1) return (position & 32) != 0 ? v - 255 : v;  // falls from 0 through -255 to 0
  return (position & 32) != 0 ? -v : v;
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
  // kPalClock * 2^23 / rate in 32-bit steps of 2^8, 2^8 and 2^7.
  std::uint32_t high = (kPalClock << 8) / rate;
  std::uint32_t rest = (kPalClock << 8) % rate;
  high = (high << 8) + (rest << 8) / rate;
  rest = (rest << 8) % rate;
  clock_step_ = (high << 7) + ((rest << 7) + rate / 2) / rate;

  song_length_ = module_[mod::kSongLengthAt];
  restart_ = module_[mod::kRestartAt] < song_length_ ? module_[mod::kRestartAt] : 0;
  order_ = start_order < song_length_ ? start_order : 0;
  loop_ = loop;
  first_visit(order_, 0);
  patterns_ = module_ + mod::kHeaderBytes;
  std::size_t at =
      mod::kHeaderBytes + static_cast<std::size_t>(mod::pattern_count(module_)) * mod::kRows * channels_ * mod::kCellBytes;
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
    at += h.bytes;
  }
  for (std::uint32_t i = 0; i < channels_; ++i) voices_[i].side = (i & 3) == 1 || (i & 3) == 2 ? 1 : 0;
  return true;
}

std::int32_t ModPlayer::tuned(std::int32_t period, std::int8_t finetune) const {
  if (finetune == 0) return period;
  return static_cast<std::int32_t>((static_cast<std::uint32_t>(period) * kFinetuneScale[finetune + 8] + 32768) >> 16);
}

// The note `semitones` above the one nearest the channel's period (arpeggio).
std::int32_t ModPlayer::shifted(const Channel& c, std::uint32_t semitones) const {
  std::uint32_t i = 0;
  while (i < 35 && tuned(mod::kPeriods[i], c.finetune) > c.period) ++i;
  i += semitones;
  return tuned(mod::kPeriods[i < 35 ? i : 35], c.finetune);
}

void ModPlayer::trigger(Channel& c, std::uint32_t offset) {
  const Sample& s = samples_[c.sample];
  c.data = s.data;
  const std::uint32_t end = s.loop_length != 0 ? s.loop_start + s.loop_length : s.length;
  c.end = end << kFractionBits;
  c.loop_length = s.loop_length << kFractionBits;
  c.swap = 0;
  c.position = offset << kFractionBits;
  c.playing = s.length != 0;
  if (offset >= end) {
    // An offset past the end starts a looped sample at its loop and silences another.
    c.position = s.loop_start << kFractionBits;
    c.playing = c.playing && s.loop_length != 0;
  }
  if ((c.vibrato_wave & 4) == 0) c.vibrato_position = 0;
  if ((c.tremolo_wave & 4) == 0) c.tremolo_position = 0;
}

void ModPlayer::note_on(Channel& c, std::int32_t period) {
  c.period = tuned(period, c.finetune);
  std::uint32_t offset = 0;
  if (c.effect == 0x9) {
    if (c.param != 0) c.offset = c.param;
    offset = c.offset * 256u;
  }
  trigger(c, offset);
}

void ModPlayer::start_row() {
  const std::uint8_t* cells =
      patterns_ + ((module_[mod::kOrdersAt + order_] * mod::kRows + row_) * channels_) * mod::kCellBytes;
  for (std::uint32_t i = 0; i < channels_; ++i, cells += mod::kCellBytes) {
    Channel& c = voices_[i];
    const mod::Cell cell = mod::read_cell(cells);
    const std::uint8_t sample = cell.sample;
    const std::int32_t period = cell.period;
    c.effect = cell.effect;
    c.param = cell.param;
    const std::uint8_t x = c.param >> 4;
    const std::uint8_t y = c.param & 15;
    const bool delayed = c.effect == 0xE && x == 0xD && y != 0;
    if (delayed) {
      c.delayed_period = period;
    }
    if (sample != 0 && sample <= mod::kSamples) {
      // The number sets the volume at once, even before a delayed note. A
      // sample that is not started by a note here follows the one playing at
      // the end of its loop.
      if (sample != c.sample && (period == 0 || delayed)) c.swap = sample;
      c.sample = sample;
      c.volume = samples_[sample].volume;
      c.finetune = samples_[sample].finetune;
    }
    if (c.effect == 0xE && x == 0x5) c.finetune = static_cast<std::int8_t>(y >= 8 ? y - 16 : y);
    const bool porta = c.effect == 0x3 || c.effect == 0x5;
    if (period != 0 && !delayed && c.sample != 0) {
      if (porta) {
        c.target_period = tuned(period, c.finetune);
      } else {
        note_on(c, period);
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
        break;
      case 0xC: c.volume = c.param > 64 ? 64 : c.param; break;
      case 0xD: {
        const std::uint32_t to = x * 10u + y;
        if (!jump_) jump_order_ = order_ + 1;
        jump_row_ = to < mod::kRows ? to : 0;
        jump_ = true;
        break;
      }
      case 0xE:
        switch (x) {
          case 0x1: c.period = clamp(c.period - y, kLowestPeriod, kHighestPeriod); break;
          case 0x2: c.period = clamp(c.period + y, kLowestPeriod, kHighestPeriod); break;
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
              }
            }
            break;
          case 0x7: c.tremolo_wave = y; break;
          case 0x9:
            if (y != 0 && period == 0 && c.sample != 0) trigger(c, 0);
            break;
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
        if (c.param >= 32) tempo_ = c.param;
        break;
      default: break;
    }
    set_voice(c, c.period, c.volume);
  }
}

void ModPlayer::run_tick() {
  for (std::uint32_t i = 0; i < channels_; ++i) {
    Channel& c = voices_[i];
    const std::uint8_t x = c.param >> 4;
    const std::uint8_t y = c.param & 15;
    std::int32_t period = c.period;
    std::int32_t volume = c.volume;
    if (c.effect == 0x5 || c.effect == 0x6 || c.effect == 0xA) {
      c.volume = clamp(x != 0 ? c.volume + x : c.volume - y, 0, 64);
      volume = c.volume;
    }
    switch (c.effect) {
      case 0x0:
        if (c.param != 0) {
          const std::uint32_t step = tick_ % 3;
          if (step != 0) period = shifted(c, step == 1 ? x : y);
        }
        break;
      case 0x1: period = c.period = clamp(c.period - c.param, kLowestPeriod, kHighestPeriod); break;
      case 0x2: period = c.period = clamp(c.period + c.param, kLowestPeriod, kHighestPeriod); break;
      case 0x3:
      case 0x5:
        if (c.target_period != 0) {
          if (c.period < c.target_period) {
            c.period = c.period + c.porta_speed > c.target_period ? c.target_period : c.period + c.porta_speed;
          } else if (c.period > c.target_period) {
            c.period = c.period - c.porta_speed < c.target_period ? c.target_period : c.period - c.porta_speed;
          }
        }
        period = c.period;
        break;
      case 0x4:
      case 0x6:
        period = c.period + wave(c.vibrato_wave, c.vibrato_position) * c.vibrato_depth / 128;
        c.vibrato_position = (c.vibrato_position + c.vibrato_speed) & 63;
        break;
      case 0x7:
        volume = clamp(c.volume + wave(c.tremolo_wave, c.tremolo_position) * c.tremolo_depth / 64, 0, 64);
        c.tremolo_position = (c.tremolo_position + c.tremolo_speed) & 63;
        break;
      case 0xE:
        if (x == 0x9 && y != 0 && tick_ % y == 0) trigger(c, 0);
        if (x == 0xC && tick_ == y) volume = c.volume = 0;
        if (x == 0xD && tick_ == y) {
          if (c.delayed_period != 0 && c.sample != 0) {
            c.effect = 0;  // the note starts from its beginning, whatever 9xx said before
            note_on(c, c.delayed_period);
          }
          period = c.period;
        }
        break;
      default: break;
    }
    set_voice(c, period, volume);
  }
}

void ModPlayer::set_voice(Channel& c, std::int32_t period, std::int32_t volume) {
  const std::uint32_t fine = period > 0 ? clock_step_ / static_cast<std::uint32_t>(period) : 0;
  c.step = fine >> 8;
  c.step_rest = fine & 255;
  c.mix_volume = static_cast<std::uint8_t>(clamp(volume, 0, 64));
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
  if (again) order_ = restart_;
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
  // rate * 2.5 / tempo frames, the remainder carried to the next tick.
  const std::uint32_t whole = rate_ * 5 + tick_remainder_;
  tick_frames_left_ = whole / (tempo_ * 2);
  tick_remainder_ = whole % (tempo_ * 2);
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
        for (Channel& c : voices_) c.playing = false;
      }
      continue;
    }
    if (tick_frames_left_ == 0) {
      if (row_started_ && ++tick_ >= speed_) {
        tick_ = 0;
        end_row();
        if (tail_left_ != 0) continue;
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
    const std::uint32_t n = smaller(frames, tick_frames_left_);
    use(n);
    tick_frames_left_ -= n;
    frames -= n;
  }
}

template <std::uint32_t stride>
void ModPlayer::mix_channel(Channel& c, std::int32_t* acc, std::uint32_t frames) {
  const std::int32_t volume = c.mix_volume;
  while (frames != 0 && c.playing) {
    // The frames before the end, all of them read without a check.
    std::uint32_t n = c.step == 0 ? frames : (c.end - c.position - 1) / c.step + 1;
    n = smaller(n, frames);
    const std::int8_t* data = c.data;
    const std::uint32_t step = c.step;
    std::uint32_t position = c.position;
    if (volume != 0) {
      // The loop every frame of music runs through, once for each channel.
      for (std::int32_t* const last = acc + n * stride; acc != last; acc += stride) {
        *acc += data[position >> kFractionBits] * volume;
        position += step;
      }
    } else {
      acc += n * stride;
      position += step * n;
    }
    // The step's finer bits, once for the run: the pitch stays exact to
    // 1/2^23 of a sample, at no cost inside the loop.
    c.rest += c.step_rest * n;
    c.position = position + (c.rest >> 8);
    c.rest &= 255;
    frames -= n;
    if (c.position >= c.end) {
      if (c.swap != 0) swap_in(c);
      if (c.loop_length == 0) {
        c.playing = false;
      } else {
        while (c.position >= c.end) c.position -= c.loop_length;
      }
    }
  }
}

void ModPlayer::swap_in(Channel& c) {
  const Sample& s = samples_[c.swap];
  c.swap = 0;
  const std::uint32_t past = c.position - c.end;
  c.data = s.data;
  c.loop_length = s.loop_length << kFractionBits;
  c.end = s.loop_length != 0 ? (s.loop_start + s.loop_length) << kFractionBits : 0;
  c.position = s.loop_length != 0 ? (s.loop_start << kFractionBits) + past : 0;
}

void ModPlayer::skip_channel(Channel& c, std::uint32_t frames) {
  const std::uint8_t volume = c.mix_volume;
  c.mix_volume = 0;
  mix_channel<0>(c, nullptr, frames);
  c.mix_volume = volume;
}

void ModPlayer::mix(std::int32_t* acc, std::uint32_t frames, bool stereo) {
  for (std::uint32_t i = 0; i < frames * (stereo ? 2 : 1); ++i) acc[i] = 0;
  std::uint32_t done = 0;
  advance(frames, [&](std::uint32_t n) {
    for (std::uint32_t i = 0; i < channels_; ++i) {
      Channel& c = voices_[i];
      if (stereo) {
        mix_channel<2>(c, acc + done * 2 + c.side, n);
      } else {
        mix_channel<1>(c, acc + done, n);
      }
    }
    if (tail_left_ != 0) {
      // The fade after the end: each frame times the frames left / all of them.
      const std::uint32_t width = stereo ? 2 : 1;
      for (std::uint32_t i = 0; i < n * width; ++i) {
        std::int32_t& a = acc[done * width + i];
        a = a * static_cast<std::int32_t>(tail_left_ - i / width) / static_cast<std::int32_t>(tail_frames());
      }
    }
    done += n;
  });
}

void ModPlayer::mix_stereo16(std::int16_t* out, std::uint32_t frames) {
  // Each side carries half the channels, at most (channels / 2) * 128 * 64:
  // 4 channels fill 16 bits with a gain of 2, 8 channels with 1.
  const std::uint32_t shift = channels_ <= 4 ? 7 : 8;
  std::int32_t acc[kChunkFrames * 2];
  while (frames != 0) {
    const std::uint32_t n = smaller(frames, kChunkFrames);
    mix(acc, n, true);
    for (std::uint32_t i = 0; i < n * 2; ++i) {
      out[i] = static_cast<std::int16_t>(clamp(acc[i] * static_cast<std::int32_t>(gain_) >> shift, -32768, 32767));
    }
    out += n * 2;
    frames -= n;
  }
}

void ModPlayer::mix_mono8(std::uint8_t* out, std::uint32_t frames) {
  // All channels on one: at most channels * 128 * 64.
  const std::uint32_t shift = channels_ <= 4 ? 16 : 17;
  std::int32_t acc[kChunkFrames];
  while (frames != 0) {
    const std::uint32_t n = smaller(frames, kChunkFrames);
    mix(acc, n, false);
    for (std::uint32_t i = 0; i < n; ++i) {
      out[i] = static_cast<std::uint8_t>(128 + clamp(acc[i] * static_cast<std::int32_t>(gain_) >> shift, -128, 127));
    }
    out += n;
    frames -= n;
  }
}

void ModPlayer::skip(std::uint32_t frames) {
  advance(frames, [&](std::uint32_t n) {
    for (std::uint32_t i = 0; i < channels_; ++i) skip_channel(voices_[i], n);
  });
}

}  // namespace intro::audio
