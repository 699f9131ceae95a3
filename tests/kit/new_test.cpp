// introkit new: a starting point that builds without a warning, never written over anything;
// the studio's, whose comments say what to do in the studio.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/builtin_block.hpp"
#include "kit/builtin_fonts.hpp"
#include "kit/dump.hpp"
#include "kit/fonts.hpp"
#include "kit/images.hpp"
#include "kit/kit_support.hpp"
#include "kit/manifest.hpp"
#include "kit/new_intro.hpp"

namespace intro::kit {
namespace {

using testing::ScratchDir;

// Makes an intro through the command line and builds it twice: once with the build command, whose
// exit code and printed text are what a user sees, and once with build_block in this process,
// whose block can be looked into. The tests below take the same two routes, each in a ScratchDir
// of its own, so that no test depends on files another one made.
TEST(NewTest, WritesAnIntroThatBuildsWithoutWarningsAndUsesBothScrollers) {
  ScratchDir dir;
  const testing::CommandResult made = testing::run_introkit("new '" + (dir / "mine").string() + "'");
  // ASSERT and not EXPECT: without the folder every later step would fail too and hide this first
  // reason.
  ASSERT_EQ(made.exit_code, 0) << made.output;
  const testing::CommandResult built =
      testing::run_introkit("build '" + (dir / "mine/intro.toml").string() + "' -o '" + (dir / "mine.block").string() + "'");
  // A build that succeeds prints nothing at all, so the empty output checked next is how a warning
  // would be noticed here.
  EXPECT_EQ(built.exit_code, 0);
  EXPECT_EQ(built.output, "") << "no warnings";
  const auto block = build_block(dir / "mine/intro.toml");
  // The scrollers are numbered from 1, and both must be on in an intro that nobody has edited yet.
  EXPECT_EQ(IntroData(*block).enabled(1), kFlagEnabled);
  EXPECT_EQ(IntroData(*block).enabled(2), kFlagEnabled);
}

// The target can be taken in two ways, by a folder with one file in it and by a plain file of that
// name, and both get the same refusal.
TEST(NewTest, RefusesAFolderThatHoldsAnythingAndAPathThatIsAFile) {
  ScratchDir dir;
  testing::write_text(dir / "full/keep.txt", "mine");
  testing::write_text(dir / "file", "mine");
  for (const char* name : {"full", "file"}) {
    const testing::CommandResult r = testing::run_introkit("new '" + (dir / name).string() + "'");
    EXPECT_EQ(r.exit_code, 1) << name;
    // Only this phrase is looked for, so the path and the rest of the message may be worded freely
    // around it.
    EXPECT_NE(r.output.find("expected a new or empty folder"), std::string::npos) << r.output;
  }
  // A refusal must change nothing: the file that was there keeps its content, and no manifest
  // appears beside it.
  EXPECT_EQ(testing::run_command("cat '" + (dir / "full/keep.txt").string() + "'").output, "mine");
  EXPECT_FALSE(std::filesystem::exists(dir / "full/intro.toml"));
}

// Both options go into one run because their names are treated differently: the picture gets a
// plain name of its own, while the font keeps its name and goes into fonts/.
TEST(NewTest, OwnPictureAndFontAreCopiedInNamedInTheManifestAndBuildWithoutWarnings) {
  ScratchDir dir;
  IndexedImage photo{64, 48, std::vector<std::uint8_t>(64 * 48), {}, 3};
  // Runs of seven pixels share an entry: pixels 0 to 6 are 0, 7 to 13 are 1, 14 to 20 are 2, and
  // pixel 21 starts again at 0. All three entries are in use.
  for (std::size_t i = 0; i < photo.pixels.size(); ++i) photo.pixels[i] = static_cast<std::uint8_t>(i / 7 % 3);
  // Three entries of red, green and blue bytes: pure red, pure green, pure blue.
  photo.palette = {255, 0, 0, 0, 255, 0, 0, 0, 255};
  // A name the manifest cannot hold as it is, and one it can.
  testing::write_bytes(dir / "the \"mine\".png", encode_png(photo));
  // The font is slanted first so that it differs from the built-in one it comes from; found in the
  // block, it shows that the given file was used and not a built-in font.
  const Font font = apply_style(builtin_font(0), "italic");
  testing::write_text(dir / "my font.txt", font_to_text(font));
  // The paths stand in single quotes because the shell would otherwise split the name at its space
  // and take the double quotes in the picture's name for its own.
  const testing::CommandResult made = testing::run_introkit(
      "new '" + (dir / "mine").string() + "' --picture '" + (dir / "the \"mine\".png").string() + "' --font '" +
      (dir / "my font.txt").string() + "'");
  ASSERT_EQ(made.exit_code, 0) << made.output;
  const std::string manifest = testing::read_file(dir / "mine/intro.toml");
  // A double quote would end the manifest's quoted string early, so this picture is entered as
  // picture.png. A space does no harm there, and the font's name stays.
  EXPECT_NE(manifest.find("file = \"picture.png\""), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("file = \"fonts/my font.txt\""), std::string::npos) << manifest;
  // The picture is copied byte for byte and not encoded anew; only its name differs.
  EXPECT_EQ(testing::read_bytes(dir / "mine/picture.png"), testing::read_bytes(dir / "the \"mine\".png"));
  const testing::CommandResult built =
      testing::run_introkit("build '" + (dir / "mine/intro.toml").string() + "' -o '" + (dir / "mine.block").string() + "'");
  EXPECT_EQ(built.exit_code, 0);
  EXPECT_EQ(built.output, "") << "no warnings";
  const auto block = build_block(dir / "mine/intro.toml");
  // The fonts lie one after another, kFontBytes each: font 1 starts at byte 0 and font 2 at
  // kFontBytes, which is where the two comparisons begin.
  const auto fonts = IntroData(*block).fonts();
  EXPECT_TRUE(std::equal(font.begin(), font.end(), fonts.begin())) << "font 1: the font as it is";
  const Font bold = apply_style(font, "bold");
  EXPECT_TRUE(std::equal(bold.begin(), bold.end(), fonts.begin() + kFontBytes)) << "font 2: bold";
}

// Every round aims at the same folder, so a round that left something there would also spoil the
// next one, whose target would no longer be new.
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
    // rfind with position 0 finds the text only at the very start, so this asks that the message
    // begin with the program's name and the refused file, not with the folder to be made.
    EXPECT_EQ(r.output.rfind("introkit: " + (dir / c.file).string() + ": ", 0), 0u) << r.output;
    // Not even an empty folder may remain, so the same command can be given again once the file is
    // put right.
    EXPECT_FALSE(std::filesystem::exists(dir / "mine")) << c.option;
  }
}

TEST(NewTest, OwnMusicIsCopiedInAndNamedInMusicAndTheStarterExplainsMusicAsCommentsThatBuild) {
  ScratchDir dir;
  // INTRO_SOURCE_DIR has to be a string literal: the compiler joins it to the literal that follows
  // it.
  const std::filesystem::path tune = INTRO_SOURCE_DIR "/data/music.mod";
  ASSERT_EQ(testing::run_introkit("new '" + (dir / "mine").string() + "' --music '" + tune.string() + "'").exit_code, 0);
  EXPECT_EQ(testing::read_bytes(dir / "mine/music.mod"), testing::read_bytes(tune));
  BuildNotes notes;
  // The notes are filled in beside the block: the music found in the manifest and the warnings,
  // which build_block hands over here instead of printing them.
  build_block(dir / "mine/intro.toml", {}, &notes);
  ASSERT_TRUE(notes.music.has_value()) << testing::read_file(dir / "mine/intro.toml");
  EXPECT_EQ(notes.music->module, testing::read_bytes(tune));
  // The text after << is evaluated only when the check fails, so front() is reached only when
  // there is a warning to show.
  EXPECT_TRUE(notes.warnings.empty()) << notes.warnings.front();

  // Without --music the same section stands as comments; taken in, it builds with the module beside it.
  ASSERT_EQ(testing::run_introkit("new '" + (dir / "plain").string() + "'").exit_code, 0);
  std::string manifest = testing::read_file(dir / "plain/intro.toml");
  // The keys are searched for from this heading on, because a key such as file may stand in an
  // earlier section too.
  const std::size_t from = manifest.find("# [music]\n");
  ASSERT_NE(from, std::string::npos) << manifest;
  for (const char* key : {"# [music]", "# file = ", "# volume = ", "# loop = ", "# start_order = "}) {
    const std::size_t at = manifest.find(key, from);
    ASSERT_NE(at, std::string::npos) << key;
    // Takes away the two characters "# ", so "# [music]" becomes "[music]". Only the first match
    // of each key is changed, and the explaining comments around them stay comments. The ASSERT
    // above guards the erase, which would throw at npos.
    manifest.erase(at, 2);
  }
  testing::write_text(dir / "plain/intro.toml", manifest);
  // The name matters: the section just taken in must name tune.mod, or the build would not find
  // the module.
  std::filesystem::copy_file(tune, dir / "plain/tune.mod");
  build_block(dir / "plain/intro.toml", {}, &notes);
  ASSERT_TRUE(notes.music.has_value());
  // These three values are written in the starter's own commented lines, so a change to those
  // lines has to be made here too.
  EXPECT_EQ(notes.music->volume, 80u);
  EXPECT_TRUE(notes.music->loop);
  EXPECT_EQ(notes.music->start_order, 0u);
}

// The lines of a manifest that are not comments: what it sets.
std::vector<std::string> settings_of(const std::string& manifest) {
  // Leaves out a line only when its very first character is #. Blank lines stay, and so does a
  // comment that follows a setting on its line: "# a", "x = 1" and "" give "x = 1" and "". Two
  // manifests are therefore equal here only with the same settings, order and blank lines.
  std::vector<std::string> lines;
  std::istringstream in(manifest);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("#")) lines.push_back(line);
  }
  return lines;
}

// What the command line is told and the studio is not: commands, options, saves.
constexpr const char* kCommandWords[] = {"introkit watch", "introkit record", "introkit export", "introkit check",
                                         "introkit new",   "introkit play-music", "introkit build", "intro intro.toml",
                                         "--",             "export --exe",    "after every save", "beside this file",
                                         "build warns"};

// Writes the starting point once for each front end and holds the two apart: settings, files
// beside the manifest and the built block must agree, and only the comments may differ.
TEST(NewTest, TheStudiosStartingPointSetsWhatIntrokitNewSetsWithCommentsThatNameNoCommand) {
  ScratchDir dir;
  write_new_intro(dir / "cli", {}, FrontEnd::command_line);
  write_new_intro(dir / "studio", {}, FrontEnd::studio);
  const std::string cli = testing::read_file(dir / "cli/intro.toml");
  const std::string studio = testing::read_file(dir / "studio/intro.toml");
  EXPECT_EQ(settings_of(studio), settings_of(cli));
  for (const char* file : {"picture.png", "fonts/font.txt", "texts/scroller1.txt", "texts/scroller2.txt"}) {
    EXPECT_EQ(testing::read_bytes(dir / "studio" / file), testing::read_bytes(dir / "cli" / file)) << file;
  }
  // introkit new's words, as they were.
  for (const char* line : {
           "#   introkit watch intro.toml                        plays it, and again after every save\n",
           "#   introkit export --html my.html intro.toml         one web page; --exe MY.EXE for DOS\n",
           "# elsewhere: copy it here, or give --allow-outside to the command). Every key\n",
           "# Your picture: PNG, JPEG, GIF or PCX. Put your photo beside this file and\n",
           "# introkit check tells when the counts do not fit your picture.\nfade_in_steps = 64\n",
           "# *-Terminus16.psf.gz (copy one into fonts/, or give --allow-outside to read\n"
           "# it there). None of them holds all of code page 437: FullGreek-* lacks 6\n",
           "# blocks), Lat15-* 42; build warns about each one your texts use.\n",
           "# beside this file and take the # off these lines (introkit new --music\n"
           "# FILE does both). Hear it alone: introkit play-music tune.mod\n# [music]\n",
           "# introkit check says when INTRO.EXE (export --exe) will not play the module, and why.\n",
       }) {
    // Passages are searched for with their line ends, so a comment that is wrapped elsewhere fails
    // here as well as one that is reworded.
    EXPECT_NE(cli.find(line), std::string::npos) << line;
  }
  // The studio's: the preview, the buttons, the warnings beside the editor, a file dropped in.
  for (const char* line : {
           "# An intro of your own. The preview plays it, and again after every change;\n",
           "# the project's own files: drop a file onto the page (or \"add files...\") to\n",
           "# Your picture: PNG, JPEG, GIF or PCX. Drop your photo onto the page and it\n",
           "# A warning beside the editor tells when the counts do not fit your picture.\nfade_in_steps = 64\n",
           "# *-Terminus16.psf.gz (one dropped onto the page\n"
           "# becomes font 1). None of them holds all of code page 437: FullGreek-* lacks 6\n",
           "# blocks), Lat15-* 42; a warning names each one your texts use.\n",
           "# onto the page: it joins the project and [music] names it. The preview\n",
           "# A warning at [music] says when INTRO.EXE (the .EXE button) will not play the\n",
       }) {
    EXPECT_NE(studio.find(line), std::string::npos) << line;
  }
  // The entry "--" is the broad one: it catches any long option, and also a double dash in
  // ordinary prose, which the studio's comments must therefore do without.
  for (const char* words : kCommandWords) EXPECT_EQ(studio.find(words), std::string::npos) << words;
  // One's own module in the studio's starting point: heard in the preview, not by a command.
  write_new_intro(dir / "tune", {.picture = {}, .font = {}, .music = INTRO_SOURCE_DIR "/data/music.mod"}, FrontEnd::studio);
  // Checked apart from the manifest above, since a module given at the start brings other comments
  // around [music].
  const std::string tune = testing::read_file(dir / "tune/intro.toml");
  EXPECT_NE(tune.find("# silent from the text screen on. The preview plays it; the preview's\n"), std::string::npos) << tune;
  for (const char* words : kCommandWords) EXPECT_EQ(tune.find(words), std::string::npos) << words;
  // Both build the same block, without a warning.
  BuildNotes cli_notes, studio_notes;
  const auto cli_block = build_block(dir / "cli/intro.toml", {}, &cli_notes);
  const auto studio_block = build_block(dir / "studio/intro.toml", {}, &studio_notes);
  // Compares the whole blocks, so a difference in the pictures, fonts or texts would show up even
  // where the manifests read alike.
  EXPECT_TRUE(*cli_block == *studio_block);
  EXPECT_TRUE(cli_notes.warnings.empty() && studio_notes.warnings.empty());
}

TEST(NewTest, TheStudiosDumpOfTheBuiltInIntroNamesNoCommandAndSetsWhatIntrokitDumpSets) {
  ScratchDir dir;
  Block block{};
  // The block starts as zeros and is then overwritten from its first byte; it must be at least as
  // long as the built-in data, since std::copy checks no bounds.
  std::copy(data::builtin().begin(), data::builtin().end(), block.begin());
  dump_block(block, dir / "cli");
  // The first dump names no front end and gets the command line's comments, as the check of its
  // opening line shows; the studio has to be asked for.
  dump_block(block, dir / "studio", false, FrontEnd::studio);
  const std::string cli = testing::read_file(dir / "cli/intro.toml");
  const std::string studio = testing::read_file(dir / "studio/intro.toml");
  // Both dumps come from one block, so whatever differs between their settings could only come
  // from the choice of front end.
  EXPECT_EQ(settings_of(studio), settings_of(cli));
  EXPECT_EQ(cli.rfind("# An intro block's sources. introkit build this file -o BLOCK makes the block.\n", 0), 0u) << cli;
  EXPECT_EQ(studio.rfind("# An intro block's sources: the preview plays what they build, and the\n"
                         "# block button gives the block.\n", 0), 0u) << studio;
  EXPECT_NE(cli.find("FILE does both). Hear it alone: introkit play-music tune.mod\n"), std::string::npos);
  for (const char* words : kCommandWords) EXPECT_EQ(studio.find(words), std::string::npos) << words;
}

// The picture names here look like places to be filled in with text. They must reach the manifest
// letter for letter instead of being replaced by something else.
TEST(NewTest, APictureWhoseNameHoldsAMarkersLettersIsNamedAsItIs) {
  ScratchDir dir;
  IndexedImage photo{8, 8, std::vector<std::uint8_t>(64, 0), {}, 1};
  for (const char* name : {"@MUSIC@.png", "@FONTS@.png", "@FADES_TOLD@.png"}) {
    SCOPED_TRACE(name);
    testing::write_bytes(dir / name, encode_png(photo));
    // Each name gets a folder of its own, because the one before it already holds an intro.
    const std::filesystem::path made = dir / (std::string("mine") + name);
    write_new_intro(made, {.picture = dir / name, .font = {}, .music = {}});
    const std::string manifest = testing::read_file(made / "intro.toml");
    // The closing quote and the line end belong to the searched text, so nothing may be added
    // after the name either.
    EXPECT_NE(manifest.find(std::string("file = \"") + name + "\"\n"), std::string::npos) << manifest;
    BuildNotes notes;
    build_block(made / "intro.toml", {}, &notes);
    EXPECT_TRUE(notes.warnings.empty());
  }
}

}  // namespace
}  // namespace intro::kit
