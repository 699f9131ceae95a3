// When each recorded refresh is shown, in the whole units that files store.
//
// A recording starts at its first snapshot. Snapshot k (counted from 0) is
// shown from k / 70.086 s to (k + 1) / 70.086 s; the refresh rate is kept as
// the fraction 25,175,000 / 359,200 so that long recordings do not drift.
// Formats that store whole milliseconds or centiseconds get the cumulative
// time rounded, never each frame's duration, so that motion keeps its speed
// and the total stays right: refreshes last 14, 14, 15, 14, ... ms.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace intro::record {

// Start of snapshot `refreshes` after the first, in 1/`units_per_second`
// seconds, rounded to the nearest unit (halves up).
std::uint64_t refresh_start(std::uint64_t refreshes, std::uint64_t units_per_second);

// The snapshot shown at `time` (in 1/`units_per_second` seconds after the
// first snapshot): the last one that began at or before it.
std::uint64_t refresh_shown_at(std::uint64_t time, std::uint64_t units_per_second);

// GIF timing. Browsers show any delay below 2 centiseconds as 10, so a GIF
// cannot run at 70 frames a second: it either samples the display every
// `100 / rate` centiseconds (rate 50, the default, or 25, 20, 10, ...) or
// shows every second refresh (rate 35).
inline constexpr std::uint32_t kDefaultGifRate = 50;
inline constexpr std::uint32_t kGifMinimumDelay = 2;  // centiseconds

// Empty if `rate` is one of the rates above, else what is expected.
std::string check_gif_rate(std::uint32_t rate);

struct GifFrame {
  std::uint32_t snapshot = 0;  // counted from the first snapshot
  std::uint32_t start_cs = 0;
  std::uint32_t delay_cs = 0;
};

// The frames of a GIF of `snapshots` refreshes at `rate`: each the snapshot
// the display shows at its rounded start, every delay at least 2 cs, and the
// delays adding up to the recording's rounded length (at least one frame of
// 2 cs). Identical neighbours are merged later, by the writer.
std::vector<GifFrame> gif_schedule(std::uint32_t snapshots, std::uint32_t rate);

}  // namespace intro::record
