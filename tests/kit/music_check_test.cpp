// introkit check and [music]: a module INTRO.EXE will not play is told at the [music] line, before export --exe.
#include <string>

#include <gtest/gtest.h>

#include "kit/kit_support.hpp"

namespace intro::kit {
namespace {

using testing::ScratchDir;

// Runs introkit check on a manifest twice, first naming a module INTRO.EXE has no player for and
// then one it plays, and expects the warning and its conversion advice in the first output and
// neither in the second. Both runs must exit with 0 and call the block good, as the music is a
// warning and not an error.
TEST(MusicCheckTest, CheckWarnsAtTheMusicLineWhenIntroExeWillNotPlayTheModuleAndNotForOneItPlays) {
  ScratchDir dir;
  testing::write_bytes(dir / "tune.it", testing::small_it());
  std::filesystem::copy_file(INTRO_SOURCE_DIR "/data/music.mod", dir / "tune.mod");
  for (const std::string tune : {"tune.it", "tune.mod"}) {
    SCOPED_TRACE(tune);
    testing::write_text(dir / "intro.toml", "[message]\ntext = \"hi\"\n\n[music]\nfile = \"" + tune + "\"\n");
    const std::string manifest = (dir / "intro.toml").string();
    const testing::CommandResult r = testing::run_introkit("check '" + manifest + "'");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    const std::string warning =
        "introkit: " + manifest + ":4:1: warning: INTRO.EXE (export --exe) will not play this music: " +
        (dir / tune).string() + " (";
    // Both sides are bools, so one check demands the warning for tune.it and forbids it for
    // tune.mod.
    EXPECT_EQ(r.output.find(warning) != std::string::npos, tune == "tune.it") << r.output;
    // With the way to convert it named.
    EXPECT_EQ(r.output.find("(a tracker converts a module: Schism Tracker, Debian's schism, or MilkyTracker, "
                            "milkytracker, opens it and saves it in another format)\n") != std::string::npos,
              tune == "tune.it")
        << r.output;
    EXPECT_NE(r.output.find(manifest + ": builds; the block keeps every limit\n"), std::string::npos) << r.output;
  }
}

}  // namespace
}  // namespace intro::kit
