// DosMusic: when to mix, how much, and what to do when the card is late or silent.
#include "platform/dos/dos_music.hpp"

#include "platform/dos/bios.hpp"

namespace intro::platform::dos {
namespace {

// Half a second in BIOS ticks, ten halves' time: long enough without an interrupt to give up.
constexpr std::uint32_t kSilentTicks = 9;
// How far ahead of the card's place queued frames can still be changed: 4.4
// ms at 22,050 Hz, more than the card takes at once (DOSBox takes DMA a
// millisecond at a time).
constexpr std::uint32_t kFadeReach = 96;
constexpr std::uint32_t kFullGain = 1 << 15;

std::uint32_t smaller(std::uint32_t a, std::uint32_t b) { return a < b ? a : b; }

// The PIT's channel 0 (the BIOS's 18.2 Hz timer), latched and read: it counts
// down at 1,193,182 Hz, by 2 in the square-wave mode the BIOS sets.
std::uint32_t pit_count() {
  out_port(0x43, 0x00);
  const std::uint32_t low = in_port(0x40);
  return low | static_cast<std::uint32_t>(in_port(0x40)) << 8;
}

// PIT counts from `from` to now (less than one turn of the counter, 27 ms).
std::uint32_t counts_since(std::uint32_t from) { return (from - pit_count()) & 0xFFFF; }

bool in_retrace() { return (in_port(0x3DA) & 0x08) != 0; }

// The PIT's counts in one refresh of the display, between two retrace starts.
std::uint32_t measure_refresh() {
  std::uint32_t start = 0;
  for (int i = 0; i < 2; ++i) {
    while (in_retrace()) {
    }
    while (!in_retrace()) {
    }
    if (i == 0) start = pit_count();
  }
  return counts_since(start);
}

// The share of the machine the mixer takes at most: what is left waits for the display.
constexpr std::uint32_t kMostPercent = 40;
constexpr std::uint32_t kProbeFrames = 64;
// The most frames skipped at once.
constexpr std::uint32_t kSkipPiece = 128;

}  // namespace

void DosMusic::prepare(const Tune& tune, std::uint32_t exit_refreshes, std::span<const char> blaster,
                       audio::ModPlayer& player) {
  player_ = &player;
  exit_refreshes_ = exit_refreshes == 0 ? 1 : exit_refreshes;
  // The record's byte as introkit wrote it (0 to 100), held to that.
  volume_ = tune.volume > 100 ? 100 : tune.volume;
  if (tune.module.empty() || blaster.empty()) return;
  settings_ = parse_blaster(std::string_view(blaster.data(), blaster.size()));
  if (settings_.error != nullptr) {
    why_ = "BLASTER cannot be read";
    return;
  }
  if (!card_.open(settings_)) {
    why_ = card_.why();
    return;
  }
  if (!player_->load(tune.module, card_.rate(), tune.start_order, tune.loop)) {
    why_ = "the module in this program cannot be played";
    return;
  }
  choose_mixing(tune);
  player_->load(tune.module, card_.rate(), tune.start_order, tune.loop);
  player_->set_quality(quality_);
  player_->set_gain(256 * volume_ / 100);
  ready_ = true;
}

std::uint32_t DosMusic::probe_cost(const Tune& tune, audio::MixQuality quality) {
  // The song's start and a stretch two seconds in, where more may sound:
  // the dearer of the two, in PIT counts for kProbeFrames frames on average.
  player_->load(tune.module, card_.rate(), tune.start_order, tune.loop);
  player_->set_quality(quality);
  std::uint32_t dearest = 0;
  for (int at = 0; at < 2; ++at) {
    if (at == 1) player_->skip(2 * card_.rate());
    std::uint32_t total = 0;
    for (int i = 0; i < 8; ++i) {
      const std::uint32_t from = pit_count();
      mix_into(0, card_.half(0), kProbeFrames);
      total += counts_since(from);
    }
    if (total / 8 > dearest) dearest = total / 8;
  }
  return dearest;
}

void DosMusic::choose_mixing(const Tune& tune) {
  // What a refresh of music costs at each quality and rate, against what a
  // refresh is: the best that keeps to the share the machine can spare. A
  // machine on which the full mix takes more than kMostPercent is slow, and
  // the intro itself takes more of it too: the share left for music falls
  // with the square of how much dearer the full mix is there.
  const std::uint32_t refresh = measure_refresh();
  if (refresh == 0) return;
  std::uint32_t budget = refresh * kMostPercent / 100;
  for (std::uint32_t step = 0; step < SoundBlaster::kRateSteps; ++step) {
    card_.set_rate_step(step);
    const std::uint32_t frames_a_refresh = card_.rate() * 3592 / 251750 + 1;
    for (const audio::MixQuality quality : {audio::MixQuality::linear, audio::MixQuality::nearest}) {
      const std::uint32_t cost = probe_cost(tune, quality) * frames_a_refresh / kProbeFrames;
      if (step == 0 && quality == audio::MixQuality::linear && cost > budget) {
        // budget * (budget / cost)^2, in steps that stay within 32 bits.
        budget = budget * budget / cost * budget / cost;
      }
      quality_ = quality;
      if (cost <= budget) return;
    }
  }
}

void DosMusic::mix_into(std::uint32_t frame, std::uint8_t* at, std::uint32_t frames) {
  if (card_.format() == SampleFormat::stereo16) {
    player_->mix_stereo16(reinterpret_cast<std::int16_t*>(at), frames);
  } else {
    player_->mix_mono8(at, frames);
  }
  if (fading_) fade(frame, at, frames);
}

void DosMusic::start() {
  if (!ready_ || card_.running()) return;
  // The first half now; the second is mixed where the intro waits, before the card comes to it.
  mix_into(0, card_.half(0), kHalfFrames);
  halves_filled_ = 1;
  half_at_ = 0;
  last_played_ = 0;
  last_tick_ = bios_ticks();
  // 800 * 449 / 25,175,000 s: rate * 3,592 / 251,750 frames.
  refresh_16ths_ = card_.rate() * 3592 * 16 / 251750;
  retrace_seen_ = false;
  card_.start();
  card_.set_halves_ready(halves_filled_);
}

void DosMusic::catch_up() {
  const std::uint32_t played = card_.halves_played();
  const std::uint32_t now = bios_ticks();
  if (played != last_played_ || now < last_tick_) {
    last_played_ = played;
    last_tick_ = now;
  } else if (now - last_tick_ > kSilentTicks) {
    // The card plays nothing, or interrupts on another IRQ than BLASTER's.
    card_.close();
    ready_ = false;
    why_ = "the Sound Blaster sent no interrupt on the IRQ that BLASTER gives";
    return;
  }
  if (shed_) {
    // Nothing is mixed any more: the song moves on with the card, silent.
    if (halves_filled_ < played + 2) {
      const std::uint32_t late = (played + 2 - halves_filled_) * kHalfFrames - half_at_;
      owed_ += late;
      frames_skipped_ += late;
      halves_filled_ = played + 2;
      half_at_ = 0;
    }
    return;
  }
  if (halves_filled_ < played + 1) {
    // Late: mix more simply from now on.
    player_->set_quality(audio::MixQuality::nearest);
    const std::uint32_t late = (played + 1 - halves_filled_) * kHalfFrames - half_at_;
    // Too late for a half: the card has gone on to it unwritten, which its
    // interrupt silenced. Skip the song on by the frames not written, so
    // that it keeps time with the picture.
    owed_ += late;
    frames_skipped_ += late;
    halves_filled_ = played + 1;
    half_at_ = 0;
    card_.set_halves_ready(halves_filled_);
  }
}

void DosMusic::fill(std::uint32_t most) {
  if (!card_.running()) return;
  catch_up();
  if (!card_.running()) return;
  // The frames the card went on without: the song skips them first, a
  // piece at a time, in the same gaps as mixing (a row's start costs the
  // same either way).
  while (owed_ != 0) {
    if (!time_for_chunk()) return;
    const std::uint32_t n = smaller(owed_, kSkipPiece);
    const std::uint32_t from = pit_count();
    player_->skip(n);
    note_cost(counts_since(from));
    owed_ -= n;
  }
  if (shed_) return;
  const std::uint32_t frame_bytes = card_.half_bytes() / kHalfFrames;
  while (most != 0 && halves_filled_ < card_.halves_played() + 2) {
    if (!time_for_chunk()) return;
    const std::uint32_t n = smaller(most, kHalfFrames - half_at_);
    const std::uint32_t from = pit_count();
    mix_into(written(), card_.half(halves_filled_ & 1) + half_at_ * frame_bytes, n);
    note_cost(counts_since(from));
    half_at_ += n;
    most -= n;
    if (half_at_ == kHalfFrames) {
      ++halves_filled_;
      half_at_ = 0;
      card_.set_halves_ready(halves_filled_);
    }
  }
}

std::uint32_t DosMusic::fade_gain(std::uint32_t frame) const {
  // The refreshes left after this one, and how far into it `frame` lies, in
  // 1/16 frames: at most 256 refreshes of 5,080, so the shifted product fits.
  const std::uint32_t whole = exit_refreshes_ * fade_refresh_16ths_;
  const std::uint32_t left = (exit_refreshes_ - fade_refreshes_) * fade_refresh_16ths_;
  const std::uint32_t into = frame > fade_anchor_ ? (frame - fade_anchor_) * 16 : 0;
  if (fade_refreshes_ >= exit_refreshes_ || into >= left) return 0;
  return ((left - into) << 11) / (whole >> 4);
}

void DosMusic::fade(std::uint32_t first, std::uint8_t* at, std::uint32_t frames) {
  // Frames past the end of the buffer's ring wrap to its start.
  constexpr std::uint32_t kRing = 2 * kHalfFrames;
  const std::uint32_t frame_bytes = card_.half_bytes() / kHalfFrames;
  const std::uint32_t ring_at = static_cast<std::uint32_t>(at - card_.half(0)) / frame_bytes;
  for (std::uint32_t i = 0; i < frames; ++i) {
    const std::int32_t gain = static_cast<std::int32_t>(fade_gain(first + i));
    if (gain == kFullGain) continue;
    const std::uint32_t slot = (ring_at + i) % kRing;
    if (card_.format() == SampleFormat::stereo16) {
      std::int16_t* s = reinterpret_cast<std::int16_t*>(card_.half(0)) + 2 * slot;
      s[0] = static_cast<std::int16_t>((s[0] * gain) >> 15);
      s[1] = static_cast<std::int16_t>((s[1] * gain) >> 15);
    } else {
      std::uint8_t* s = card_.half(0) + slot;
      *s = static_cast<std::uint8_t>(128 + (((*s - 128) * gain) >> 15));
    }
  }
}

void DosMusic::refresh_begins() {
  if (!card_.running()) return;
  const std::uint32_t count = pit_count();
  const std::uint32_t frame = card_.frames_played();
  if (fading_) {
    // One more of the exit's refreshes shown: the line is taken up again
    // from here, a refresh as long as the last one was in the card's frames
    // (the card's clock and the display's need not keep the same time).
    ++fade_refreshes_;
    const std::uint32_t measured = (frame - fade_anchor_) * 16;
    if (measured > fade_refresh_16ths_ / 2 && measured < fade_refresh_16ths_ * 3 / 2) fade_refresh_16ths_ = measured;
    fade_anchor_ = frame;
  } else if (key_read_) {
    // The exit's first refresh: the fade runs over its refreshes from here,
    // and what the card has queued beyond its reach is put on it now.
    fading_ = true;
    fade_refreshes_ = 0;
    fade_anchor_ = frame;
    fade_refresh_16ths_ = refresh_16ths_;
    const std::uint32_t from = frame + kFadeReach;
    const std::uint32_t end = written();
    if (from < end) {
      const std::uint32_t frame_bytes = card_.half_bytes() / kHalfFrames;
      fade(from, card_.half(0) + (from % (2 * kHalfFrames)) * frame_bytes, end - from);
    }
  }
  // Learn how far the counter moves in one refresh from two retrace starts a
  // refresh apart: about 34,060 when it counts by 2, 17,030 by 1.
  if (retrace_seen_ && refresh_units_ == 0 && (frame - retrace_frame_) * 16 < refresh_16ths_ * 3 / 2) {
    const std::uint32_t moved = (retrace_count_ - count) & 0xFFFF;
    if ((moved > 15000 && moved < 19000) || (moved > 30000 && moved < 38000)) refresh_units_ = moved;
  }
  retrace_count_ = count;
  retrace_frame_ = frame;
  retrace_seen_ = true;
}

void DosMusic::idle() {
  if (!retrace_seen_ || refresh_units_ == 0 || !card_.running()) return;
  // Near the retrace only the counter is read, so that the wait still sees
  // the 63 us the bit is set for on a slow machine.
  if (counts_since(retrace_count_) + chunk_cost_ + refresh_units_ / 8 >= refresh_units_) return;
  fill(kChunkFrames);
}

bool DosMusic::time_for_chunk() const {
  if (!retrace_seen_ || refresh_units_ == 0) return false;
  // The card's clock says whether the last retrace start is less than a
  // refresh ago (the counter alone cannot tell after 27 ms); the counter says
  // how long ago, to the microsecond. A chunk is mixed only if it ends, as
  // long as the dearest of late, an eighth of a refresh before the next
  // retrace: the display's time is never the mixer's.
  if ((card_.frames_played() - retrace_frame_) * 16 >= refresh_16ths_) return false;
  const std::uint32_t since = (retrace_count_ - pit_count()) & 0xFFFF;
  return since + chunk_cost_ + refresh_units_ / 8 < refresh_units_;
}

void DosMusic::note_cost(std::uint32_t counts) {
  // The dearest chunk of late (one that starts a row may cost several
  // times another), forgotten slowly.
  chunk_cost_ = counts > chunk_cost_ ? counts : chunk_cost_ - chunk_cost_ / 64;
  if (refresh_units_ == 0 || chunk_cost_ * 4 < refresh_units_) return;
  // A chunk takes a quarter of a refresh or more (a module heavier than the
  // start-up measure showed): mix more simply, and if even that does not
  // fit, stop mixing (the song skips on, silent, keeping its time).
  if (player_->quality() == audio::MixQuality::linear) {
    player_->set_quality(audio::MixQuality::nearest);
    chunk_cost_ /= 2;
  } else if (chunk_cost_ * 2 >= refresh_units_) {
    shed_ = true;
  }
}

void DosMusic::key_read() { key_read_ = true; }

void DosMusic::stop() {
  if (card_.running()) frames_at_stop_ = card_.frames_played();
  card_.close();
  ready_ = false;
}

}  // namespace intro::platform::dos
