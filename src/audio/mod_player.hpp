// ModPlayer: plays a ProTracker module (MOD, 4 to 8 channels) into a sample
// buffer. INTRO.EXE's music; introkit uses check_module to refuse what it
// cannot play, and the tests play it on the host.
//
// PLATFORM: any: freestanding C++ (no library, no heap, no 64-bit division),
//   so the same code runs in INTRO.EXE's 16-bit build and in the host's tests.
// LIMITATIONS: linear interpolation (or nearest-sample at the lowest quality);
//   effect 8xx (panning) and E0x, E3x, EFx (Amiga filter, glissando, invert
//   loop) are read and ignored; channels pan a quarter left or right
//   (left, right, right, left, ...) as libopenmpt pans them; 15-sample
//   modules, FLT8 and more than 8 channels are refused.
// DEPENDENCIES: mod_format.hpp.
//
// The song follows libopenmpt, the player of every other host, where
// ProTracker players differ: a tick is floor(rate * 5 / (2 * tempo)) whole
// output frames; periods are kept in quarter Amiga periods, a cell's period
// read as the nearest note and tuned by ProTracker's finetune table; a
// break past the last order goes to row 0 of the restart order; the mix of
// each channel is 128 * 64 / channels (4 channels: the whole of 16 bits).
// Positions are 32-bit sample indices with a 32-bit fraction; a loop wraps
// with one division whatever its length, and skipping moves positions on
// arithmetically. Every change of a channel's volume (a note starting or
// cut, a volume effect, a sample that ends) is ramped over about a
// millisecond, and a note struck over one still sounding fades that one out
// beside it, as libopenmpt removes those clicks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "audio/mod_format.hpp"

namespace intro::audio {

inline constexpr std::uint32_t kModMaxChannels = 8;

// What a module is, as far as this player can tell from its first bytes.
struct ModCheck {
  const char* error = nullptr;  // null when the player plays it
  const char* format = "";      // "MOD", "S3M", "XM", "IT", ... or "" if not known
  std::uint32_t channels = 0;
};

// Reads the header of `module` (and that its patterns are all there): a MOD
// this player plays, or why not. S3M, XM, IT and others are named.
ModCheck check_module(std::span<const std::uint8_t> module);

// How carefully the mixer works: a slow machine trades interpolation for time.
enum class MixQuality : std::uint8_t { nearest, linear };

// What a channel is doing, for the tests: the state after the last tick.
struct ChannelState {
  std::uint32_t quarter_period = 0;  // what sounds now (arpeggio and vibrato included), in quarter Amiga periods
  std::uint32_t volume = 0;          // 0 to 64, what sounds now (tremolo included)
  std::uint32_t position = 0;        // the sample frame the mixer reads next
  std::uint8_t sample = 0;
  bool playing = false;
};

class ModPlayer {
 public:
  // Starts the song of `module` from `start_order` (past its last order: from
  // its first), mixed at `rate` frames a second (8,000 to 65,535); with `loop`
  // false it ends where it would start again (past its last order, or at a
  // jump, Bxx or Dxx, to a row it has played): the notes then sounding fade
  // out over a tenth of a second, then silence. False if
  // check_module refuses it; `module` must stay in place while the player plays.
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
    std::uint32_t length = 0;  // bytes
    std::uint32_t loop_start = 0;
    std::uint32_t loop_length = 0;  // 0: plays once
    std::uint8_t volume = 0;
    std::int8_t finetune = 0;  // -8 to 7
  };
  // What the mixer plays: one sample, where it is, how fast, how loud.
  struct Voice {
    const std::int8_t* data = nullptr;
    std::uint32_t position = 0;   // sample frame
    std::uint32_t fraction = 0;   // and its fraction, 1/2^32
    std::uint32_t step = 0;       // frames a frame, whole
    std::uint32_t step_fraction = 0;
    std::uint32_t end = 0;        // the loop's end, or the sample's
    std::uint32_t loop_length = 0;  // 0: stops at the end
    bool playing = false;
    std::uint8_t side = 0;        // 0 left, 1 right
    std::uint8_t swap = 0;        // a sample that takes over at the loop's end, as Paula's next buffer
    std::int32_t last = 0;        // the last sample value read, 8-bit, for the tail of a sample that ends
    // Volume 0 to 64 << 16: what sounds now, and where a ramp is going.
    std::int32_t volume = 0;
    std::int32_t target = 0;
    std::int32_t ramp_step = 0;
    std::uint32_t ramp_left = 0;  // frames
  };
  struct Channel {
    Voice voice;
    Voice ghost;  // the note before, fading out after a new one was struck
    // What the effects work on.
    std::uint8_t sample = 0;  // 1 to 31, 0: none yet
    std::uint8_t note = 0;    // the last note struck, index into mod::kNotePeriods
    std::int8_t finetune = 0;
    std::int32_t volume = 0;
    std::int32_t period = 0;  // quarter periods
    std::int32_t target_period = 0;
    std::uint32_t sounding_period = 0;
    std::uint32_t sounding_volume = 0;
    std::uint8_t effect = 0;
    std::uint8_t param = 0;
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
  };

  void start_row();
  void run_tick();
  void end_row();
  // Marks a row as played; true if it had not been.
  bool first_visit(std::uint32_t order, std::uint32_t row);
  void note_on(Channel& c, std::uint32_t note);
  void trigger(Channel& c, std::uint32_t offset);
  // The channel sounds at `period` (quarter periods) and `volume` (0 to 64) from now on.
  void set_voice(Channel& c, std::int32_t period, std::int32_t volume);
  void next_tick_length();
  // A tick begins: the row's first, or one after it.
  void begin_tick();
  std::uint32_t tail_frames() const { return rate_ / 10; }
  void mix(std::int32_t* acc, std::uint32_t frames);
  template <bool interpolate>
  void mix_voice(Voice& v, std::int32_t* acc, std::uint32_t frames);
  void skip_voice(Voice& v, std::uint32_t frames);
  // The voice has reached its end: loops, takes over the next sample or stops.
  void wrap(Voice& v);
  // Runs ticks as frames are used up; calls `use(frames)` for each stretch
  // of one tick or less.
  template <typename Use>
  void advance(std::uint32_t frames, Use use);

  const std::uint8_t* module_ = nullptr;
  const std::uint8_t* patterns_ = nullptr;
  Sample samples_[mod::kSamples + 1] = {};  // [0] unused: sample numbers count from 1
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
  std::uint8_t visited_[mod::kOrders * mod::kRows / 8] = {};  // a bit for each row of each order
};

}  // namespace intro::audio
