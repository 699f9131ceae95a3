// ModPlayer for ProTracker modules (MOD), and what every format shares:
// the checks, loading, and the song's rows and orders; MOD's effect rules,
// as libopenmpt plays them. Built for size (the mixer, mod_player.cpp, for speed).
#include "audio/mod_player.hpp"

#include <new>

#include "audio/mod_tracker.hpp"

namespace intro::audio {
namespace {

using mod::same;
using song::vibrato_wave;

std::int32_t clamp(std::int32_t v, std::int32_t lo, std::int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }
std::uint32_t smaller(std::uint32_t a, std::uint32_t b) { return a < b ? a : b; }

}  // namespace

ModCheck check_module(std::span<const std::uint8_t> module) {
  ModCheck c;
  const std::uint8_t* m = module.data();
  const std::size_t n = module.size();
  if (n >= 48 && same(m + 44, "SCRM")) return check_s3m(module);
  if (n >= 17 && same(m, "Extended Module:")) return check_xm(module);
  if (n >= 4 && same(m, "IMPM")) c.format = "IT";
  if (n >= 4 && same(m, "MTM")) c.format = "MTM";
  if (n >= 4 && same(m, "MMD")) c.format = "MED";
  if (n >= 4 && same(m, "PSM ")) c.format = "PSM";
  if (n >= 8 && same(m, "OKTASONG")) c.format = "Oktalyzer";
  if (c.format[0] != 0) {
    c.error = c.format[0] == 'I' ? "Impulse Tracker's instruments, filters and new-note actions are more than this player has"
                                 : "this player plays MOD, S3M and XM modules only";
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
  if (c.channels > kModMaxModChannels) {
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

bool prepare_module(std::span<std::uint8_t> module) {
  const ModCheck check = check_module(module);
  if (check.error != nullptr) return false;
  if (check.format[0] == 'S') prepare_s3m(module);
  if (check.format[0] == 'X') prepare_xm(module);
  return true;
}

std::uint32_t ModPlayer::pattern_of(std::uint32_t order) const {
  if (order >= song_length_) return 0xFFFF;
  switch (format_) {
    case song::Format::mod: return module_[mod::kOrdersAt + order];
    case song::Format::s3m: {
      const std::uint8_t p = module_[song::s3m::kHeaderBytes + order];
      return p == 254 ? 0xFFFE : p == 255 ? 0xFFFF : p;
    }
    case song::Format::xm: return module_[song::xm::kOrdersAt + order];
  }
  return 0xFFFF;
}

std::uint32_t ModPlayer::rows_of(std::uint32_t pattern) const {
  if (format_ != song::Format::xm) return mod::kRows;
  return pattern < patterns_count_ ? pattern_rows_[pattern] : mod::kRows;
}

bool ModPlayer::load(std::span<const std::uint8_t> module, std::uint32_t rate, std::uint32_t start_order,
                     bool loop) {
  const ModCheck check = check_module(module);
  if (check.error != nullptr || rate < 8000 || rate > 65535) return false;
  // Everything back to its defaults, in place: the player is too large for a copy on INTRO.EXE's stack.
  this->~ModPlayer();
  ::new (static_cast<void*>(this)) ModPlayer();
  module_ = module.data();
  module_bytes_ = static_cast<std::uint32_t>(module.size());
  channels_ = check.channels;
  rate_ = rate;
  // libopenmpt's ramps: 363 us up, 952 us down.
  ramp_up_ = (rate * 363 + 500000) / 1000000;
  ramp_down_ = (rate * 952 + 500000) / 1000000;
  pre_amp_ = smaller(smaller(256 / channels_, 128) < 32 ? 32 : 256 / channels_, 128);
  if (check.format[0] != 'M') {
    loop_ = loop;
    if (!(check.format[0] == 'S' ? load_s3m(module) : load_xm(module))) return false;
    order_ = start_order < song_length_ && pattern_of(start_order) != 0xFFFF ? start_order : 0;
    while (order_ < song_length_ && pattern_of(order_) == 0xFFFF) ++order_;
    first_visit(order_, 0);
    return true;
  }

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
  for (std::uint32_t i = 0; i < channels_; ++i) voices_[i].panning = (i & 3) == 1 || (i & 3) == 2 ? 192 : 64;
  return true;
}

void ModPlayer::note_on(Channel& c, std::uint32_t note) {
  c.note = static_cast<std::uint8_t>(note);
  c.period = clamp(static_cast<std::int32_t>(mod::quarter_period(note, c.finetune)), lowest_period_, highest_period_);
  std::uint32_t offset = 0;
  if (c.effect == 0x9) {
    if (c.param != 0) c.offset = c.param;
    offset = c.offset * 256u;
  }
  trigger(c, samples_[c.sample], offset);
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
    set_voice(c, c.period, c.volume * 4, c.panning);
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
        const std::int32_t delta = vibrato_wave(c.vibrato_wave, c.vibrato_position) * ((c.vibrato_wave & 3) == 1 ? -1 : 1);
        period = clamp(c.period + delta * c.vibrato_depth * 4 / 64, lowest_period_, highest_period_);
        c.vibrato_position = (c.vibrato_position + c.vibrato_speed) & 63;
        break;
      }
      case 0x7:
        volume = clamp(volume + vibrato_wave(c.tremolo_wave, c.tremolo_position) * c.tremolo_depth * 4 / 32, 0, 256);
        c.tremolo_position = (c.tremolo_position + c.tremolo_speed) & 63;
        break;
      case 0xE:
        if (x == 0x9 && y != 0 && tick_ % y == 0 && c.sample != 0) trigger(c, samples_[c.sample], 0);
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
    set_voice(c, period, volume, c.panning);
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
      visited_[(order_ * song::xm::kMaxRows + r) >> 3] &= static_cast<std::uint8_t>(~(1u << (r & 7)));
    }
  }
  if (jump_) {
    jump_ = false;
    order_ = jump_order_;
    row_ = jump_row_;
  } else if (++row_ >= rows_of(pattern_of(order_))) {
    row_ = 0;
    ++order_;
  }
  // S3M's "+++" orders are passed over; its "---" ends the song as its last order does.
  while (order_ < song_length_ && pattern_of(order_) == 0xFFFE) ++order_;
  // A song that does not loop ends where it would start again: past its
  // last order, or at a row it has played.
  bool again = order_ >= song_length_ || pattern_of(order_) == 0xFFFF;
  if (again) {
    order_ = restart_;
    while (order_ < song_length_ && pattern_of(order_) >= 0xFFFE) ++order_;
    if (order_ >= song_length_) order_ = 0;
    // A break past the last order starts the song again from the top of its restart order.
    if (break_) row_ = 0;
  }
  if (row_ >= rows_of(pattern_of(order_))) row_ = 0;
  break_ = false;
  if (!first_visit(order_, row_)) again = true;
  // The notes sounding then ring on, without new ticks, and fade out over
  // a tenth of a second, as libopenmpt ends a song.
  if (again && !loop_) tail_left_ = tail_frames();
  row_started_ = false;
}

bool ModPlayer::first_visit(std::uint32_t order, std::uint32_t row) {
  std::uint8_t& byte = visited_[(order * song::xm::kMaxRows + row) >> 3];
  const std::uint8_t bit = static_cast<std::uint8_t>(1u << (row & 7));
  const bool first = (byte & bit) == 0;
  byte = static_cast<std::uint8_t>(byte | bit);
  return first;
}

}  // namespace intro::audio
