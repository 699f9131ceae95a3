// The default intro's tune: made by data/make_music.cpp, committed as
// data/music.mod, built into the programs beside the block.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/music_render.hpp"
#include "audio/music_support.hpp"
#include "data/builtin_block.hpp"
#include "kit/kit_support.hpp"
#include "kit/manifest.hpp"

namespace intro::audio {
namespace {

// Runs the generator into a scratch folder and compares its output with the committed file byte
// for byte, so a change to either one alone fails here.
TEST(BuiltinMusicTest, TheCommittedModuleIsWhatItsGeneratorMakes) {
  testing::ScratchDir dir;
  const auto r = testing::run_command(std::string("'") + INTRO_MAKE_MUSIC + "' '" + (dir / "music.mod").string() + "'");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  const std::string committed = testing::read_file(std::filesystem::path(INTRO_SOURCE_DIR) / "data/music.mod");
  EXPECT_EQ(testing::read_file(dir / "music.mod"), committed)
      << "make_music.cpp changed: cmake --build --preset default --target music makes data/music.mod again";
}

TEST(BuiltinMusicTest, IsASmallFourChannelModuleThatTheManifestNamesAsBuiltIn) {
  const Music builtin = data::builtin_music();
  EXPECT_LT(builtin.module.size(), 64U * 1024);
  const ModuleInfo info = describe_module(builtin.module);
  EXPECT_EQ(info.format, "ProTracker MOD (M.K.)");
  EXPECT_EQ(info.channels, 4U);
  EXPECT_EQ(info.title, "Neon Horizon");
  EXPECT_GT(info.seconds, 30.0);

  kit::BuildNotes notes;
  // The returned block is dropped; only the notes matter, since they carry the music the manifest
  // names.
  kit::build_block(std::filesystem::path(INTRO_SOURCE_DIR) / "data/intro.toml", {}, &notes);
  // Stops the test here if there is no music, because the lines below dereference it.
  ASSERT_TRUE(notes.music);
  EXPECT_EQ(notes.music->module, builtin.module);
  EXPECT_EQ(notes.music->volume, builtin.volume);
  EXPECT_EQ(notes.music->loop, builtin.loop);
  EXPECT_EQ(notes.music->start_order, builtin.start_order);
}

// Where the song starts again, the sound goes on: no 20 ms around the seam
// falls silent, and none is much louder or quieter than the song around it.
TEST(BuiltinMusicTest, LoopsWithoutAGapAtTheSeam) {
  const Music builtin = data::builtin_music();
  const double seconds = describe_module(builtin.module).seconds;
  // Counted in stereo frames at 48 kHz, not in single samples; rms doubles its frame index to
  // reach the interleaved left and right values.
  const auto seam = static_cast<std::size_t>(seconds * 48'000);
  // The length is given in display refreshes, about 70.086 a second. Two seconds past the seam are
  // rendered while the checks read only one, so rounding down cannot leave the last window short.
  const std::vector<std::int16_t> samples =
      testing::libopenmpt_render(builtin.module, static_cast<std::uint64_t>((seconds + 2) * 70.086));
  // Root mean square of 960 frames from the given one, both channels together, hence the division
  // by 1920.
  auto rms = [&](std::size_t from) {
    double sum = 0;
    for (std::size_t i = from * 2; i < (from + 960) * 2; ++i) sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / 1920);
  };
  // The yardstick is the mean of the window levels over one pass of the song, not the level of the
  // whole song at once.
  double song = 0;
  for (std::size_t at = 0; at + 960 < seam; at += 960) song += rms(at);
  song /= static_cast<double>(seam / 960);
  // Checks 100 windows, 50 on each side; as 50 x 960 is 48,000, one window starts exactly at the
  // seam. The subtraction is unsigned and needs a song longer than a second.
  for (std::size_t at = seam - 48'000; at < seam + 48'000; at += 960) {
    // With a mean level of 800, a window must lie above 100 and below 3,200.
    EXPECT_GT(rms(at), song / 8) << "silent around " << static_cast<double>(at) / 48'000 << " s";
    EXPECT_LT(rms(at), song * 4) << "a jump around " << static_cast<double>(at) / 48'000 << " s";
  }
}

}  // namespace
}  // namespace intro::audio
