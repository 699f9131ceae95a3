// The simulated PC: screen memory, DAC, keyboard buffer, console and the timeline.
#include "platform/sim/sim_pc.hpp"

#include <algorithm>
#include <cstring>

namespace intro::platform::sim {
namespace {

// The VGA DAC keeps 6 bits a component; the upper two bits of a written byte
// are dropped, as the hardware drops them.
constexpr std::uint8_t kDacMask = 0x3F;
constexpr std::size_t kBiosKeyBuffer = 15;  // the BIOS buffer holds 15 keystrokes

}  // namespace

SimPc::SimPc() = default;

void SimPc::advance_to(std::uint64_t clock) {
  if (clock <= clock_) return;
  const std::uint64_t first = clock_ / kClocksPerRefresh + 1;
  const std::uint64_t last = clock / kClocksPerRefresh;
  clock_ = clock;
  for (std::uint64_t n = first; n <= last; ++n) take_snapshot(static_cast<std::uint32_t>(n));
}

void SimPc::take_snapshot(std::uint32_t refresh) {
  if (mode_ != VideoMode::graphics_320x200 || sinks_.empty()) return;
  const Snapshot snapshot{refresh, dac_, screen_};
  for (SnapshotSink* sink : sinks_) sink->on_snapshot(snapshot);
}

void SimPc::set_video_mode(VideoMode mode) {
  mode_ = mode;
  screen_.fill(0);
  if (mode == VideoMode::graphics_320x200) {
    // The BIOS loads its default 256-colour palette; the intro replaces all
    // of it before anything is shown, so black stands in for it here.
    dac_.fill(0);
  }
}

void SimPc::set_dac_block(DacBlock colours) {
  for (std::size_t i = 0; i < kPaletteBytes; ++i) dac_[i] = colours[i] & kDacMask;
  ++dac_block_sets_;
  advance_to((clock_ / kClocksPerRefresh + 1) * kClocksPerRefresh);
}

void SimPc::wait_retrace_start() {
  if (in_retrace()) advance_to((clock_ / kClocksPerRefresh + 1) * kClocksPerRefresh);
  advance_to(clock_ / kClocksPerRefresh * kClocksPerRefresh + kActiveClocks);
}

void SimPc::wait_in_retrace() {
  if (!in_retrace()) advance_to(clock_ / kClocksPerRefresh * kClocksPerRefresh + kActiveClocks);
}

void SimPc::write_dac_index(std::uint8_t index) { dac_write_at_ = static_cast<std::uint16_t>(index * 3); }

void SimPc::write_dac_data(std::span<const std::uint8_t> bytes) {
  // In runs up to the end of the DAC, where the index wraps to colour 0.
  std::size_t at = dac_write_at_;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t run = std::min(bytes.size() - done, kPaletteBytes - at);
    for (std::size_t i = 0; i < run; ++i) dac_[at + i] = bytes[done + i] & kDacMask;
    done += run;
    at = (at + run) % kPaletteBytes;
  }
  dac_write_at_ = static_cast<std::uint16_t>(at);
  dac_port_writes_ += static_cast<std::uint32_t>(bytes.size());
}

void SimPc::press_key_at(std::uint32_t refresh, std::uint16_t key) {
  if (!keys_.empty()) refresh = std::max(refresh, keys_.back().refresh);
  keys_.push_back(Key{refresh, key});
}

void SimPc::press_key_now(std::uint16_t key) {
  // A full BIOS buffer beeps and drops the keystroke.
  const auto waiting = std::count_if(keys_.begin(), keys_.end(), [&](const Key& k) { return k.refresh <= refresh(); });
  if (static_cast<std::size_t>(waiting) >= kBiosKeyBuffer) return;
  // Typed now, it waits before the keys scripted for later refreshes.
  const auto later = std::find_if(keys_.begin(), keys_.end(), [&](const Key& k) { return k.refresh > refresh(); });
  keys_.insert(later, Key{refresh(), key});
}

bool SimPc::key_waiting() { return !keys_.empty() && keys_.front().refresh <= refresh(); }

std::uint16_t SimPc::read_key() {
  // The BIOS call waits for a keystroke; on this timeline one that is due
  // later is simply taken, as if the wait had been made.
  if (keys_read_++ == 0) {
    key_read_refresh_ = refresh();
    if (!keys_.empty()) key_waiting_from_ = keys_.front().refresh;
  }
  if (keys_.empty()) return 0;
  const std::uint16_t code = keys_.front().code;
  keys_.pop_front();
  return code;
}

void SimPc::display_string(std::span<const std::uint8_t> text) {
  const auto end = std::find(text.begin(), text.end(), static_cast<std::uint8_t>('$'));
  console_.append(text.begin(), end);
}

void SimPc::terminate(std::uint8_t return_code) { exit_code_ = return_code; }

}  // namespace intro::platform::sim
