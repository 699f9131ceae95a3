// The music's timeline: the run's gain, the fade after the key.
#include "audio/music_timeline.hpp"

namespace intro::audio {
// Both ends come from refresh_first_sample, and fade_to_ is exclusive: refreshes 1 and 2 fade over
// samples 0 to 1,368, with fade_to_ at 1,369.
void MusicEnvelope::exit_starts(std::uint64_t first, std::uint32_t refreshes) {
  if (fade_from_) return;
  fade_from_ = refresh_first_sample(first);
  fade_to_ = refresh_first_sample(first + refreshes);
}

void MusicEnvelope::apply(std::span<std::int16_t> frames, std::uint64_t first) const {
  const std::size_t count = frames.size() / kChannels;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t s = first + i;
    std::int64_t numerator = volume_;
    std::int64_t denominator = 100;
    if (fade_from_ && s >= *fade_from_) {
      // Tested before the unsigned subtraction below, which would wrap past the end; a fade of
      // zero refreshes also stops here, before its zero length could become the divisor.
      if (s >= *fade_to_) {
        frames[i * kChannels] = 0;
        frames[i * kChannels + 1] = 0;
        continue;
      }
      numerator *= static_cast<std::int64_t>(*fade_to_ - s);
      denominator *= static_cast<std::int64_t>(*fade_to_ - *fade_from_);
    }
    // Equal at full gain only: volume 100 outside the fade, or on its first sample.
    if (numerator == denominator) continue;
    for (std::size_t c = 0; c < kChannels; ++c) {
      std::int16_t& v = frames[i * kChannels + c];
      // The product is 64-bit, and the gain never exceeds one, so the result fits. At volume 50,
      // 342 samples into a 1,369-sample fade, 1000 becomes 1000 x 51,350 / 136,900 = 375.
      v = static_cast<std::int16_t>(v * numerator / denominator);
    }
  }
}

}  // namespace intro::audio
