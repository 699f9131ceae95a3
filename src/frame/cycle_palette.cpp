// cycle_palette: the rotation of the cycled colours, written on the retrace.
#include <cstddef>
#include <cstdint>

#include "core/clipped_copy.hpp"
#include "frame/frame.hpp"

namespace intro {
namespace {

// work_palette + 0xFFFF stays inside the block, so any cycle_length does.
static_assert(layout::work_palette.offset + 0xFFFFu < kBlockBytes);

}  // namespace

void cycle_palette(Intro& intro) {
  IntroData d = intro.data;
  const std::size_t buffer = layout::work_palette.offset;
  const std::size_t scratch = layout::rotate_scratch.offset;
  const std::size_t length = d.cycle_length();
  // Every byte three lower, into rotate_scratch and on; then the former first
  // colour, now in rotate_scratch, to the end. Both copies go byte by byte in
  // ascending order, as a `rep movsb` does on DOS.
  move_clipped(d.bytes(), scratch, d.bytes(), buffer, length);
  std::uint8_t* bytes = d.bytes().data();
  for (std::size_t i = 0; i < 3; ++i) bytes[buffer + length - 3 + i] = bytes[scratch + i];
  intro.pc.wait_in_retrace();
  intro.pc.write_dac_index(d.cycle_first_index());
  intro.pc.write_dac_data(d.bytes().subspan(buffer, length));
}

}  // namespace intro
