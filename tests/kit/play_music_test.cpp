// introkit play-music: the tune alone through the sound device (SDL's disk driver here), faded out by a key.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/kit_support.hpp"

namespace intro::kit {
namespace {

using testing::Running;
using testing::ScratchDir;

TEST(PlayMusicTest, PlaysTheTuneUntilAKeyThenFadesItToSilence) {
  ScratchDir dir;
  const std::string raw = (dir / "sound.raw").string();
  // The disk driver writes the samples it would play to the file SDL_DISKAUDIOFILE names, so the
  // test can measure them without a sound card.
  Running play({INTRO_KIT, "play-music", INTRO_SOURCE_DIR "/data/music.mod"},
               {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", raw}});
  ASSERT_TRUE(play.wait_for("music: " INTRO_SOURCE_DIR "/data/music.mod: \"Neon Horizon\", ProTracker MOD (M.K.)"))
      << play.output();
  // Waiting for this line before typing makes the key land during playback, which is what starts
  // the fade.
  ASSERT_TRUE(play.wait_for("introkit play-music: playing; any key fades it out (over the exit's 64 refreshes), "
                            "Ctrl+C stops it\n"))
      << play.output();
  play.type("x");
  const std::optional<int> status = play.wait_end();
  ASSERT_TRUE(status) << play.output();
  // This is the raw wait status: WEXITSTATUS has a meaning only once WIFEXITED holds.
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << play.output();
  const std::vector<std::uint8_t> bytes = testing::read_bytes(raw);
  // 48 kHz stereo, 16 bits: at least the fade's 64 refreshes (43,832 frames) were played.
  ASSERT_GE(bytes.size(), 43'832u * 4) << play.output();
  // Joins sample i low byte first; the cast restores the sign, so bytes FF FF give 65535, then -1.
  auto sample = [&](std::size_t i) { return static_cast<std::int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8); };
  int loudest = 0;
  for (std::size_t i = 0; i < bytes.size() / 2; ++i) loudest = std::max(loudest, std::abs(int{sample(i)}));
  EXPECT_GT(loudest, 1000) << "the tune was heard";
  // Faded out: its last buffer is the fade's tail, under 1 % of the full level, or silence.
  int last = 0;
  // The last 1024 samples are 512 stereo frames. The ASSERT on the size keeps this start index
  // from wrapping on a short file.
  for (std::size_t i = bytes.size() / 2 - 1024; i < bytes.size() / 2; ++i) last = std::max(last, std::abs(int{sample(i)}));
  EXPECT_LT(last, loudest / 100) << "at its end";
}

TEST(PlayMusicTest, AManifestWithoutMusicAndAFileThatIsNoModuleAreRefused) {
  ScratchDir dir;
  testing::write_text(dir / "intro.toml", "[message]\ntext = \"quiet\"\n");
  testing::write_text(dir / "notes.txt", "not a module");
  struct Case {
    std::string source;
    int exit_code;
    std::string says;
  };
  // The second message stops after the path's colon, leaving the reason's wording open.
  const Case cases[] = {
      {(dir / "intro.toml").string(), 1,
       "introkit play-music: " + (dir / "intro.toml").string() +
           " has no [music]; name a module there (file = \"tune.mod\"), or give the module itself\n"},
      {(dir / "notes.txt").string(), 2, "introkit play-music: " + (dir / "notes.txt").string() + ": "},
  };
  for (const Case& c : cases) {
    const testing::CommandResult r = testing::run_introkit("play-music '" + c.source + "' </dev/null");
    EXPECT_EQ(r.exit_code, c.exit_code) << r.output;
    // Searching backwards from position 0 can match only there, so nothing may be printed before
    // the message.
    EXPECT_EQ(r.output.rfind(c.says, 0), 0u) << r.output;
  }
}

}  // namespace
}  // namespace intro::kit
