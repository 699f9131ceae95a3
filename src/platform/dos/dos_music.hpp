// DosMusic: INTRO.EXE's module on the Sound Blaster, fed from the gaps the
// intro leaves. Compiled only with g++ -m16 (toolchain.cmake).
//
// PLATFORM: DOS with a Sound Blaster that BLASTER names (sound_blaster.hpp).
// LIMITATIONS: without BLASTER, or with a card that does not answer or never
//   interrupts, the intro plays silent; why() says why for the line after
//   the closing message.
// DEPENDENCIES: ModPlayer, SoundBlaster.
//
// The picture comes first. DosPc calls in here only where the intro waits,
// between two looks at the retrace bit (idle), and says when a wait sees a
// refresh begin (refresh_begins) and when the engine reads the key that
// ends the show (key_read). A retrace lasts two scan lines (63 us), far less
// than mixing takes, so idle mixes only while the next retrace is more than
// a quarter of a refresh away: it knows when that is from the last retrace
// start the waits saw, timed by the PIT's counter, and the length of a
// refresh it has measured between two of them. The card's own place in its
// buffer says only whether that start is less than a refresh ago: it moves
// in steps (DOSBox takes DMA a millisecond or more at a time), too coarse to
// time a retrace by. Near a retrace the waits only look at the bit, as
// without music.
//
// The timeline follows the display's: the music starts with mode 13h, fades
// after the key over the exit transition's refreshes and stops with text
// mode. The fade is a straight line from the first refresh after the key
// over exit_refreshes refreshes (intro::exit_refreshes, the one definition
// every host uses), to silence where the last of them ends and text mode
// comes: each refresh the waits see takes the line up again, at (refreshes
// left) / (all of them), and within a refresh it falls by the card's
// frames, as many a refresh as the last one took. The card has up to two halves (93
// ms) queued when the key comes, mixed at full volume: those ahead of the
// card's place are scaled to the fade then, the rest are mixed with it.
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

  // `exit_refreshes` is how long the exit transition lasts
  // (intro::exit_refreshes of the block, before the show counts it down),
  // `blaster` the value of the BLASTER variable (empty: none); `player`
  // plays the module (prepare_module done), from now on for this alone.
  void prepare(const Tune& tune, std::uint32_t exit_refreshes, std::span<const char> blaster, audio::ModPlayer& player);

  // Mode 13h is set: the card starts with the song's first frames.
  void start();
  // A wait saw a retrace begin: the display's refresh ends, the next one
  // begins with the active display after it.
  void refresh_begins();
  // Between two looks at the retrace bit: kChunkFrames frames if the next
  // retrace is more than a quarter of a refresh away and the card can take them.
  void idle();
  // The engine has read the key that ends the show: the exit transition
  // begins with the next refresh, and the fade with it.
  void key_read();
  // Text mode: silence, and the card, its IRQ vector and mask as found.
  void stop();

  bool playing() const { return card_.running(); }
  // For INTROD.EXE's report: halves the card played, frames skipped when it was ahead.
  std::uint32_t halves_played() const { return card_.halves_played(); }
  std::uint32_t frames_skipped() const { return frames_skipped_; }
  // How the music is mixed: at what rate, how carefully, whether it gave up.
  std::uint32_t rate() const { return card_.rate(); }
  audio::MixQuality quality() const { return player_ != nullptr ? player_->quality() : audio::MixQuality::linear; }
  bool shed() const { return shed_; }
  // Frames the card had played when text mode came.
  std::uint32_t frames_played() const { return frames_at_stop_; }
  // A refresh as measured by the PIT (counts of 1/1,193,182 s, by 1 or 2), 0 if not yet.
  std::uint32_t refresh_pit_counts() const { return refresh_units_; }
  // Why the intro is silent although it has a module and BLASTER is set; null otherwise.
  const char* why() const { return why_; }
  audio::ModPlayer& player() { return *player_; }

  static constexpr std::uint32_t kChunkFrames = 32;

 private:
  void mix_into(std::uint32_t frame, std::uint8_t* at, std::uint32_t frames);
  // The rate and quality for this machine and module, from what mixing costs here.
  void choose_mixing(const Tune& tune);
  std::uint32_t probe_cost(const Tune& tune, audio::MixQuality quality);
  // Whether a chunk mixed now ends well before the next retrace.
  bool time_for_chunk() const;
  void note_cost(std::uint32_t counts);
  void catch_up();
  void fill(std::uint32_t most);
  std::uint32_t written() const { return halves_filled_ * kHalfFrames + half_at_; }
  // Frames `first` to `first` + `frames` - 1 (counted from start()), at
  // `at` in the card's buffer, put on the exit's fade.
  void fade(std::uint32_t first, std::uint8_t* at, std::uint32_t frames);
  // The fade's gain for frame `frame`, 0 to 32,768.
  std::uint32_t fade_gain(std::uint32_t frame) const;

  audio::ModPlayer* player_ = nullptr;
  SoundBlaster card_;
  BlasterSettings settings_{};
  bool ready_ = false;     // a module the player plays, and a card that answered
  std::uint32_t exit_refreshes_ = 0;
  std::uint32_t volume_ = 100;
  // The exit: the key has been read; the fade has shown fade_refreshes_ of
  // the exit's refreshes, the last of which began at card frame
  // fade_anchor_, and a refresh lasts fade_refresh_16ths_ / 16 frames.
  bool key_read_ = false;
  bool fading_ = false;
  std::uint32_t fade_refreshes_ = 0;
  std::uint32_t fade_anchor_ = 0;
  std::uint32_t fade_refresh_16ths_ = 0;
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
  std::uint32_t frames_at_stop_ = 0;
  audio::MixQuality quality_ = audio::MixQuality::linear;
  std::uint32_t chunk_cost_ = 0;  // PIT counts the dearest chunk of late took
  bool shed_ = false;             // the mixer does not fit at all: silence, the song keeps time
  std::uint32_t owed_ = 0;        // frames the card went on without, which the song has still to skip
  const char* why_ = nullptr;
};

}  // namespace intro::platform::dos
