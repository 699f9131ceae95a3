// ModPlayer: plays a ProTracker module (MOD, 4 to 8 channels) into a sample
// buffer. INTRO.EXE's music; introkit uses check_module to refuse what it
// cannot play, and the tests play it on the host.
//
// PLATFORM: any: freestanding C++ (no library, no heap, no 64-bit division),
//   so the same code runs in INTRO.EXE's 16-bit build and in the host's tests.
// LIMITATIONS: nearest-sample resampling without volume ramping (what a 386
//   can afford next to the intro); effect 8xx (panning) and E0x, E3x, EFx
//   (Amiga filter, glissando, invert loop) are read and ignored; channels pan
//   hard left or right as on the Amiga (left, right, right, left, ...);
//   15-sample modules, FLT8 and more than 8 channels are refused.
// DEPENDENCIES: none.
//
// The song plays on its own clock: a tick is rate * 5 / (2 * tempo) output
// frames, kept exact over the run by carrying the remainder, as a CIA timer
// at that tempo would tick. Periods are Amiga periods of the PAL clock
// (3,546,895 Hz); the module's bytes are read in place and never copied.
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
  // The next `frames` frames as 8-bit unsigned mono (128 is silence).
  void mix_mono8(std::uint8_t* out, std::uint32_t frames);
  // Moves the song on by `frames` frames without mixing them.
  void skip(std::uint32_t frames);

  // Gain applied to everything mixed from now on: 0 (silence) to 256 (full).
  void set_gain(std::uint32_t gain) { gain_ = gain > 256 ? 256 : gain; }

  std::uint32_t channels() const { return channels_; }
  // Where the song is: the order and row now playing.
  std::uint32_t order() const { return order_; }
  std::uint32_t row() const { return row_; }

 private:
  struct Sample {
    const std::int8_t* data = nullptr;
    std::uint32_t length = 0;  // bytes
    std::uint32_t loop_start = 0;
    std::uint32_t loop_length = 0;  // 0: plays once
    std::uint8_t volume = 0;
    std::int8_t finetune = 0;  // -8 to 7
  };
  struct Channel {
    // What the mixer reads.
    // Positions in samples with 15 bits of fraction (17.15): a sample of
    // 128 KB still fits, and one add moves it on.
    const std::int8_t* data = nullptr;
    std::uint32_t position = 0;
    std::uint32_t step = 0;  // per output frame
    std::uint32_t step_rest = 0;  // the step's next 8 bits of fraction, added once per run of frames
    std::uint32_t rest = 0;       // what they have added up to, in 1/256 of a step's unit
    std::uint32_t end = 0;
    std::uint32_t loop_length = 0;
    bool playing = false;
    std::uint8_t side = 0;  // 0 left, 1 right
    std::uint8_t swap = 0;  // a sample that takes over at the loop's end, as Paula's next buffer
    std::uint8_t mix_volume = 0;  // 0 to 64, what is heard this tick
    // What the effects work on.
    std::uint8_t sample = 0;  // 1 to 31, 0: none yet
    std::int8_t finetune = 0;
    std::int32_t volume = 0;
    std::int32_t period = 0;
    std::int32_t target_period = 0;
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
    std::int32_t delayed_period = 0;  // a note held back by EDx until its tick
  };

  void start_row();
  void run_tick();
  void end_row();
  // Marks a row as played; true if it had not been.
  bool first_visit(std::uint32_t order, std::uint32_t row);
  void note_on(Channel& c, std::int32_t period);
  void trigger(Channel& c, std::uint32_t offset);
  void set_voice(Channel& c, std::int32_t period, std::int32_t volume);
  std::int32_t tuned(std::int32_t period, std::int8_t finetune) const;
  std::int32_t shifted(const Channel& c, std::uint32_t semitones) const;
  void next_tick_length();
  std::uint32_t tail_frames() const { return rate_ / 10; }
  void mix(std::int32_t* acc, std::uint32_t frames, bool stereo);
  template <std::uint32_t stride>
  void mix_channel(Channel& c, std::int32_t* acc, std::uint32_t frames);
  void skip_channel(Channel& c, std::uint32_t frames);
  void swap_in(Channel& c);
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
  std::uint32_t clock_step_ = 0;  // PAL clock * 2^23 / rate: step * 256 = clock_step_ / period
  std::uint32_t gain_ = 256;
  bool loop_ = true;
  bool ended_ = false;
  std::uint32_t tail_left_ = 0;  // the song has ended: frames of its notes' fade left

  std::uint32_t order_ = 0;
  std::uint32_t row_ = 0;
  std::uint32_t tick_ = 0;
  std::uint32_t speed_ = 6;
  std::uint32_t tempo_ = 125;
  std::uint32_t tick_frames_left_ = 0;
  std::uint32_t tick_remainder_ = 0;
  std::uint32_t row_repeats_ = 0;  // EEx: the row is played this many times more
  bool row_started_ = false;
  bool jump_ = false;
  bool loop_back_ = false;  // the jump is an E6x loop's
  std::uint32_t jump_order_ = 0;
  std::uint32_t jump_row_ = 0;
  std::uint8_t visited_[128 * mod::kRows / 8] = {};  // a bit for each row of each order
};

}  // namespace intro::audio
