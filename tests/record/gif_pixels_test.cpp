// Every frame of a GIF of the built-in intro, decoded by ffmpeg, is the
// snapshot it stands for: through the fade (frames with tables of their own),
// the palette cycling (the global table, indices mapped to it) and the scrollers
// (small tables of just the colours a frame writes).
#include "record/record_support.hpp"

namespace intro::record::testing {
namespace {

TEST_F(RecordTest, EveryGifFrameShowsItsSnapshotWhicheverTableItIsWrittenWith) {
  if (!have_program("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
  constexpr std::uint32_t kKeyAt = 400;  // the fade-in, 330 refreshes of the loop, the fade-out
  const std::string out = path("intro.gif");
  const RunResult r = record("-o " + out + " --key-at " + std::to_string(kKeyAt) + " --square-pixels");
  ASSERT_EQ(r.code, 0) << r.output;
  const Trace trace(kKeyAt);
  // ffmpeg gives each frame at its start, 2 cs apart: the snapshot shown then.
  RawFrames frames("ffmpeg -v error -i '" + out + "' -vf fps=50 -f rawvideo -pix_fmt rgb24 -", kFrameBytes);
  std::vector<std::uint8_t> frame;
  std::size_t i = 0;
  for (; frames.next(frame); ++i) {
    const auto k = static_cast<std::size_t>(static_cast<double>(i) * 2 * kHz / 100.0);
    ASSERT_LT(k, trace.size());
    ASSERT_TRUE(frame == trace.rgb[k]) << "frame at " << 2 * i << " cs (refresh " << k << ")";
  }
  EXPECT_GE(i, static_cast<std::size_t>(trace.seconds() * 50) - 1);
}

}  // namespace
}  // namespace intro::record::testing
