// Default field values of the block as built.
#include "kit/defaults.hpp"

#include <algorithm>
#include <cstring>

#include "core/intro.hpp"
#include "scroller/step_scroller.hpp"

namespace intro::kit {

// Fills a block with its built values and turns the closing message into its stored form and back.
// Zeroing the whole block comes first, so the assignments after it must not be moved above it. The
// two message functions share one key, added on storing and subtracted on reading.
void apply_built_defaults(IntroData d) {
  std::fill(d.bytes().begin(), d.bytes().end(), std::uint8_t{0});
  // An empty message is still stored as scrambled spaces, not as the zeros just written.
  set_exit_message(d, "");
  d.message_terminator() = '$';
  for (const Scroller n : kScrollers) {
    d.text_index(n) = 0xFFFF;
    d.pixel_count(n) = 8;
    std::fill(d.text(n).begin(), d.text(n).end(), CODE_END);
    d.direction(n) = 'D';
  }
  d.top(1) = 0xBE00;
  d.top(2) = 0x8980;
  for (std::uint8_t r = 0; r < 16; ++r) {
    d.row_colours(1)[r] = static_cast<std::uint8_t>(0x0A + r);
    d.row_colours(2)[r] = static_cast<std::uint8_t>(0x1E + r);
  }
  // These two bytes carry on the ramps above, which end at 0x19 and 0x2D.
  d.byte(layout::reserved_after_colours[0]) = 0x1A;
  d.byte(layout::reserved_after_colours[1]) = 0x2E;
  const std::uint8_t speeds[4] = {0, 2, 4, 8};
  const std::uint8_t words[4] = {164, 163, 162, 160};
  std::memcpy(d.speed_table().data(), speeds, 4);
  std::memcpy(d.words_table().data(), words, 4);
  d.fade_out_steps() = 64;
  d.fade_in_steps() = 64;
  // Left, width and right add up to 320 for both scrollers: 10 + 298 + 12 and 70 + 184 + 66.
  d.window_left(2) = 10;
  d.window_right(2) = 12;
  d.window_width(2) = 298;
  d.window_left(1) = 70;
  d.window_right(1) = 66;
  d.window_width(1) = 184;
  d.top_min(2) = 33'280;
  d.top_max(2) = 56'000;
  d.top_min(1) = 2'560;
  d.top_max(1) = 20'800;
  d.vertical_step(2) = 320;
  d.vertical_step(1) = 640;
  d.cycle_first_index() = 32;
  d.cycle_source_offset() = 96;
  d.cycle_length() = 192;
  d.cycle_enabled() = 'Y';
  d.enabled(1) = 'N';
  d.enabled(2) = 'Y';
  d.font_offset(2) = 0x1000;
  d.font_offset(1) = 0x2000;
  d.entry_mode() = 1;
  d.exit_mode() = 1;
  // Speed and words per row below repeat the table entries at these indexes: index 1 gives 2 and
  // 163, index 2 gives 4 and 162.
  d.speed_index(1) = 1;
  d.speed_index(2) = 2;
  d.speed(2) = 4;
  d.words_per_row(2) = 162;
  d.words_per_row(1) = 163;
  d.speed(1) = 2;
}

bool set_exit_message(IntroData d, std::string_view plain) {
  // Refused before anything is written, so the old message stays whole.
  if (plain.size() > kExitMessageBytes) return false;
  const std::span<std::uint8_t> message = d.exit_message();
  for (std::size_t i = 0; i < kExitMessageBytes; ++i) {
    const auto c = i < plain.size() ? static_cast<std::uint8_t>(plain[i]) : std::uint8_t{' '};
    message[i] = static_cast<std::uint8_t>(c + kExitMessageKey);
  }
  return true;
}

std::string plain_exit_message(ConstIntroData d) {
  std::string out;
  const ConstBlockSpan bytes = d.bytes();
  for (std::size_t i = layout::exit_message.offset; i < bytes.size(); ++i) {
    std::uint8_t c = bytes[i];
    // Only the message bytes are scrambled; the terminator and what follows are read as they
    // stand.
    if (i < layout::exit_message.offset + kExitMessageBytes) c = static_cast<std::uint8_t>(c - kExitMessageKey);
    if (c == '$') break;
    out += static_cast<char>(c);
  }
  return out;
}

}  // namespace intro::kit
