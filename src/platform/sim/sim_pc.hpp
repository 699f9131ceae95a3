// PLATFORM: a simulated PC with a deterministic display timeline.
// LIMITATIONS: models only what the intro uses; text mode keeps no screen,
//   the console is a byte log.
// DEPENDENCIES: none beyond the C++ standard library.
//
// The display runs refreshes 0, 1, 2, ... at 25,175,000 / (800 x 449) Hz. Each
// refresh is an active-display period followed by a vertical retrace, and the
// retrace status bit is 1 exactly during the retrace. Time is counted in pixel
// clocks and moves only inside the three operations that wait on the display:
//
//   wait_retrace_start  if a retrace is in progress, to its end; then to the
//                       start of the next retrace
//   wait_in_retrace     outside a retrace, to the start of this refresh's one
//   set_dac_block       sets the colours, then holds until the next active
//                       display begins, so each fade step shows one refresh
//
// At the beginning of each active display n while mode 13h is set the display
// takes a snapshot of screen memory and the DAC: that is what refresh n shows.
// Sinks receive every snapshot; without a sink none is copied, so a run with
// nobody watching costs only the engine's own work.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/vga.hpp"
#include "core/pc.hpp"

namespace intro::platform::sim {

using vga::kPaletteBytes;
using vga::kScreenBytes;
using vga::kClocksPerLine;
using vga::kClocksPerRefresh;  // 359,200
using vga::kLinesPerRefresh;
using vga::kPixelClockHz;
using vga::kRefreshHz;
// The lines of a refresh shown before its retrace begins.
inline constexpr std::uint64_t kActiveLines = 400;
inline constexpr std::uint64_t kActiveClocks = kClocksPerLine * kActiveLines;

inline constexpr std::uint16_t kDefaultKey = 0x1C0D;  // Enter

struct Snapshot {
  std::uint32_t refresh = 0;
  std::span<const std::uint8_t, kPaletteBytes> dac;     // 6-bit values, colour 0 first, R G B
  std::span<const std::uint8_t, kScreenBytes> screen;   // row 0 first
};

// Receives each snapshot at the moment the display takes it. The spans are
// valid only during the call.
class SnapshotSink {
 public:
  virtual ~SnapshotSink() = default;
  virtual void on_snapshot(const Snapshot& snapshot) = 0;
};

class SimPc final : public Pc {
 public:
  SimPc();

  // Pc
  void set_video_mode(VideoMode mode) override;
  void set_dac_block(DacBlock colours) override;
  ScreenSpan screen() override { return screen_; }
  bool in_retrace() override { return clock_ % kClocksPerRefresh >= kActiveClocks; }
  void wait_retrace_start() override;
  void wait_in_retrace() override;
  void write_dac_index(std::uint8_t index) override;
  void write_dac_data(std::span<const std::uint8_t> bytes) override;
  bool key_waiting() override;
  std::uint16_t read_key() override;
  void display_string(std::span<const std::uint8_t> text) override;
  void terminate(std::uint8_t return_code) override;

  // Scripting and observation.
  // A keystroke waiting from the beginning of refresh `refresh`'s active
  // display (0: already waiting at the start). Keys are kept in the order
  // given; a key given for an earlier refresh than the one before it waits
  // behind it.
  void press_key_at(std::uint32_t refresh, std::uint16_t key = kDefaultKey);
  // A keystroke typed now, as a live keyboard delivers it, ahead of the keys
  // given for later refreshes; dropped when the BIOS buffer already holds 15.
  void press_key_now(std::uint16_t key = kDefaultKey);
  void add_sink(SnapshotSink* sink) { sinks_.push_back(sink); }

  std::uint64_t clock() const { return clock_; }
  std::uint32_t refresh() const { return static_cast<std::uint32_t>(clock_ / kClocksPerRefresh); }
  std::optional<VideoMode> mode() const { return mode_; }
  std::span<const std::uint8_t, kPaletteBytes> dac() const { return dac_; }
  const std::string& console() const { return console_; }
  std::optional<std::uint8_t> exit_code() const { return exit_code_; }
  std::size_t keys_waiting() const { return keys_.size(); }
  // Keystrokes the program has read: the first ends the show and starts the
  // exit transition (the music's fade follows it).
  std::uint32_t keys_read() const { return keys_read_; }
  // The refresh during which the program read its first keystroke.
  std::optional<std::uint32_t> key_read_refresh() const { return key_read_refresh_; }
  // The refresh from which that keystroke was waiting: a run with the key
  // given for this refresh (press_key_at, --key-at) is the same show.
  std::optional<std::uint32_t> key_waiting_from() const { return key_waiting_from_; }
  std::uint32_t dac_block_sets() const { return dac_block_sets_; }
  std::uint32_t dac_port_writes() const { return dac_port_writes_; }

 private:
  void advance_to(std::uint64_t clock);
  void take_snapshot(std::uint32_t refresh);

  struct Key {
    std::uint32_t refresh = 0;
    std::uint16_t code = 0;
  };

  std::uint64_t clock_ = 0;
  std::optional<VideoMode> mode_;
  std::array<std::uint8_t, kScreenBytes> screen_{};
  std::array<std::uint8_t, kPaletteBytes> dac_{};
  std::uint16_t dac_write_at_ = 0;  // component position: index * 3 + component
  std::deque<Key> keys_;
  std::string console_;
  std::optional<std::uint8_t> exit_code_;
  std::vector<SnapshotSink*> sinks_;
  std::uint32_t dac_block_sets_ = 0;
  std::uint32_t dac_port_writes_ = 0;
  std::uint32_t keys_read_ = 0;
  std::optional<std::uint32_t> key_read_refresh_;
  std::optional<std::uint32_t> key_waiting_from_;
};

}  // namespace intro::platform::sim
