// LiveMusic: the timeline's samples for a device, kept on the pacer's schedule.
#include "audio/live_music.hpp"

#include <algorithm>
#include <cstdlib>

namespace intro::audio {
namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
// A drift is taken back over about 8 device buffers, at most 1/16 a buffer each.
constexpr double kTakeBack = 8;
constexpr std::size_t kMostPerBuffer = 16;
// How much each measure of the drift counts: the device's calls jitter.
constexpr double kSmoothing = 8;

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

namespace drift_policy {

Step next(std::int64_t drift, double smoothed) {
  if (drift > kJump || drift < -kJump) return {true, 0};
  return {false, smoothed + (static_cast<double>(drift) - smoothed) / kSmoothing};
}

std::size_t frames_to_take(double smoothed, std::size_t frames, bool jumped) {
  if (jumped || (smoothed <= kInStep && smoothed >= -kInStep) || frames < 2 * kMostPerBuffer) return frames;
  const double most = static_cast<double>(frames / kMostPerBuffer);
  const double change = std::clamp(smoothed / kTakeBack, -most, most);
  return static_cast<std::size_t>(static_cast<double>(frames) - change);
}

void stretch(std::span<const std::int16_t> in, std::span<std::int16_t> out) {
  const std::size_t taken = in.size() / kChannels;
  const std::size_t frames = out.size() / kChannels;
  for (std::size_t j = 0; j < frames; ++j) {
    const double x = frames == 1 ? 0 : static_cast<double>(j) * static_cast<double>(taken - 1) / static_cast<double>(frames - 1);
    const auto i = static_cast<std::size_t>(x);
    const std::size_t k = std::min(i + 1, taken - 1);
    const double f = x - static_cast<double>(i);
    for (std::size_t c = 0; c < kChannels; ++c) {
      const double a = in[i * kChannels + c];
      const double b = in[k * kChannels + c];
      out[j * kChannels + c] = static_cast<std::int16_t>(a + (b - a) * f);
    }
  }
}

}  // namespace drift_policy

LiveMusic::LiveMusic(const Music& music, std::uint64_t first_refresh) : render_(music), envelope_(music.volume) {
  const std::uint64_t first = std::max<std::uint64_t>(first_refresh, 1);
  render_.skip_to(first);
  position_ = refresh_first_sample(first);
  handed_ = position_;
  decoded_from_ = position_;
}

void LiveMusic::schedule(std::uint64_t refresh, Nanos due) {
  const std::lock_guard lock(mutex_);
  anchor_refresh_ = refresh;
  anchor_due_ = due;
}

void LiveMusic::exit_starts(std::uint64_t first, std::uint32_t refreshes) {
  const std::lock_guard lock(mutex_);
  envelope_.exit_starts(first, refreshes);
}

void LiveMusic::stop() {
  const std::lock_guard lock(mutex_);
  stopped_ = true;
}

std::optional<std::uint64_t> LiveMusic::silent_from() const {
  const std::lock_guard lock(mutex_);
  return envelope_.silent_from();
}

LiveMusic::Drift LiveMusic::drift() const {
  const std::lock_guard lock(mutex_);
  return drift_;
}

void LiveMusic::skip(std::uint64_t count) {
  position_ += count;
  if (position_ > decoded_from_ + decoded_.size() / kChannels) {
    // Past what is decoded: decode up to there, unheard.
    decoded_.clear();
    render_.skip_to(sample_refresh(position_));
    decoded_from_ = refresh_first_sample(render_.refresh());
  }
}

void LiveMusic::take(std::int16_t* out, std::size_t count, const MusicEnvelope& envelope) {
  const MusicEnvelope whole(100);
  while (decoded_from_ + decoded_.size() / kChannels < position_ + count) {
    const std::span<const std::int16_t> more = render_.render(whole);
    decoded_.insert(decoded_.end(), more.begin(), more.end());
  }
  const std::size_t at = (position_ - decoded_from_) * kChannels;
  std::copy_n(decoded_.begin() + static_cast<std::ptrdiff_t>(at), count * kChannels, out);
  envelope.apply(std::span<std::int16_t>(out, count * kChannels), position_);
  position_ += count;
  // Keep what is decoded short: drop what has been played.
  const std::size_t played = (position_ - decoded_from_) * kChannels;
  if (played > decoded_.size() / 2) {
    decoded_.erase(decoded_.begin(), decoded_.begin() + static_cast<std::ptrdiff_t>(played));
    decoded_from_ = position_;
  }
}

void LiveMusic::fill(std::span<std::int16_t> out, Nanos heard_at) {
  std::fill(out.begin(), out.end(), std::int16_t{0});
  std::optional<std::uint64_t> anchor;
  Nanos anchor_due = 0;
  MusicEnvelope envelope(100);
  {
    const std::lock_guard lock(mutex_);
    if (stopped_ || !anchor_refresh_) return;
    anchor = anchor_refresh_;
    anchor_due = anchor_due_;
    envelope = envelope_;
  }
  std::int16_t* to = out.data();
  std::size_t frames = out.size() / kChannels;
  // The sample the schedule has heard at `heard_at`.
  const std::int64_t due = static_cast<std::int64_t>(refresh_first_sample(*anchor)) +
                           floor_div((heard_at - anchor_due) * std::int64_t{kSampleRate}, kNanosPerSecond);
  const auto position = static_cast<std::int64_t>(position_);
  std::int64_t drift = position - due;
  // Ahead of the schedule: silence until it catches up; behind: the music
  // it has missed is dropped.
  const auto meet_the_schedule = [&] {
    if (drift > 0) {
      const std::size_t wait = std::min<std::size_t>(frames, static_cast<std::size_t>(drift));
      to += wait * kChannels;
      frames -= wait;
    } else {
      skip(static_cast<std::uint64_t>(-drift));
    }
  };
  if (!playing_) {
    // The first buffer: silence until the music's first sample is due, or
    // from where the schedule already is.
    playing_ = true;
    meet_the_schedule();
    drift = 0;
  }
  const drift_policy::Step step = drift_policy::next(drift, smoothed_);
  smoothed_ = step.smoothed;
  if (step.jump) meet_the_schedule();
  if (frames > 0) {
    const std::size_t taken = drift_policy::frames_to_take(smoothed_, frames, step.jump);
    if (taken == frames) {
      take(to, frames, envelope);
    } else {
      scratch_.resize(taken * kChannels);
      take(scratch_.data(), taken, envelope);
      drift_policy::stretch(scratch_, std::span<std::int16_t>(to, frames * kChannels));
    }
  }
  handed_.store(position_, std::memory_order_relaxed);
  const std::lock_guard lock(mutex_);
  drift_.last = drift;
  drift_.most = std::max(drift_.most, std::abs(drift));
  drift_.jumps += step.jump ? 1 : 0;
}

}  // namespace intro::audio
