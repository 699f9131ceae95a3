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
  // Positions in 32.32 fixed point, each from j alone so that the last
  // frame lands exactly on the last (j x span stays far inside 64 bits for
  // any buffer a device asks for).
  const std::uint64_t span = (std::uint64_t{taken} - 1) << 32;
  for (std::size_t j = 0; j < frames; ++j) {
    const std::uint64_t x = frames < 2 ? 0 : j * span / (frames - 1);
    const std::size_t i = std::min<std::size_t>(x >> 32, taken - 1);
    const std::size_t k = std::min(i + 1, taken - 1);
    const std::int64_t f = static_cast<std::int64_t>(x & 0xFFFF'FFFF);
    for (std::size_t c = 0; c < kChannels; ++c) {
      const std::int64_t a = in[i * kChannels + c];
      const std::int64_t b = in[k * kChannels + c];
      // Truncated toward zero, as a + (b - a) x f would be.
      const std::int64_t scaled = a * (std::int64_t{1} << 32) + (b - a) * f;
      out[j * kChannels + c] = static_cast<std::int16_t>(scaled / (std::int64_t{1} << 32));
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
  const std::uint64_t sequence = anchor_sequence_.load(std::memory_order_relaxed);
  anchor_sequence_.store(sequence + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  anchor_refresh_.store(refresh, std::memory_order_relaxed);
  anchor_due_.store(due, std::memory_order_relaxed);
  anchor_sequence_.store(sequence + 2, std::memory_order_release);
}

LiveMusic::Anchor LiveMusic::anchor() const {
  for (;;) {
    const std::uint64_t before = anchor_sequence_.load(std::memory_order_acquire);
    const Anchor a{anchor_refresh_.load(std::memory_order_relaxed), anchor_due_.load(std::memory_order_relaxed)};
    std::atomic_thread_fence(std::memory_order_acquire);
    if ((before & 1) == 0 && anchor_sequence_.load(std::memory_order_relaxed) == before) return a;
  }
}

void LiveMusic::exit_starts(std::uint64_t first, std::uint32_t refreshes) {
  if (exit_first_.load(std::memory_order_relaxed) != 0) return;  // a show has one exit
  exit_refreshes_.store(refreshes, std::memory_order_relaxed);
  exit_first_.store(std::max<std::uint64_t>(first, 1), std::memory_order_release);
}

void LiveMusic::stop() { stopped_.store(true, std::memory_order_relaxed); }

std::optional<std::uint64_t> LiveMusic::silent_from() const {
  const std::uint64_t first = exit_first_.load(std::memory_order_acquire);
  if (first == 0) return std::nullopt;
  return refresh_first_sample(first + exit_refreshes_.load(std::memory_order_relaxed));
}

LiveMusic::Drift LiveMusic::drift() const {
  return {drift_last_.load(std::memory_order_relaxed), drift_most_.load(std::memory_order_relaxed),
          jumps_.load(std::memory_order_relaxed)};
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
  if (stopped_.load(std::memory_order_relaxed)) return;
  const Anchor anchor = this->anchor();
  if (anchor.refresh == 0) return;
  if (!envelope_.fade_from()) {
    if (const std::uint64_t first = exit_first_.load(std::memory_order_acquire); first != 0) {
      envelope_.exit_starts(first, exit_refreshes_.load(std::memory_order_relaxed));
    }
  }
  const MusicEnvelope& envelope = envelope_;
  std::int16_t* to = out.data();
  std::size_t frames = out.size() / kChannels;
  // The sample the schedule has heard at `heard_at`.
  const std::int64_t due = static_cast<std::int64_t>(refresh_first_sample(anchor.refresh)) +
                           floor_div((heard_at - anchor.due) * std::int64_t{kSampleRate}, kNanosPerSecond);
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
  drift_last_.store(drift, std::memory_order_relaxed);
  drift_most_.store(std::max(drift_most_.load(std::memory_order_relaxed), std::abs(drift)), std::memory_order_relaxed);
  if (step.jump) jumps_.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace intro::audio
