// Which music sample plays at which refresh: the one rule every host follows
// (the window, the terminal, headless --audio, recordings, the web page and
// the DOS program); docs/music.md says it in words and numbers.
//
// The music has no clock of its own. It runs on the display's timeline at
// 48,000 samples a second, 48,000 x 359,200 / 25,175,000 = 689,664 / 1,007
// (about 684.87) samples a refresh, and sample 0 begins with refresh 1, the
// first refresh the display shows. Refresh n begins with sample
// floor((n - 1) x 689,664 / 1,007): computed from n each time in integers,
// so refreshes play 684 or 685 samples and the sum never drifts. A show
// seen from refresh N on (--from N) starts the music at refresh N's first
// sample, where a show from the start would be by then.
//
// The key that ends the show starts the exit transition; the music fades
// out over exactly the refreshes that transition shows and is silent from
// the end of its last one, when text mode takes the screen.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/intro_data.hpp"
#include "core/vga.hpp"

namespace intro::audio {

inline constexpr std::uint32_t kSampleRate = 48'000;
inline constexpr std::uint32_t kChannels = 2;  // interleaved left, right; 16-bit signed

// Samples a refresh, as the reduced fraction 689,664 / 1,007.
inline constexpr std::uint64_t kSamplesPerRefreshNumerator = 689'664;
inline constexpr std::uint64_t kSamplesPerRefreshDenominator = 1'007;
static_assert(kSamplesPerRefreshNumerator * vga::kPixelClockHz ==
              std::uint64_t{kSampleRate} * vga::kClocksPerRefresh * kSamplesPerRefreshDenominator);

// The first sample of refresh `refresh` (1 or more).
constexpr std::uint64_t refresh_first_sample(std::uint64_t refresh) {
  const std::uint64_t n = refresh - 1;
  return n / kSamplesPerRefreshDenominator * kSamplesPerRefreshNumerator +
         n % kSamplesPerRefreshDenominator * kSamplesPerRefreshNumerator / kSamplesPerRefreshDenominator;
}

// How many samples refresh `refresh` plays: 684 or 685.
constexpr std::uint32_t refresh_samples(std::uint64_t refresh) {
  return static_cast<std::uint32_t>(refresh_first_sample(refresh + 1) - refresh_first_sample(refresh));
}

// The refresh during which sample `sample` plays.
constexpr std::uint64_t sample_refresh(std::uint64_t sample) {
  // The largest n with floor((n - 1) x A / B) <= sample is ceil((sample + 1) x B / A).
  return ((sample + 1) * kSamplesPerRefreshDenominator + kSamplesPerRefreshNumerator - 1) / kSamplesPerRefreshNumerator;
}

// The gain a run puts on the module's samples: the volume, and the fade after
// the key. Integer arithmetic only, so that every host that follows it gets
// the same samples.
class MusicEnvelope {
 public:
  explicit MusicEnvelope(std::uint32_t volume) : volume_(volume > 100 ? 100 : volume) {}

  // The exit transition shows `refreshes` refreshes from refresh `first` on
  // (the first snapshot after the engine read the key): the fade runs over
  // exactly those. Only the first call counts: a show has one exit.
  void exit_starts(std::uint64_t first, std::uint32_t refreshes);

  // Scales interleaved stereo `frames` whose first frame is sample `first`:
  // each sample x volume / 100 before the fade; during it, sample s of the
  // fade from a to b (b = the first sample after the transition) also
  // x (b - s) / (b - a), a straight line from full to nothing; 0 from b on.
  // One product, divided once, truncated toward zero.
  void apply(std::span<std::int16_t> frames, std::uint64_t first) const;

  // The first silent sample, once the fade is known.
  std::optional<std::uint64_t> silent_from() const { return fade_to_; }
  std::optional<std::uint64_t> fade_from() const { return fade_from_; }
  std::uint32_t volume() const { return volume_; }

 private:
  std::uint32_t volume_ = 100;
  std::optional<std::uint64_t> fade_from_;
  std::optional<std::uint64_t> fade_to_;
};

}  // namespace intro::audio
