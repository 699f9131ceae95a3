// introkit new: a starting point that builds without a warning, never written over anything.
#include <string>

#include <gtest/gtest.h>

#include "kit/kit_support.hpp"
#include "kit/manifest.hpp"

namespace intro::kit {
namespace {

using testing::ScratchDir;

TEST(NewTest, WritesAnIntroThatBuildsWithoutWarningsAndUsesBothScrollers) {
  ScratchDir dir;
  const testing::CommandResult made = testing::run_introkit("new '" + (dir / "mine").string() + "'");
  ASSERT_EQ(made.exit_code, 0) << made.output;
  const testing::CommandResult built =
      testing::run_introkit("build '" + (dir / "mine/intro.toml").string() + "' -o '" + (dir / "mine.block").string() + "'");
  EXPECT_EQ(built.exit_code, 0);
  EXPECT_EQ(built.output, "") << "no warnings";
  const auto block = build_block(dir / "mine/intro.toml");
  EXPECT_EQ(IntroData(*block).enabled(1), kFlagEnabled);
  EXPECT_EQ(IntroData(*block).enabled(2), kFlagEnabled);
}

TEST(NewTest, RefusesAFolderThatHoldsAnythingAndAPathThatIsAFile) {
  ScratchDir dir;
  testing::write_text(dir / "full/keep.txt", "mine");
  testing::write_text(dir / "file", "mine");
  for (const char* name : {"full", "file"}) {
    const testing::CommandResult r = testing::run_introkit("new '" + (dir / name).string() + "'");
    EXPECT_EQ(r.exit_code, 1) << name;
    EXPECT_NE(r.output.find("expected a new or empty folder"), std::string::npos) << r.output;
  }
  EXPECT_EQ(testing::run_command("cat '" + (dir / "full/keep.txt").string() + "'").output, "mine");
  EXPECT_FALSE(std::filesystem::exists(dir / "full/intro.toml"));
}

}  // namespace
}  // namespace intro::kit
