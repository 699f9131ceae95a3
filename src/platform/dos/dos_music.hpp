// DosMusic: INTRO.EXE's module on the Sound Blaster, fed from the gaps the
// intro leaves. Compiled only with g++ -m16 (toolchain.cmake).
//
// PLATFORM: DOS with a Sound Blaster that BLASTER names (sound_blaster.hpp).
// LIMITATIONS: without BLASTER, or with a card that does not answer or never
//   interrupts, the intro plays silent; why() says why for the line after
//   the closing message.
// DEPENDENCIES: ModPlayer, SoundBlaster.
//
// The picture comes first. DosPc calls in here only where the intro waits:
// between two looks at the retrace bit in its retrace waits (idle), and at
// each set DAC block (fill_due: the fades do not wait, so a whole half that
// the card is about to need is mixed there). A retrace lasts two scan lines
// (63 us), far less than mixing takes, so idle mixes only while the next
// retrace is more than a quarter of a refresh away: it knows when that is from
// the last retrace start the waits saw (retrace_started), timed by the PIT's
// counter, and the length of a refresh it has measured between two of them.
// The card's own place in its buffer says only whether that start is less
// than a refresh ago: it moves in steps (DOSBox takes DMA a millisecond or
// more at a time), too coarse to time a retrace by. Near a retrace the waits
// only look at the bit, as without music.
//
// The timeline follows the display's: the music starts with mode 13h, fades
// over the exit transition's steps after the key and stops with text mode.
// The card has up to two halves (93 ms) queued, longer than a palette fade
// takes on DOS, so the fade is applied to what is queued as well as to what
// is mixed: at each step the frames the card is about to take are scaled to
// the step's gain, and the last step silences all that is queued. What the
// card plays when text mode comes is silence.
#pragma once

#include <cstdint>
#include <span>

#include "audio/mod_player.hpp"
#include "platform/dos/sound_blaster.hpp"

namespace intro::platform::dos {

class DosMusic {
 public:
  // What the module record says of the music (exe_layout.hpp).
  struct Tune {
    std::span<const std::uint8_t> module;  // empty: none
    std::uint32_t volume = 100;            // 0 to 100
    bool loop = true;
    std::uint32_t start_order = 0;
  };

  // `exit_steps` is the exit transition's steps (fade-out steps or 75 wipe
  // steps), `blaster` the value of the BLASTER variable (empty: none).
  void prepare(const Tune& tune, std::uint32_t exit_steps, std::span<const char> blaster);

  // Mode 13h is set: the card starts with the song's first frames.
  void start();
  // A wait saw a retrace begin.
  void retrace_started();
  // Between two looks at the retrace bit: kChunkFrames frames if the next
  // retrace is more than a quarter of a refresh away and the card can take them.
  void idle();
  // A whole half if the card needs one soon.
  void fill_due();
  // The key ends the show: the fade begins.
  void key();
  // One step of the exit transition: the music is that much quieter (from
  // the next fill on).
  void exit_step();
  // Text mode: silence, and the card, its IRQ vector and mask as found.
  void stop();

  bool playing() const { return card_.running(); }
  // For INTROD.EXE's report: halves the card played, frames skipped when it was ahead.
  std::uint32_t halves_played() const { return card_.halves_played(); }
  std::uint32_t frames_skipped() const { return frames_skipped_; }
  // Why the intro is silent although it has a module and BLASTER is set; null otherwise.
  const char* why() const { return why_; }
  audio::ModPlayer& player() { return player_; }

  static constexpr std::uint32_t kChunkFrames = 32;

 private:
  void mix_into(std::uint8_t* at, std::uint32_t frames);
  void catch_up();
  void fill(std::uint32_t most);
  std::uint32_t written() const { return halves_filled_ * kHalfFrames + half_at_; }
  void follow_fade();
  void scale(std::uint32_t from, std::uint32_t to, std::uint32_t from_gain, std::uint32_t to_gain);

  audio::ModPlayer player_;
  SoundBlaster card_;
  BlasterSettings settings_{};
  bool ready_ = false;     // a module the player plays, and a card that answered
  bool fading_ = false;
  std::uint32_t exit_steps_ = 0;
  std::uint32_t volume_ = 100;
  std::uint32_t steps_done_ = 0;
  // The exit, in frames since start() and player gains (0 to 256): the frames
  // from the card's place to faded_to_ are at gain_, the fade's gain now; the
  // ones past it, up to written(), were mixed at tail_gain_ and are scaled as
  // they come within reach_ of the card.
  std::uint32_t gain_ = 256;
  std::uint32_t faded_gain_ = 256;
  std::uint32_t tail_gain_ = 256;
  std::uint32_t faded_to_ = 0;
  std::uint32_t reach_ = 0;
  std::uint32_t step_frame_ = 0;  // frames_played() at the last step
  std::uint32_t halves_filled_ = 0;  // halves written since start, the two before it included
  std::uint32_t half_at_ = 0;        // frames of the next half written so far
  std::uint32_t last_played_ = 0;
  std::uint32_t last_tick_ = 0;
  bool retrace_seen_ = false;
  std::uint32_t retrace_frame_ = 0;  // frames_played() at the last retrace start seen
  std::uint32_t refresh_16ths_ = 0;  // a refresh, in 1/16 frames at the card's rate
  std::uint32_t retrace_count_ = 0;  // the PIT's count at the last retrace start seen
  std::uint32_t refresh_units_ = 0;  // a refresh in PIT counts, once learnt
  std::uint32_t frames_skipped_ = 0;
  const char* why_ = nullptr;
};

}  // namespace intro::platform::dos
