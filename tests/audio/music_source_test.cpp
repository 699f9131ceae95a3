// [music] in a manifest: the module travels beside the block, and a module
// that cannot play is refused at its line and column with nothing written.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "audio/music_support.hpp"
#include "kit/intro_source.hpp"
#include "kit/kit_support.hpp"
#include "kit/manifest.hpp"
#include "kit/source_error.hpp"

namespace intro::kit {
namespace {

// An S3M whose orders are all skip markers ("+++", 254): two orders, and
// nothing that plays.
std::vector<std::uint8_t> module_of_skip_markers() {
  // The base is exactly 96 bytes, a 64-byte header and 32 channel settings, so its order list
  // would begin right at its end.
  std::vector<std::uint8_t> b = intro::testing::module_without_orders();
  b[32] = 2;  // the number of orders
  // Appending puts the two markers at bytes 96 and 97, where the order list begins; the count set
  // above must match how many are added.
  b.insert(b.end(), {254, 254});
  return b;
}

using intro::testing::ScratchDir;
using intro::testing::write_bytes;
using intro::testing::write_text;

// Builds one message with and without [music] and compares the blocks, then reads the same
// manifest through load_intro_source, which hands over the music in its result instead of in
// notes.
TEST(MusicSourceTest, AManifestsMusicTravelsBesideAnUnchangedBlock) {
  ScratchDir dir;
  const std::vector<std::uint8_t> module = intro::testing::small_module();
  write_bytes(dir / "tune.mod", module);
  write_text(dir / "plain.toml", "[message]\ntext = \"bye\"\n");
  write_text(dir / "intro.toml",
             "[message]\ntext = \"bye\"\n[music]\nfile = \"tune.mod\"\nvolume = 80\nloop = false\nstart_order = 2\n");
  BuildNotes notes;
  const auto block = build_block(dir / "intro.toml", {}, &notes);
  // Both sides are dereferenced, so this compares the blocks' contents; a music setting that
  // leaked into the block would show here.
  EXPECT_EQ(*block, *build_block(dir / "plain.toml"));
  ASSERT_TRUE(notes.music);
  EXPECT_EQ(notes.music->module, module);
  EXPECT_EQ(notes.music->name, (dir / "tune.mod").string());
  EXPECT_EQ(notes.music->volume, 80U);
  EXPECT_FALSE(notes.music->loop);
  EXPECT_EQ(notes.music->start_order, 2U);
  EXPECT_NE(std::find(notes.inputs.begin(), notes.inputs.end(), dir / "tune.mod"), notes.inputs.end())
      << "introkit watch rebuilds when the module changes";

  const LoadedBlock loaded = load_intro_source(dir / "intro.toml");
  ASSERT_TRUE(loaded.music);
  EXPECT_EQ(loaded.music->module, module);
  // Only the file is named here, so what follows are the defaults: full volume, looping, and a
  // start order left unset rather than set to 0.
  write_text(dir / "defaults.toml", "[music]\nfile = \"tune.mod\"\n");
  const LoadedBlock defaults = load_intro_source(dir / "defaults.toml");
  ASSERT_TRUE(defaults.music);
  EXPECT_EQ(defaults.music->volume, 100U);
  EXPECT_TRUE(defaults.music->loop);
  EXPECT_FALSE(defaults.music->start_order);
  EXPECT_FALSE(load_intro_source(dir / "plain.toml").music);
}

TEST(MusicSourceTest, AModuleThatCannotPlayIsRefusedAtItsLine) {
  ScratchDir dir;
  write_bytes(dir / "tune.mod", intro::testing::small_module());
  // Well under the size limit, so it is libopenmpt that has to turn this one down.
  write_bytes(dir / "junk.mod", std::vector<std::uint8_t>(3000, 0x41));
  write_bytes(dir / "empty.s3m", intro::testing::module_without_orders());
  write_bytes(dir / "skips.s3m", module_of_skip_markers());
  {
    // The inner scope closes the stream, so the empty file exists for resize_file, which cannot
    // create one.
    std::ofstream big(dir / "big.mod", std::ios::binary);
  }
  // 16 << 20 is 16,777,216, the largest size accepted; one byte more is the smallest that must be
  // refused.
  std::filesystem::resize_file(dir / "big.mod", (16 << 20) + 1);
  // Nothing ever writes to this pipe, so an ordinary blocking open for reading would hang the test
  // instead of failing it.
  ASSERT_EQ(::mkfifo((dir / "pipe.mod").c_str(), 0600), 0);
  const std::string m = (dir / "intro.toml").string();
  const std::string d = dir.path().string() + "/";
  struct Case {
    const char* music;
    std::string expected;
  };
  const Case cases[] = {
      {"volume = 50", m + ":3:1: [music] has no file; expected file = \"tune.mod\" (a MOD, S3M, XM, IT, ... module)"},
      {"file = \"none.mod\"", m + ":4:8: file = \"none.mod\": no such file; did you mean tune.mod?"},
      {"file = \"junk.mod\"",
       m + ":4:8: music " + d + "junk.mod: libopenmpt cannot read it as a tracker module (MOD, S3M, XM, IT, ...)"},
      {"file = \"empty.s3m\"", m + ":4:8: music " + d + "empty.s3m: the module has no orders to play: it would be silent"},
      {"file = \"skips.s3m\"", m + ":4:8: music " + d + "skips.s3m: the module has no orders to play: it would be silent"},
      {"file = \"big.mod\"",
       m + ":4:8: music " + d + "big.mod: 16777217 bytes; expected a tracker module of at most 16777216 bytes"},
      {"file = \"pipe.mod\"",
       m + ":4:8: music " + d + "pipe.mod: is a FIFO (named pipe); expected a tracker module in a regular file"},
      {"file = \"tune.mod\"\nstart_order = 3",
       m + ":5:15: start_order = 3 is past the module's last order; " + d + "tune.mod has 3 (0 to 2)"},
      {"file = \"tune.mod\"\nvolume = 101", m + ":5:10: volume = 101 is out of range; expected 0 to 100"},
      {"file = \"tune.mod\"\nloop = \"yes\"", m + ":5:8: loop is a string; expected true or false"},
      {"file = \"tune.mod\"\ntempo = 3",
       m + ":5:1: unknown key 'tempo' in [music]; expected one of file, volume, loop, start_order"},
      {"file = \"../tune.mod\"",
       m + ":4:8: file = \"../tune.mod\" lies outside the manifest's folder " + dir.path().string() +
           "; expected a path inside it (--allow-outside reads it anyway)"},
  };
  // Each case overwrites the same intro.toml, so the path in m fits every expected message.
  for (const Case& c : cases) {
    write_text(dir / "intro.toml", std::string("[message]\ntext = \"bye\"\n[music]\n") + c.music + "\n");
    EXPECT_EQ(intro::testing::refusal([&] { build_block(dir / "intro.toml"); }), c.expected) << c.music;
  }
  // introkit build writes nothing for such a manifest.
  write_text(dir / "intro.toml", "[music]\nfile = \"junk.mod\"\n");
  // No earlier step makes out.block in this scratch folder, so its absence afterwards shows that
  // this run wrote none.
  const auto r = intro::testing::run_introkit("build '" + m + "' -o '" + d + "out.block'");
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_FALSE(std::filesystem::exists(dir / "out.block"));
}

TEST(MusicSourceTest, ShowNamesTheModuleAndABlockHasNone) {
  ScratchDir dir;
  write_bytes(dir / "tune.mod", intro::testing::small_module());
  write_text(dir / "intro.toml", "[music]\nfile = \"tune.mod\"\nvolume = 70\nloop = false\nstart_order = 1\n");
  // The block comes from the very manifest shown beside it, so the two differ only in what a block
  // file can carry.
  ASSERT_EQ(intro::testing::run_introkit("build '" + (dir / "intro.toml").string() + "' -o '" + (dir / "a.block").string() + "'").exit_code, 0);
  const std::string tune = (dir / "tune.mod").string();
  struct Case {
    std::string args;
    std::string last_line;
  };
  // The length is the whole song's, three orders of 1.92 s each, 5.76 s; starting from order 1
  // does not shorten it.
  const Case cases[] = {
      {"show '" + (dir / "intro.toml").string() + "'",
       "music: " + tune + ": \"test tune\", ProTracker MOD (M.K.), 4 channels, 3 orders, 0:05.76; volume 70, plays once, from order 1"},
      {"show '" + (dir / "a.block").string() + "'",
       "music: none (a block file holds no music; a manifest names a module in [music])"},
      {"show --json '" + (dir / "intro.toml").string() + "'",
       "  \"music\": {\"file\": \"" + tune + "\", \"title\": \"test tune\", \"format\": \"ProTracker MOD (M.K.)\", "
       "\"channels\": 4, \"orders\": 3, \"seconds\": 5.760, \"volume\": 70, \"loop\": false, \"start_order\": 1}"},
      {"show --json '" + (dir / "a.block").string() + "'", "  \"music\": null"},
  };
  for (const Case& c : cases) {
    const auto r = intro::testing::run_introkit(c.args);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    std::string text = r.output;
    // Cuts the final "}\n" once, so a music object's own closing brace on the line before stays;
    // plain output does not end this way and is left whole.
    if (text.size() > 2 && text.substr(text.size() - 2) == "}\n") text.erase(text.size() - 2);  // --json's closing brace
    while (!text.empty() && text.back() == '\n') text.pop_back();
    // With no newline left, rfind gives npos and adding 1 wraps to 0, so a single line is compared
    // whole.
    EXPECT_EQ(text.substr(text.rfind('\n') + 1), c.last_line) << c.args;
  }
}

}  // namespace
}  // namespace intro::kit
