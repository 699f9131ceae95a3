// Colour expansion and the frames' scaling shared by the encoders.
#include "record/frame_image.hpp"

#include "platform/picture/screen_layout.hpp"

namespace intro::record {

SharpFrames::SharpFrames(FrameSize size)
    : size_(size), pixels_(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height)) {
  // Cross-multiplied so that no division rounds: 640 x 480 gives 1920 on both sides, 320 x 200
  // gives 960 against 800.
  const bool four_by_three = size.width * 3 == size.height * 4;
  const platform::picture::ScreenLayout layout = platform::picture::fit_screen(size.width, size.height, four_by_three);
  picture_.resize(size.width, size.height, layout.intermediate_width, layout.intermediate_height);
}

bool SharpFrames::update(const platform::sim::Snapshot& snapshot) {
  const platform::picture::RowRange rows = picture_.update(snapshot.screen, snapshot.dac);
  if (rows.empty()) return false;
  // The row pitch is in bytes, four a pixel; unchanged rows rely on what earlier calls left in
  // pixels_.
  picture_.write_changes(pixels_.data(), static_cast<int>(static_cast<std::size_t>(size_.width) * sizeof(std::uint32_t)));
  return true;
}

std::vector<int> nearest_spans(int source, int output) {
  std::vector<int> first(static_cast<std::size_t>(source) + 1, output);
  // Running downwards stores each source pixel's lowest output pixel last, so that one stands: 2
  // pixels shown on 3 give {0, 1, 3}.
  for (int o = output - 1; o >= 0; --o) {
    const auto shown = static_cast<std::size_t>((2LL * o + 1) * source / (2LL * output));
    first[shown] = o;
  }
  return first;
}

}  // namespace intro::record
