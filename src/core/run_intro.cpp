// run_intro and reveal_exit_message: the start-up, frame loop and shutdown.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/clipped_copy.hpp"
#include "core/intro.hpp"
#include "frame/frame.hpp"
#include "scroller/step_scroller.hpp"
#include "transitions/transitions.hpp"

namespace intro {
namespace {

void start_up(Intro& intro) {
  IntroData d = intro.data;
  Pc& pc = intro.pc;
  pc.set_video_mode(VideoMode::graphics_320x200);
  pc.set_dac_block(DacBlock(d.picture_palette().data(), kPaletteBytes));
  std::memcpy(intro.back_buffer.pixels.data(), d.picture().data(), kScreenBytes);
  if (d.entry_mode() == kModeFade) {
    fade_in(intro);
  } else {
    wipe_in(intro);
  }
  // After the entry transition, so the cycled colours start from the picture
  // palette's own values whatever the fade reached; made whether or not
  // cycling is enabled. The source may run on past the palette into the
  // picture, as it does on DOS; it never runs past the block.
  move_clipped(d.bytes(), layout::work_palette.offset, d.bytes(),
               layout::picture_palette.offset + static_cast<std::uint16_t>(d.cycle_source_offset()), d.cycle_length());
  d.top(2) = d.top_min(2);
  d.top(1) = d.top_min(1);
}

void frame_loop(Intro& intro) {
  IntroData d = intro.data;
  ScrollerState first(d, 1);
  ScrollerState second(d, 2);
  do {
    if (d.enabled(2) == kFlagEnabled) step_scroller(second);
    if (d.enabled(1) == kFlagEnabled) step_scroller(first);
    move_scrollers(intro);
    compose_frame(intro);
    if (d.cycle_enabled() == kFlagEnabled) cycle_palette(intro);
  } while (!intro.pc.key_waiting());
}

void shut_down(Intro& intro) {
  IntroData d = intro.data;
  Pc& pc = intro.pc;
  static_cast<void>(pc.read_key());  // any key ends the intro; its value is not used
  if (d.exit_mode() == kModeFade) {
    fade_out(intro);
  } else {
    wipe_out(intro);
  }
  reveal_exit_message(intro);
  pc.set_video_mode(VideoMode::text_80x25);
  // DOS prints up to the first "$"; the block's end bounds the search.
  pc.display_string(d.bytes().subspan(layout::exit_message.offset));
  pc.terminate(0);
}

}  // namespace

void reveal_exit_message(Intro& intro) {
  for (std::uint8_t& b : intro.data.exit_message()) b = static_cast<std::uint8_t>(b - kExitMessageKey);
}

void run_intro(Intro& intro) {
  start_up(intro);
  frame_loop(intro);
  shut_down(intro);
}

}  // namespace intro
