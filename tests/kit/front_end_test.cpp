// What the kit tells introkit's commands and the studio: the same words, but for the way out,
// which is an option for the one and the page's own button or box for the other.
#include <string>

#include <gtest/gtest.h>

#include "data/builtin_block.hpp"
#include "kit/export_exe.hpp"
#include "kit/front_end.hpp"
#include "kit/kit_support.hpp"
#include "kit/manifest.hpp"
#include "kit/source_error.hpp"

namespace intro::kit {
namespace {

using testing::ScratchDir;

// Builds a small manifest in a scratch folder once for each of two front ends and compares the
// messages, so the wording both share is written once and what differs comes from a table. A loop
// hands each row's front end to build_block, and in the music test to make_exe too, then checks
// the row's strings at the start or end of what came back. The build has to come first there,
// since make_exe takes its music from the notes build_block fills.
struct Told {
  FrontEnd front;
  const char* maker;        // what makes INTRO.EXE
  const char* without;      // how it is made without the music
  const char* outside;      // what to do with a file outside the folder
};
constexpr Told kTold[] = {
    {FrontEnd::command_line, "INTRO.EXE (export --exe) will not play this music: ", ", or export with --no-music",
     "; expected a path inside it (--allow-outside reads it anyway)"},
    {FrontEnd::studio, "INTRO.EXE (the .EXE button) will not play this music: ", ", or tick \"no music in the .EXE\"",
     "; expected a path inside it (add the file to the project and name it by its place there)"},
};

TEST(FrontEndTest, AModuleIntroExeWillNotPlayIsWarnedAtMusicAndRefusedWithTheFrontEndsWayToLeaveItOut) {
  ScratchDir dir;
  testing::write_bytes(dir / "tune.it", testing::small_it());
  testing::write_text(dir / "intro.toml", "[message]\ntext = \"hi\"\n\n[music]\nfile = \"tune.it\"\n");
  const std::string place = (dir / "intro.toml").string() + ":4:1: warning: ";
  const std::string tune = (dir / "tune.it").string() + " (";
  for (const Told& t : kTold) {
    SCOPED_TRACE(t.maker);
    BuildNotes notes;
    const auto block =
        build_block(dir / "intro.toml", {.music_refusal = &dos_music_refusal, .front_end = t.front}, &notes);
    ASSERT_EQ(notes.warnings.size(), 1u);
    const std::string& warning = notes.warnings[0];
    EXPECT_EQ(warning.rfind(place + t.maker + tune, 0), 0u) << warning;
    const std::string tail = std::string(t.without) +
                             " (a tracker converts a module: Schism Tracker, Debian's schism, or MilkyTracker, "
                             "milkytracker, opens it and saves it in another format)";
    EXPECT_TRUE(warning.ends_with(tail)) << warning;
    // find gives the first occurrence and the tail begins with these same words, so equal
    // positions mean they stand nowhere earlier in the warning.
    EXPECT_EQ(warning.find(t.without), warning.size() - tail.size()) << "the way out once: " << warning;

    if (dos_exe_template().empty()) continue;  // the rest needs INTRO.EXE
    const MadeExe made = make_exe(dos_exe_template(), *block, &*notes.music, t.front);
    EXPECT_TRUE(made.bytes.empty());
    // This error starts straight with the module's path, without the place and the maker's name
    // that the warning puts before it.
    EXPECT_EQ(made.error.rfind(tune, 0), 0u) << made.error;
    EXPECT_TRUE(made.error.ends_with(std::string(": convert it to one") + t.without)) << made.error;
  }
  if (dos_exe_template().empty()) GTEST_SKIP() << "built without the DOS build: INTRO.EXE's refusal not tried";
}

TEST(FrontEndTest, ASourceOutsideTheFolderIsRefusedWithTheFrontEndsWayIn) {
  ScratchDir dir;
  testing::write_text(dir / "intro.toml", "[scroller2]\ntext = \"../x.txt\"\n");
  for (const Told& t : kTold) {
    SCOPED_TRACE(t.outside);
    try {
      build_block(dir / "intro.toml", {.front_end = t.front});
      ADD_FAILURE() << "built";
    } catch (const SourceError& e) {
      // Column 8 is the opening quote of the value: the key, the equals sign and their spaces take
      // the first seven.
      EXPECT_EQ(std::string(e.what()), (dir / "intro.toml").string() + ":2:8: text = \"../x.txt\" lies outside the manifest's "
                                           "folder " + dir.path().string() + t.outside);
    }
  }
}

}  // namespace
}  // namespace intro::kit
