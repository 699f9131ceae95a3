// Rounded frame times for WebP and GIF, from the exact refresh fraction.
#include "record/timing.hpp"

#include <algorithm>

#include "platform/sim/sim_pc.hpp"

namespace intro::record {
namespace {

using vga::kClocksPerRefresh;
using vga::kPixelClockHz;

constexpr std::uint32_t kEverySecondRefresh = 35;

}  // namespace

std::uint64_t refresh_start(std::uint64_t refreshes, std::uint64_t units_per_second) {
  // refreshes * 359,200 / 25,175,000 seconds; a recording of a day still fits in 64 bits.
  return (2 * refreshes * kClocksPerRefresh * units_per_second + kPixelClockHz) / (2 * kPixelClockHz);
}

std::uint64_t refresh_shown_at(std::uint64_t time, std::uint64_t units_per_second) {
  return time * kPixelClockHz / (units_per_second * kClocksPerRefresh);
}

std::string check_gif_rate(std::uint32_t rate) {
  if (rate == kEverySecondRefresh) return {};
  if (rate >= 1 && rate <= 100 / kGifMinimumDelay && 100 % rate == 0) return {};
  return "expected 50 (a frame every 2 centiseconds), 25, 20, 10, 5, 4, 2 or 1 (a frame every 100/N cs), "
         "or 35 (every second refresh)";
}

std::vector<GifFrame> gif_schedule(std::uint32_t snapshots, std::uint32_t rate) {
  const std::uint64_t total_cs = refresh_start(snapshots, 100);
  std::vector<GifFrame> frames;
  for (std::uint64_t j = 0;; ++j) {
    GifFrame f;
    if (rate == kEverySecondRefresh) {
      const std::uint64_t k = 2 * j;
      if (k >= snapshots) break;
      f.snapshot = static_cast<std::uint32_t>(k);
      f.start_cs = static_cast<std::uint32_t>(refresh_start(k, 100));
    } else {
      f.start_cs = static_cast<std::uint32_t>(j * (100 / rate));
      f.snapshot = static_cast<std::uint32_t>(refresh_shown_at(f.start_cs, 100));
    }
    // The last frame must still last 2 cs; a shorter tail goes to the one before.
    if (f.start_cs + kGifMinimumDelay > total_cs) break;
    frames.push_back(f);
  }
  if (frames.empty()) frames.push_back(GifFrame{0, 0, 0});
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const std::uint64_t end = i + 1 < frames.size() ? frames[i + 1].start_cs : total_cs;
    frames[i].delay_cs = static_cast<std::uint32_t>(std::max<std::uint64_t>(end - frames[i].start_cs, kGifMinimumDelay));
  }
  return frames;
}

}  // namespace intro::record
