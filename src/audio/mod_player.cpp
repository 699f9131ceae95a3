// ModPlayer's mixer: voices, their pitch, volume ramps and loops, and the
// output; built for speed (the rows and effects: mod_protracker.cpp,
// mod_tracker.cpp).
#include "audio/mod_player.hpp"

namespace intro::audio {
namespace {

// Hz * 4: the Amiga's PAL colour clock / 2, over quarter periods.
constexpr std::uint32_t kQuarterClock = 3546895 * 4;
constexpr std::uint32_t kChunkFrames = 128;
// The volume a voice mixes at, 0 to 4,096 (a channel of 4 at full volume and
// gain), with 8 bits of fraction for its ramps.
constexpr std::uint32_t kRampBits = 8;

std::int32_t clamp(std::int32_t v, std::int32_t lo, std::int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }
std::uint32_t smaller(std::uint32_t a, std::uint32_t b) { return a < b ? a : b; }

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

ChannelState ModPlayer::channel(std::uint32_t i) const {
  const Channel& c = voices_[i];
  return {c.sounding_period, c.sounding_volume, c.voice.position, c.sample, c.voice.playing, c.sounding_panning};
}

void ModPlayer::trigger(Channel& c, const Sample& s, std::uint32_t offset) {
  Voice& v = c.voice;
  if (v.playing && (v.volume[0] != 0 || v.volume[1] != 0)) {
    // The note sounding fades out beside the new one.
    c.ghost = v;
    c.ghost.swap = 0;
    fade_out(c.ghost, ramp_down_);
  }
  c.sample_now = s;
  v.data = s.data;
  v.end = s.loop_length != 0 ? s.loop_start + s.loop_length : s.length;
  v.loop_length = s.loop_length;
  v.ping_pong = s.ping_pong;
  v.backwards = false;
  v.swap = 0;
  v.position = offset;
  v.fraction = 0;
  v.playing = s.length != 0;
  v.volume[0] = v.volume[1] = 0;  // ramped up from silence
  v.target[0] = v.target[1] = 0;
  v.ramp_left = 0;
  if (offset >= v.end) {
    // An offset past the end starts a looped sample at its loop and silences another.
    v.position = s.loop_start;
    v.playing = v.playing && s.loop_length != 0;
  }
  if ((c.vibrato_wave & 4) == 0) c.vibrato_position = 0;
  if ((c.tremolo_wave & 4) == 0) c.tremolo_position = 0;
}

void ModPlayer::fade_out(Voice& v, std::uint32_t frames) {
  // To silence over `frames`, each side from where it is.
  for (int side = 0; side < 2; ++side) {
    v.target[side] = 0;
    const std::int32_t step = v.volume[side] / static_cast<std::int32_t>(frames);
    v.ramp_step[side] = v.volume[side] > 0 ? -step - 1 : v.volume[side] < 0 ? -step + 1 : 0;
  }
  v.ramp_left = frames;
}

void ModPlayer::period_step(std::int32_t period, const Sample& s, std::uint32_t& whole, std::uint32_t& fraction) const {
  whole = fraction = 0;
  if (period <= 0) return;
  const std::uint32_t p = static_cast<std::uint32_t>(period);
  if (format_ == song::Format::mod) {
    // No period past the table's end: ProTracker's arpeggio past its last note, the sample stands still.
    if (period > highest_period_) return;
    // Quarter periods of at most 13,696 times at most 65,535 frames: within 32 bits.
    divide(kQuarterClock, p * rate_, whole, fraction);
  } else if (format_ == song::Format::xm && linear_) {
    // 8,363 Hz * 2^((4,608 - period) / 768), from the table of one octave.
    const std::uint32_t octave = p / 768;
    if (octave > 14) return;
    divide(song::kXmLinear.v[p % 768], rate_ << octave, whole, fraction);
  } else {
    // 8,363 Hz * 1,712 / period (S3M's periods hold the sample's C4 speed).
    if (p > 0x7FFFFFFFu / rate_) return;
    divide(8363u * 1712u, p * rate_, whole, fraction);
  }
  (void)s;
}

void ModPlayer::set_voice(Channel& c, std::int32_t period, std::int32_t volume, std::uint32_t panning) {
  c.sounding_period = static_cast<std::uint32_t>(period);
  c.sounding_volume = static_cast<std::uint32_t>(clamp(volume, 0, 256));
  c.sounding_panning = panning;
  Voice& v = c.voice;
  period_step(period, c.sample_now, v.step, v.step_fraction);
  if (v.backwards) {
    // Going back through a ping-pong loop: the step in two's complement.
    v.step_fraction = 0u - v.step_fraction;
    v.step = ~v.step + (v.step_fraction == 0 ? 1u : 0u);
  }
  // volume * 4 (0 to 256) * libopenmpt's pre-amp of 256 / channels (32 to
  // 128) * gain / 1,024: 4,096 for 4 channels at full.
  const std::int32_t full =
      static_cast<std::int32_t>((static_cast<std::uint32_t>(c.sounding_volume) * pre_amp_ * gain_ >> 10) << kRampBits);
  // Panned linearly, as the two sides the output spreads: a voice at 64
  // (MOD's left) is all on the first, at 192 all on the second.
  std::int32_t target[2] = {full, 0};
  if (panning == 192) {
    target[0] = 0, target[1] = full;
  } else if (panning != 64) {
    const std::int32_t p = static_cast<std::int32_t>(panning);
    target[0] = static_cast<std::int32_t>((static_cast<std::int64_t>(full) * (192 - p)) >> 7);
    target[1] = static_cast<std::int32_t>((static_cast<std::int64_t>(full) * (p - 64)) >> 7);
  }
  if (target[0] != v.target[0] || target[1] != v.target[1]) {
    const bool up = target[0] + target[1] > v.volume[0] + v.volume[1];
    std::uint32_t frames = up ? ramp_up_ : ramp_down_;
    if ((v.volume[0] | v.volume[1]) != 0 && (target[0] | target[1]) != 0 && !c.fast_ramp) {
      // From one sounding volume to another (a slide, an envelope): over
      // the whole tick, at most 2,048 frames, as libopenmpt ramps it.
      const std::uint32_t tick = rate_ * 5 / (tempo_ * 2);
      frames = tick < frames ? frames : tick > 2048 ? 2048 : tick;
    }
    for (int side = 0; side < 2; ++side) {
      v.target[side] = target[side];
      v.ramp_step[side] = (target[side] - v.volume[side]) / static_cast<std::int32_t>(frames);
    }
    v.ramp_left = frames;
  }
  c.fast_ramp = false;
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
    format_ == song::Format::mod ? start_row() : start_row_tracker();
  } else {
    // Ticks after the first, and every tick of a row repeated by EEx,
    // whose notes are not played again.
    format_ == song::Format::mod ? run_tick() : run_tick_tracker();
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
    fade_out(v, ramp_down_);
    return;
  }
  const std::uint32_t loop_start = v.end - v.loop_length;
  if (!v.ping_pong) {
    // However far past the end (a tiny loop at a high pitch), one division.
    v.position = loop_start + (v.position - loop_start) % v.loop_length;
    return;
  }
  // A ping-pong loop, unrolled: forward over the loop, then back over it.
  // How far along that turn of twice the loop the position lies, in whole
  // frames, however far past an end it went.
  const std::uint32_t turn = 2 * v.loop_length;
  std::uint32_t along = 0;
  if (!v.backwards) {
    along = (v.position - loop_start) % turn;
  } else {
    // Below the loop's start by `below` frames (1 or more; the unsigned
    // difference, even where the position went below 0): as far forward again.
    const std::uint32_t below = loop_start - v.position;
    along = (below - 1) % turn;
  }
  const bool back = along >= v.loop_length;
  if (back != v.backwards) {
    v.step_fraction = 0u - v.step_fraction;
    v.step = ~v.step + (v.step_fraction == 0 ? 1u : 0u);
    v.fraction = 0u - v.fraction;
    v.backwards = back;
  }
  v.position = back ? loop_start + (turn - 1 - along) : loop_start + along;
}

template <bool interpolate, bool both_sides>
void ModPlayer::mix_voice(Voice& v, std::int32_t* acc, std::uint32_t frames) {
  // One side's voice (MOD's channels) mixes into that side alone.
  const int side = both_sides ? 0 : v.volume[0] == 0 && v.target[0] == 0 ? 1 : 0;
  acc += side;
  while (frames != 0) {
    if (!v.playing) {
      // A sample that ended: its last value dies away over the ramp instead
      // of stopping at once.
      for (; frames != 0 && v.ramp_left != 0; --frames, --v.ramp_left, acc += 2) {
        for (int k = 0; k < (both_sides ? 2 : 1); ++k) {
          const int sd = both_sides ? k : side;
          v.volume[sd] += v.ramp_step[sd];
          if ((v.ramp_step[sd] < 0 && v.volume[sd] < 0) || (v.ramp_step[sd] > 0 && v.volume[sd] > 0)) v.volume[sd] = 0;
          acc[k] += (v.last << 8) * (v.volume[sd] >> kRampBits);
        }
      }
      if (v.ramp_left == 0) v.volume[0] = v.volume[1] = v.target[0] = v.target[1] = 0;
      return;
    }
    // Frames whose samples lie inside the sample: no check in the loop.
    std::uint32_t n = 0;
    if (!v.backwards) {
      if (v.position + 1 < v.end) {
        // k steps from here stay below end - 1 while k * step + fraction <
        // (room + 1) * 2^32; in 16.16, the step rounded up, so never past it.
        const std::uint32_t room = smaller(v.end - v.position - 2, 32766);
        const std::uint32_t step16 = (v.step << 16 | v.step_fraction >> 16) + 1;
        n = smaller((((room + 1) << 16) - (v.fraction >> 16) - 1) / step16 + 1, frames);
      }
    } else if (v.position + 1 < v.end && v.position >= v.end - v.loop_length) {
      // Back towards the loop's start: k steps stay at or above it while
      // k * step <= the distance to it; the step rounded up in 16.16.
      const std::uint32_t room = smaller(v.position - (v.end - v.loop_length), 32766);
      const std::uint32_t magnitude = ~v.step + (v.step_fraction == 0 ? 1u : 0u);
      const std::uint32_t step16 = (magnitude << 16 | (0u - v.step_fraction) >> 16) + 1;
      n = smaller(((room << 16) + (v.fraction >> 16)) / step16 + 1, frames);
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
          v.volume[side] += v.ramp_step[side];
          acc[0] += s * (v.volume[side] >> kRampBits);
          if (both_sides) {
            v.volume[1] += v.ramp_step[1];
            acc[1] += s * (v.volume[1] >> kRampBits);
          }
          const std::uint32_t f = fraction + step_fraction;
          position += step + (f < fraction ? 1 : 0);
          fraction = f;
        }
        v.ramp_left -= n;
        if (v.ramp_left == 0) v.volume[0] = v.target[0], v.volume[1] = v.target[1];
      } else {
        const std::int32_t volume = v.volume[side] >> kRampBits;
        const std::int32_t volume1 = v.volume[1] >> kRampBits;
        if (volume != 0 || (both_sides && volume1 != 0)) {
          // The loop every frame of music runs through, once for each channel.
          for (std::int32_t* const last = acc + 2 * n; acc != last; acc += 2) {
            s0 = data[position];
            const std::int32_t s =
                interpolate ? (s0 << 8) + (data[position + 1] - s0) * static_cast<std::int32_t>(fraction >> 24) : s0 << 8;
            acc[0] += s * volume;
            if (both_sides) acc[1] += s * volume1;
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
      // The frame at an end: its next sample is the loop's first, or this one.
      s0 = data[position];
      const std::int32_t s1 = v.loop_length != 0 && !v.ping_pong && !v.backwards ? data[v.end - v.loop_length] : s0;
      const std::int32_t s = interpolate ? (s0 << 8) + (s1 - s0) * static_cast<std::int32_t>(fraction >> 24) : s0 << 8;
      if (v.ramp_left != 0) {
        v.volume[0] += v.ramp_step[0];
        v.volume[1] += v.ramp_step[1];
        if (--v.ramp_left == 0) v.volume[0] = v.target[0], v.volume[1] = v.target[1];
      }
      acc[0] += s * (v.volume[side] >> kRampBits);
      if (both_sides) acc[1] += s * (v.volume[1] >> kRampBits);
      acc += 2;
      v.last = s0;
      const std::uint32_t f = fraction + step_fraction;
      position += step + (f < fraction ? 1 : 0);
      fraction = f;
      --frames;
    }
    v.position = position;
    v.fraction = fraction;
    if (v.backwards ? v.position < v.end - v.loop_length || v.position >= v.end : v.position >= v.end) wrap(v);
  }
}

void ModPlayer::skip_voice(Voice& v, std::uint32_t frames) {
  if (v.ramp_left != 0) {
    const std::uint32_t n = smaller(frames, v.ramp_left);
    for (int side = 0; side < 2; ++side) v.volume[side] += v.ramp_step[side] * static_cast<std::int32_t>(n);
    v.ramp_left -= n;
    if (v.ramp_left == 0) v.volume[0] = v.target[0], v.volume[1] = v.target[1];
  }
  if (!v.playing) {
    v.volume[0] = v.volume[1] = v.target[0] = v.target[1] = 0;
    return;
  }
  // step * frames, with the fractions' carry: one product, then the loop's wrap.
  const std::uint64_t moved = static_cast<std::uint64_t>(v.step_fraction) * frames + v.fraction;
  const std::uint64_t steps = static_cast<std::uint64_t>(v.step) * frames + (moved >> 32);
  v.fraction = static_cast<std::uint32_t>(moved);
  if (v.backwards) {
    // Two's complement: the position falls by frames * the magnitude.
    v.position += static_cast<std::uint32_t>(steps);
    if (v.position < v.end - v.loop_length || v.position >= v.end) wrap(v);
    return;
  }
  const std::uint64_t position = steps + v.position;
  if (position >= v.end) {
    if (v.loop_length == 0 && v.swap == 0) {
      v.playing = false;
      v.volume[0] = v.volume[1] = v.target[0] = v.target[1] = 0;
      return;
    }
    // Past the end by at most frames * 12 samples: within 32 bits.
    v.position = position > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(position);
    wrap(v);
    if (!v.playing) v.volume[0] = v.volume[1] = v.target[0] = v.target[1] = 0, v.ramp_left = 0;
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
      // A voice on one side only (MOD's) mixes into that side alone.
      const auto one_side = [](const Voice& v) {
        return (v.volume[0] == 0 && v.target[0] == 0) || (v.volume[1] == 0 && v.target[1] == 0);
      };
      for (Voice* v : {&c.voice, &c.ghost}) {
        if (v == &c.ghost && !c.ghost.playing) continue;
        if (!v->playing && v->ramp_left == 0) continue;
        if (quality_ == MixQuality::linear) {
          one_side(*v) ? mix_voice<true, false>(*v, acc + done * 2, n) : mix_voice<true, true>(*v, acc + done * 2, n);
        } else {
          one_side(*v) ? mix_voice<false, false>(*v, acc + done * 2, n) : mix_voice<false, true>(*v, acc + done * 2, n);
        }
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
      out[2 * i] = static_cast<std::int16_t>(clamp((3 * (a >> 2) + (b >> 2)) >> (out_shift_ - 2), -32768, 32767));
      out[2 * i + 1] = static_cast<std::int16_t>(clamp(((a >> 2) + 3 * (b >> 2)) >> (out_shift_ - 2), -32768, 32767));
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
      const std::int32_t mono = clamp((acc[2 * i] + acc[2 * i + 1]) >> (out_shift_ - 1), -32768, 32767);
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