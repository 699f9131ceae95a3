// introkit new: a starting point that builds without a warning, never written over anything.
#include <string>

#include <gtest/gtest.h>

#include "kit/builtin_fonts.hpp"
#include "kit/fonts.hpp"
#include "kit/images.hpp"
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

TEST(NewTest, OwnPictureAndFontAreCopiedInNamedInTheManifestAndBuildWithoutWarnings) {
  ScratchDir dir;
  IndexedImage photo{64, 48, std::vector<std::uint8_t>(64 * 48), {}, 3};
  for (std::size_t i = 0; i < photo.pixels.size(); ++i) photo.pixels[i] = static_cast<std::uint8_t>(i / 7 % 3);
  photo.palette = {255, 0, 0, 0, 255, 0, 0, 0, 255};
  // A name the manifest cannot hold as it is, and one it can.
  testing::write_bytes(dir / "the \"mine\".png", encode_png(photo));
  const Font font = apply_style(builtin_font(0), "italic");
  testing::write_text(dir / "my font.txt", font_to_text(font));
  const testing::CommandResult made = testing::run_introkit(
      "new '" + (dir / "mine").string() + "' --picture '" + (dir / "the \"mine\".png").string() + "' --font '" +
      (dir / "my font.txt").string() + "'");
  ASSERT_EQ(made.exit_code, 0) << made.output;
  const std::string manifest = testing::read_file(dir / "mine/intro.toml");
  EXPECT_NE(manifest.find("file = \"picture.png\""), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("file = \"fonts/my font.txt\""), std::string::npos) << manifest;
  EXPECT_EQ(testing::read_bytes(dir / "mine/picture.png"), testing::read_bytes(dir / "the \"mine\".png"));
  const testing::CommandResult built =
      testing::run_introkit("build '" + (dir / "mine/intro.toml").string() + "' -o '" + (dir / "mine.block").string() + "'");
  EXPECT_EQ(built.exit_code, 0);
  EXPECT_EQ(built.output, "") << "no warnings";
  const auto block = build_block(dir / "mine/intro.toml");
  const auto fonts = IntroData(*block).fonts();
  EXPECT_TRUE(std::equal(font.begin(), font.end(), fonts.begin())) << "font 1: the font as it is";
  const Font bold = apply_style(font, "bold");
  EXPECT_TRUE(std::equal(bold.begin(), bold.end(), fonts.begin() + kFontBytes)) << "font 2: bold";
}

TEST(NewTest, APictureFontOrModuleThatIsRefusedLeavesNothingWritten) {
  ScratchDir dir;
  testing::write_text(dir / "notes.txt", "not a picture");
  testing::write_text(dir / "bad.psf", "not a font");
  testing::write_text(dir / "tune.mod", "not a module");
  struct Case {
    const char* option;
    const char* file;
  };
  for (const Case& c : {Case{"--picture", "notes.txt"}, Case{"--font", "bad.psf"}, Case{"--music", "tune.mod"}}) {
    const testing::CommandResult r = testing::run_introkit("new '" + (dir / "mine").string() + "' " + c.option + " '" +
                                                           (dir / c.file).string() + "'");
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_EQ(r.output.rfind("introkit: " + (dir / c.file).string() + ": ", 0), 0u) << r.output;
    EXPECT_FALSE(std::filesystem::exists(dir / "mine")) << c.option;
  }
}

TEST(NewTest, OwnMusicIsCopiedInAndNamedInMusicAndTheStarterExplainsMusicAsCommentsThatBuild) {
  ScratchDir dir;
  const std::filesystem::path tune = INTRO_SOURCE_DIR "/data/music.mod";
  ASSERT_EQ(testing::run_introkit("new '" + (dir / "mine").string() + "' --music '" + tune.string() + "'").exit_code, 0);
  EXPECT_EQ(testing::read_bytes(dir / "mine/music.mod"), testing::read_bytes(tune));
  BuildNotes notes;
  build_block(dir / "mine/intro.toml", {}, &notes);
  ASSERT_TRUE(notes.music.has_value()) << testing::read_file(dir / "mine/intro.toml");
  EXPECT_EQ(notes.music->module, testing::read_bytes(tune));
  EXPECT_TRUE(notes.warnings.empty()) << notes.warnings.front();

  // Without --music the same section stands as comments; taken in, it builds with the module beside it.
  ASSERT_EQ(testing::run_introkit("new '" + (dir / "plain").string() + "'").exit_code, 0);
  std::string manifest = testing::read_file(dir / "plain/intro.toml");
  const std::size_t from = manifest.find("# [music]\n");
  ASSERT_NE(from, std::string::npos) << manifest;
  for (const char* key : {"# [music]", "# file = ", "# volume = ", "# loop = ", "# start_order = "}) {
    const std::size_t at = manifest.find(key, from);
    ASSERT_NE(at, std::string::npos) << key;
    manifest.erase(at, 2);
  }
  testing::write_text(dir / "plain/intro.toml", manifest);
  std::filesystem::copy_file(tune, dir / "plain/tune.mod");
  build_block(dir / "plain/intro.toml", {}, &notes);
  ASSERT_TRUE(notes.music.has_value());
  EXPECT_EQ(notes.music->volume, 80u);
  EXPECT_TRUE(notes.music->loop);
  EXPECT_EQ(notes.music->start_order, 0u);
}

}  // namespace
}  // namespace intro::kit
