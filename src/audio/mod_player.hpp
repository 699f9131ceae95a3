// ModPlayer: plays a tracker module into a sample buffer: ProTracker (MOD,
// 4 to 8 channels), ScreamTracker 3 (S3M) and FastTracker 2 (XM), up to 32
// channels. INTRO.EXE's music; introkit uses check_module to refuse what it
// cannot play, and the tests play it on the host.
//
// PLATFORM: any: freestanding C++ (no library, no heap, no 64-bit division),
//   so the same code runs in INTRO.EXE's 16-bit build and in the host's tests.
// LIMITATIONS: linear interpolation (or nearest-sample at the lowest quality);
//   MOD's E0x, E3x, EFx (Amiga filter, glissando, invert loop) are read and
//   ignored, as are S3M's S0x, S1x, S5x, SAx, SFx and its IT-only letters,
//   and XM's E3x; 16-bit samples are played at 8 bits (prepare_module rounds
//   them in place); S3M's stereo samples play their left side; MOD channels
//   pan a quarter left or right (left, right, right, left, ...) as libopenmpt
//   pans them; 15-sample modules, FLT8, MODs of more than 8 channels, IT and
//   the other formats are refused.
// DEPENDENCIES: mod_format.hpp, mod_song.hpp.
//
// The song follows libopenmpt, the player of every other host, where
// trackers differ: a tick is floor(rate * 5 / (2 * tempo)) whole output
// frames; periods are kept as libopenmpt keeps them: quarter Amiga periods
// for MOD (read as the nearest note and tuned by ProTracker's finetune
// table), S3M (scaled by the sample's C4 speed) and XM's Amiga mode, 1/64
// semitones in XM's linear mode; a break past the last order goes to row 0
// of the restart order; the mix of each channel is 128 * 64 / channels (4
// channels: the whole of 16 bits), panned linearly. Positions are 32-bit
// sample indices with a 32-bit fraction; a loop wraps with one division
// whatever its length, and skipping moves positions on arithmetically.
// Every change of a channel's volume (a note starting or cut, a volume
// effect, a sample that ends) is ramped over about a millisecond, and a
// note struck over one still sounding fades that one out beside it, as
// libopenmpt removes those clicks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "audio/mod_format.hpp"
#include "audio/mod_song.hpp"

namespace intro::audio {

// The most channels this player mixes (S3M and XM: up to 32; MOD: 8).
inline constexpr std::uint32_t kModMaxChannels = 32;
inline constexpr std::uint32_t kModMaxModChannels = 8;

// What a module is, as far as this player can tell from its headers.
struct ModCheck {
  const char* error = nullptr;  // null when the player plays it
  const char* format = "";      // "MOD", "S3M", "XM", "IT", ... or "" if not known
  std::uint32_t channels = 0;
};

// Reads the headers of `module` (and that its patterns are all there): a
// module this player plays, or why not. IT and others are named.
ModCheck check_module(std::span<const std::uint8_t> module);

// Turns the samples of an S3M or XM into the form the mixer reads, in
// place: signed 8-bit values (S3M's unsigned ones, XM's deltas, 16-bit
// ones of either rounded to 8 bits), the headers changed to say so, so that
// a second call changes nothing. A MOD is left as it is. load() plays an
// S3M or XM only once this has been done to it; false if check_module refuses it.
bool prepare_module(std::span<std::uint8_t> module);

// How carefully the mixer works: a slow machine trades interpolation for time.
enum class MixQuality : std::uint8_t { nearest, linear };

// What a channel is doing, for the tests: the state after the last tick.
struct ChannelState {
  // What sounds now (arpeggio and vibrato included): MOD, S3M and XM's
  // Amiga mode in quarter Amiga periods; XM's linear mode in its own
  // periods (7,680 less 64 a semitone from C-0).
  std::uint32_t quarter_period = 0;
  std::uint32_t volume = 0;          // 0 to 256, what sounds now (tremolo, envelope, fadeout and global volume included)
  std::uint32_t position = 0;        // the sample frame the mixer reads next
  std::uint8_t sample = 0;
  bool playing = false;
  std::uint32_t panning = 128;       // 0 left to 256 right (envelope included)
};

class ModPlayer {
 public:
  // Starts the song of `module` from `start_order` (past its last order: from
  // its first), mixed at `rate` frames a second (8,000 to 65,535); with `loop`
  // false it ends where it would start again (past its last order, or at a
  // jump, Bxx or Dxx, to a row it has played): the notes then sounding fade
  // out over a tenth of a second, then silence. False if check_module
  // refuses it or an S3M or XM has not been through prepare_module;
  // `module` must stay in place while the player plays.
  bool load(std::span<const std::uint8_t> module, std::uint32_t rate, std::uint32_t start_order = 0,
            bool loop = true);

  // The next `frames` frames as 16-bit signed stereo, left first.
  void mix_stereo16(std::int16_t* out, std::uint32_t frames);
  // The next `frames` frames as 8-bit unsigned mono (128 is silence), the
  // 16-bit mix shaped into 8 bits (its rounding error fed back, with a
  // little dither) so that the noise stays out of the music's way.
  void mix_mono8(std::uint8_t* out, std::uint32_t frames);
  // Moves the song on by `frames` frames without mixing them: ticks run and
  // positions move as mixing would move them, at a small part of its cost.
  void skip(std::uint32_t frames);

  // Gain applied to everything mixed from now on: 0 (silence) to 256 (full).
  void set_gain(std::uint32_t gain) { gain_ = gain > 256 ? 256 : gain; }
  void set_quality(MixQuality quality) { quality_ = quality; }
  MixQuality quality() const { return quality_; }

  song::Format format() const { return format_; }
  std::uint32_t channels() const { return channels_; }
  // Where the song is: the order and row now playing, the tick of the row.
  std::uint32_t order() const { return order_; }
  std::uint32_t row() const { return row_; }
  std::uint32_t tick() const { return tick_; }
  // Frames the tick now playing lasts.
  std::uint32_t tick_frames() const { return tick_length_; }
  ChannelState channel(std::uint32_t i) const;
  // Moves the song on to the start of its next tick (for the tests: every
  // tick's state, frame for frame as mixing would have it).
  void next_tick();

 private:
  struct Sample {
    const std::int8_t* data = nullptr;
    std::uint32_t length = 0;  // frames
    std::uint32_t loop_start = 0;
    std::uint32_t loop_length = 0;  // 0: plays once
    bool ping_pong = false;
    std::uint8_t volume = 0;  // 0 to 64
    std::int8_t finetune = 0;  // MOD: -8 to 7; XM: -128 to 127
    std::int8_t relative_note = 0;  // XM
    std::int16_t panning = -1;  // XM: 0 to 255; -1: the channel's own
    std::uint32_t c4_speed = 8363;  // S3M
  };
  // What the mixer plays: one sample, where it is, how fast, how loud.
  struct Voice {
    const std::int8_t* data = nullptr;
    std::uint32_t position = 0;   // sample frame
    std::uint32_t fraction = 0;   // and its fraction, 1/2^32
    std::uint32_t step = 0;       // frames a frame, whole (two's complement when going back)
    std::uint32_t step_fraction = 0;
    std::uint32_t end = 0;        // the loop's end, or the sample's
    std::uint32_t loop_length = 0;  // 0: stops at the end
    bool ping_pong = false;
    bool backwards = false;       // in a ping-pong loop, on the way back
    bool playing = false;
    std::uint8_t swap = 0;        // a sample that takes over at the loop's end, as Paula's next buffer
    std::int32_t last = 0;        // the last sample value read, 8-bit, for the tail of a sample that ends
    // Volume 0 to 64 << 16 on each of the two sides the mix is summed on
    // (which the output spreads: a quarter of each to the other): what
    // sounds now, and where a ramp is going.
    std::int32_t volume[2] = {};
    std::int32_t target[2] = {};
    std::int32_t ramp_step[2] = {};
    std::uint32_t ramp_left = 0;  // frames
  };
  // An envelope's state: where it is, in ticks.
  struct Envelope {
    std::uint16_t position = 0;
    std::uint8_t value = 64;  // the last value, 0 to 64
  };
  struct Channel {
    Voice voice;
    Voice ghost;  // the note before, fading out after a new one was struck
    Sample sample_now;  // the sample playing (XM: from its instrument's map)
    // What the effects work on.
    std::uint8_t sample = 0;  // MOD and S3M: the sample number; XM: the instrument; 0: none yet
    std::uint8_t note = 0;    // MOD: the last note struck, index into mod::kNotePeriods; S3M/XM: 1-120
    std::int8_t finetune = 0;
    std::int32_t volume = 0;  // 0 to 64
    std::int32_t period = 0;  // quarter periods (XM linear: its periods)
    std::int32_t target_period = 0;
    std::uint32_t sounding_period = 0;
    std::uint32_t sounding_volume = 0;
    std::uint32_t sounding_panning = 128;
    std::uint32_t panning = 128;  // 0 to 256
    std::uint8_t effect = 0;
    std::uint8_t param = 0;
    std::uint8_t volume_column = 0;
    std::uint8_t porta_speed = 0;
    std::uint8_t vibrato_speed = 0;
    std::uint8_t vibrato_depth = 0;
    std::uint8_t vibrato_position = 0;
    std::uint8_t vibrato_wave = 0;
    std::uint8_t tremolo_speed = 0;
    std::uint8_t tremolo_depth = 0;
    std::uint8_t tremolo_position = 0;
    std::uint8_t tremolo_wave = 0;
    std::uint8_t offset = 0;  // 9xx's memory, in 256-byte steps
    std::uint8_t loop_row = 0;  // E6x
    std::uint8_t loop_count = 0;
    std::int32_t delayed_note = -1;  // a note held back by EDx until its tick
    // S3M and XM.
    std::uint8_t memory = 0;         // S3M: the last parameter of D, E, F, I, J, K, L, Q, R, S
    std::uint8_t slide_memory = 0;   // XM: A, 5 and 6
    std::uint8_t up_memory = 0, down_memory = 0, fine_up_memory = 0, fine_down_memory = 0;
    std::uint8_t fine_volume_up = 0, fine_volume_down = 0, extra_fine_up = 0, extra_fine_down = 0;
    std::uint8_t global_slide_memory = 0, panning_slide_memory = 0, retrigger_memory = 0, tremor_memory = 0;
    std::uint8_t retrigger_count = 0;
    std::uint8_t tremor_count = 0;
    bool tremor_off = false;
    std::uint8_t key_off_tick = 0;   // XM Kxx
    std::uint8_t delayed_instrument = 0;
    std::uint8_t delayed_volume = 0;
    std::int32_t vibrato_delta = 0;  // held from the last tick for S3M/XM's first tick
    // XM instruments.
    const std::uint8_t* instrument = nullptr;  // its header, past the size
    bool key_off = false;
    bool fast_ramp = false;  // a panning set by an effect: ramped over a millisecond, not the tick
    std::uint32_t fadeout = 65536;
    Envelope volume_envelope;
    Envelope panning_envelope;
    std::uint8_t auto_vibrato_position = 0;
    std::uint32_t auto_vibrato_depth = 0;  // in 1/256
  };

  void start_row();
  void run_tick();
  void end_row();
  // Marks a row as played; true if it had not been.
  bool first_visit(std::uint32_t order, std::uint32_t row);
  void note_on(Channel& c, std::uint32_t note);
  void trigger(Channel& c, const Sample& s, std::uint32_t offset);
  // The channel sounds at `period` (quarter periods, or XM's linear ones),
  // `volume` (0 to 256) and `panning` (0 to 256) from now on.
  void set_voice(Channel& c, std::int32_t period, std::int32_t volume, std::uint32_t panning);
  void next_tick_length();
  // A tick begins: the row's first, or one after it.
  void begin_tick();
  std::uint32_t tail_frames() const { return rate_ / 10; }
  void mix(std::int32_t* acc, std::uint32_t frames);
  template <bool interpolate, bool both_sides>
  void mix_voice(Voice& v, std::int32_t* acc, std::uint32_t frames);
  void skip_voice(Voice& v, std::uint32_t frames);
  // The voice has reached its end: loops, turns, takes over the next sample or stops.
  void wrap(Voice& v);
  void fade_out(Voice& v, std::uint32_t frames);
  // Runs ticks as frames are used up; calls `use(frames)` for each stretch
  // of one tick or less.
  template <typename Use>
  void advance(std::uint32_t frames, Use use);

  // The tracker formats (mod_tracker.cpp).
  bool load_s3m(std::span<const std::uint8_t> module);
  bool load_xm(std::span<const std::uint8_t> module);
  // The pattern of order `order`, 0xFFFF past the song; its rows.
  std::uint32_t pattern_of(std::uint32_t order) const;
  std::uint32_t rows_of(std::uint32_t pattern) const;
  // Reads row `row_` of the order now playing into cells_.
  void read_row();
  void start_row_tracker();
  void run_tick_tracker();
  void tracker_note(Channel& c, const song::Cell& cell, bool porta);
  void tracker_volume_column(Channel& c, bool first_tick);
  void tracker_effect_row(Channel& c, std::uint32_t channel);
  void tracker_effect_tick(Channel& c, std::int32_t& period, std::int32_t& volume);
  void tracker_slide_volume(Channel& c, std::uint8_t param, bool first_tick);
  void tracker_porta(Channel& c, std::uint8_t param, bool up, bool first_tick);
  void tracker_tone_porta(Channel& c);
  std::int32_t tracker_vibrato(Channel& c, bool fine);
  void tracker_retrigger(Channel& c, std::uint8_t param);
  void tracker_sound(Channel& c, std::int32_t period, std::int32_t volume);
  void xm_key_off(Channel& c);
  std::uint32_t xm_envelope(Channel& c, Envelope& e, std::uint32_t at, std::uint32_t points_at,
                            std::uint32_t sustain_at, std::uint32_t type_at);
  // The period of `note` (1 to 120) for the channel's sample, in the format's units.
  std::int32_t tracker_period(const Channel& c, std::uint32_t note) const;
  // The sample instrument `instrument` (XM) plays for `note`; false if none.
  bool xm_sample(std::uint32_t instrument, std::uint32_t note, Sample& s, const std::uint8_t*& header) const;
  // Frames a frame of the sample at `period` moves, as a whole and a fraction.
  void period_step(std::int32_t period, const Sample& s, std::uint32_t& whole, std::uint32_t& fraction) const;

  song::Format format_ = song::Format::mod;
  const std::uint8_t* module_ = nullptr;
  std::uint32_t module_bytes_ = 0;
  const std::uint8_t* patterns_ = nullptr;
  Sample samples_[100] = {};  // MOD and S3M, [0] unused: sample numbers count from 1
  std::uint32_t sample_count_ = 0;
  Channel voices_[kModMaxChannels] = {};
  std::uint32_t channels_ = 0;
  std::uint32_t song_length_ = 0;
  std::uint32_t restart_ = 0;
  std::uint32_t rate_ = 0;
  std::uint32_t ramp_up_ = 0;    // frames a volume takes to rise
  std::uint32_t ramp_down_ = 0;  // and to fall
  std::int32_t lowest_period_ = 0;   // quarter periods
  std::int32_t highest_period_ = 0;
  // An M.K. module whose notes all lie in ProTracker's three octaves:
  // libopenmpt plays it by ProTracker's rules where they differ.
  bool protracker_ = false;
  bool linear_ = false;       // XM's linear frequencies
  bool fast_slides_ = false;  // S3M: volume slides on the row's first tick too
  std::uint32_t pre_amp_ = 128;
  // The channels' mix, summed on two sides and then spread (a quarter of
  // each side to the other, as libopenmpt pans a MOD's channels), shifted
  // down by this into 16 bits.
  std::int32_t out_shift_ = 15;
  std::uint32_t global_volume_ = 64;  // S3M and XM, 0 to 64
  std::uint32_t gain_ = 256;
  MixQuality quality_ = MixQuality::linear;
  bool loop_ = true;
  bool ended_ = false;
  std::uint32_t tail_left_ = 0;  // the song has ended: frames of its notes' fade left
  std::int32_t shaped_error_ = 0;  // the 8-bit output's rounding error, fed back
  std::uint32_t dither_ = 1;

  std::uint32_t order_ = 0;
  std::uint32_t row_ = 0;
  std::uint32_t tick_ = 0;
  std::uint32_t speed_ = 6;
  std::uint32_t tempo_ = 125;
  std::uint32_t pending_tempo_ = 0;  // set by Fxx, ProTracker's way: from the row's second tick
  std::uint32_t tick_frames_left_ = 0;
  std::uint32_t tick_length_ = 0;
  std::uint32_t row_repeats_ = 0;  // EEx: the row is played this many times more
  bool row_started_ = false;
  bool jump_ = false;
  bool loop_back_ = false;  // the jump is an E6x loop's
  std::uint32_t jump_order_ = 0;
  std::uint32_t jump_row_ = 0;
  bool break_ = false;  // the jump is a Dxx's: past the last order it goes to row 0
  std::uint8_t visited_[song::xm::kMaxOrders * song::xm::kMaxRows / 8] = {};  // a bit for each row of each order

  // S3M and XM: where their patterns and instruments are, the row now read.
  std::uint32_t pattern_at_[song::xm::kMaxPatterns] = {};  // XM: offset of each pattern's packed data
  std::uint16_t pattern_rows_[song::xm::kMaxPatterns] = {};
  std::uint16_t pattern_bytes_[song::xm::kMaxPatterns] = {};
  std::uint32_t instrument_at_[song::xm::kMaxInstruments + 1] = {};  // XM: each header's offset
  std::uint32_t instrument_data_at_[song::xm::kMaxInstruments + 1] = {};  // and its first sample's data
  std::uint32_t instruments_ = 0;
  std::uint32_t patterns_count_ = 0;
  const std::uint8_t* row_next_ = nullptr;  // where the row after the one read begins
  std::uint32_t row_pattern_ = 0xFFFFFFFF;  // the pattern and row read last
  std::uint32_t row_read_ = 0;
  song::Cell cells_[kModMaxChannels] = {};
};

}  // namespace intro::audio
