// introkit export --html: the block and its music go into the page's slots
// deflated, the intro's name into its title, and a refused intro writes
// nothing.
#include <gtest/gtest.h>
#include <zlib.h>

#include "kit/export_html.hpp"
#include "kit/intro_source.hpp"
#include "kit_support.hpp"
#include "audio/music_support.hpp"

namespace intro::testing {
namespace {

// What the page reads back: base64, then zlib's inflate.
std::vector<std::uint8_t> unpack(std::string_view base64) {
  // A character's position here is its six-bit value: 'A' is 0, '/' is 63.
  static constexpr std::string_view kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<std::uint8_t> packed;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : base64) {
    // Padding ends the data; the fewer than 8 bits still waiting are filler and are dropped.
    if (c == '=') break;
    // Old bits run off the top of the unsigned value harmlessly, since at most the low 12 are
    // still needed.
    bits = bits << 6 | static_cast<std::uint32_t>(kDigits.find(c));
    // `count` is the number of bits not yet given out. For "TW", 19 then 22: after 'T' it is 6 and
    // nothing comes out; after 'W' it is 12, so 1238 >> 4 gives 77, 'M', and 4 bits stay for the
    // next character.
    if ((count += 6) >= 8) packed.push_back(static_cast<std::uint8_t>(bits >> (count -= 8)));
  }
  // uncompress does not grow its output, so this 1 MiB must hold the whole result; more than that
  // fails the Z_OK check.
  std::vector<std::uint8_t> out(1 << 20);
  // Goes in as the room in `out` and comes back as the bytes written, which the resize below
  // relies on.
  uLongf size = out.size();
  EXPECT_EQ(uncompress(out.data(), &size, packed.data(), static_cast<uLong>(packed.size())), Z_OK);
  out.resize(size);
  return out;
}

// The text between `open` and the next "<" in `page`.
std::string_view element(std::string_view page, std::string_view open) {
  const std::size_t at = page.find(open);
  // Differs from "", so a test can tell an element that is absent from one that is there but
  // empty.
  if (at == std::string_view::npos) return "(missing)";
  const std::size_t from = at + open.size();
  // With no '<' left, npos - from is still a huge count and substr stops at the page's end. The
  // result points into `page`, which must outlive it.
  return page.substr(from, page.find('<', from) - from);
}

// The smallest page with all that html_page fills or empties, between two paragraphs that must
// come through unchanged.
const std::string kTemplate = "<title>intro</title><p>before</p>" + std::string(kit::kPageBlockSlot) +
                              "<script id=\"intro-music-worklet\" type=\"application/octet-stream\">WORKLET</script>"
                              "<script id=\"intro-music-code\" type=\"application/octet-stream\">CODE</script><p>after</p>";
constexpr std::string_view kBlockOpen = "<script id=\"intro-block\" type=\"application/octet-stream\">";
constexpr std::string_view kMusicOpen = "<script id=\"intro-music\" type=\"application/json\">";

TEST(ExportHtmlTest, TheBlockGoesInDeflatedAndTheMusicBesideItWithItsSettings) {
  std::array<std::uint8_t, kBlockBytes> block{};
  // Marks at both ends of an otherwise zero block, so that a shifted or cut copy shows.
  block[0] = 'M';
  block[kBlockBytes - 1] = 0xFF;
  audio::Music music;
  // A name with folders in it: the exact JSON text compared below has no place for them.
  music.name = "/home/someone/secret/tune.mod";
  music.module = read_bytes(INTRO_SOURCE_DIR "/data/music.mod");
  music.volume = 80;
  music.loop = false;
  music.start_order = 3;
  const std::optional<std::string> page = kit::html_page(kTemplate, block, "intro", &music);
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->starts_with(std::string("<title>intro</title><p>before</p>") + std::string(kBlockOpen)));
  const std::vector<std::uint8_t> inflated = unpack(element(*page, kBlockOpen));
  // With both ends given, std::equal compares lengths too, so a short result fails and is not read
  // past its end.
  EXPECT_TRUE(std::equal(block.begin(), block.end(), inflated.begin(), inflated.end()));
  const std::string_view json = element(*page, kMusicOpen);
  // What introkit show --json says of it, without the maker's path, and the module.
  const std::string_view head = R"j({"title": "Neon Horizon", "format": "ProTracker MOD (M.K.)", "channels": 4, )j"
                                R"j("orders": 7, "seconds": 53.760, "volume": 80, "loop": false, "start_order": 3, )j"
                                R"j("module": ")j";
  // These two must stop the test: the substr below counts on the head and on the closing two
  // characters being there.
  ASSERT_TRUE(json.starts_with(head)) << json;
  ASSERT_TRUE(json.ends_with("\"}")) << json;
  // What lies between the head and the final quote and brace is the module, packed the same way as
  // the block.
  EXPECT_EQ(unpack(json.substr(head.size(), json.size() - head.size() - 2)), music.module);
  EXPECT_TRUE(page->ends_with(">WORKLET</script><script id=\"intro-music-code\" type=\"application/octet-stream\">CODE"
                              "</script><p>after</p>"));
}

TEST(ExportHtmlTest, APageWithoutMusicLeavesThePlayerOut) {
  const std::array<std::uint8_t, kBlockBytes> block{};
  const std::optional<std::string> page = kit::html_page(kTemplate, block, "intro");
  ASSERT_TRUE(page);
  // The music element stays in the page but empty, and the player's two elements lose their
  // WORKLET and CODE; element() would give "(missing)" had any been removed.
  EXPECT_EQ(element(*page, kMusicOpen), "");
  EXPECT_EQ(element(*page, "<script id=\"intro-music-worklet\" type=\"application/octet-stream\">"), "");
  EXPECT_EQ(element(*page, "<script id=\"intro-music-code\" type=\"application/octet-stream\">"), "");
  EXPECT_TRUE(page->ends_with("<p>after</p>"));
}

// A page built without the music's player (no emscripten build of it) has the
// player's elements, empty: music exported with it is left out with a note.
TEST(ExportHtmlTest, APageHasAMusicPlayerOnlyWhenItsCodeIsThere) {
  const struct {
    std::string_view page;
    bool has;
  } cases[] = {
      {"<script id=\"intro-music-code\" type=\"application/octet-stream\">CODE</script>", true},
      {"<script id=\"intro-music-code\" type=\"application/octet-stream\"></script>", false},
      {"<script id=\"intro-music-worklet\" type=\"application/octet-stream\">WORKLET</script>", false},
      {"", false},
  };
  // Only the code element with something in it counts; a filled worklet alone does not.
  for (const auto& c : cases) EXPECT_EQ(kit::page_has_music_player(c.page), c.has) << c.page;
}

TEST(ExportHtmlTest, AModuleThePageCannotPlayIsRefusedAndNothingWritten) {
  ScratchDir dir;
  write_bytes(dir / "tune.stm", testing::stm_module());
  write_text(dir / "intro.toml", "[music]\nfile = \"tune.stm\"\n");
  // The same manifest builds into a block first, so the refusal below comes from what the page can
  // play and not from a broken intro.
  ASSERT_EQ(run_introkit("build '" + (dir / "intro.toml").string() + "' -o '" + (dir / "b.block").string() + "'").exit_code, 0);
  const CommandResult r = run_introkit("export --html '" + (dir / "out.html").string() + "' '" +
                                       (dir / "intro.toml").string() + "'");
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_NE(r.output.find("tune.stm is Scream Tracker 2; the page plays MOD, S3M, XM and IT modules"), std::string::npos)
      << r.output;
  EXPECT_FALSE(std::filesystem::exists(dir / "out.html"));
}

TEST(ExportHtmlTest, TheTitleIsTextWhateverItHolds) {
  const std::array<std::uint8_t, kBlockBytes> block{};
  const std::string page_template = "<title>intro</title>" + std::string(kit::kPageBlockSlot);
  const std::optional<std::string> page = kit::html_page(page_template, block, "R&D's <b>demo</b> \"2\" ♪");
  ASSERT_TRUE(page);
  // &, < and > are escaped, so the name cannot close the title or open a tag; quotes and the note
  // sign stay as they are.
  EXPECT_TRUE(page->starts_with("<title>R&amp;D's &lt;b&gt;demo&lt;/b&gt; \"2\" ♪</title><script")) << page->substr(0, 80);
}

TEST(ExportHtmlTest, APageWithoutItsSlotsGivesNothing) {
  const std::array<std::uint8_t, kBlockBytes> block{};
  EXPECT_FALSE(kit::html_page("", block, "intro"));
  // A title and a block element are not enough: the slot's exact text has to be there. The next
  // line has the slot but no title.
  EXPECT_FALSE(kit::html_page("<title>intro</title><script id=\"intro-block\">@INTRO_BLOCK@</script>", block, "intro"));
  EXPECT_FALSE(kit::html_page(std::string(kit::kPageBlockSlot), block, "intro"));
}

TEST(ExportHtmlTest, TheIntroIsNamedByItsTitleElseItsFolderOrItsBlockFile) {
  ScratchDir dir;
  std::filesystem::create_directories(dir / "Neon Nights");
  write_text(dir / "Neon Nights" / "intro.toml", "");
  write_text(dir / "titled.toml", "[page]\ntitle = \"Night ♪ Drive\"\n");
  // The empty manifest still gives a full block, whose bytes serve as party.block, so the block
  // file case loads a valid one.
  const kit::LoadedBlock plain = kit::load_intro_source(dir / "Neon Nights" / "intro.toml");
  ASSERT_TRUE(plain.block);
  write_bytes(dir / "party.block", std::vector<std::uint8_t>(plain.block->begin(), plain.block->end()));
  struct Case {
    std::filesystem::path source;
    const char* name;
  };
  // The folder names the first, which sets no title; the title wins in the second; the third takes
  // its file name without the extension.
  for (const Case& c : {Case{dir / "Neon Nights" / "intro.toml", "Neon Nights"}, Case{dir / "titled.toml", "Night ♪ Drive"},
                        Case{dir / "party.block", "party"}}) {
    const kit::LoadedBlock loaded = kit::load_intro_source(c.source);
    ASSERT_TRUE(loaded.block) << c.source;
    EXPECT_EQ(loaded.name, c.name);
  }
}

TEST(ExportHtmlTest, ARefusedIntroWritesNothingAndSaysWhy) {
  ScratchDir dir;
  // The right size but all zeros, so it is refused for a value it holds (exit 1), while the 10
  // bytes of short.block are no block at all (exit 2).
  std::vector<std::uint8_t> bad(kBlockBytes, 0);
  write_bytes(dir / "bad.block", bad);
  write_text(dir / "broken.toml", "[settings]\nno_such_key = 1\n");
  struct Case {
    std::string source;
    const char* says;
    int code;  // 2: not a block at all; 1: a block or manifest refused for what it holds
  };
  for (const Case& c : {Case{"bad.block", "window_width (1) at offset 0x5075: value 0", 1},
                        Case{"short.block", "size 10 bytes, expected an intro block of exactly 105885 bytes", 2},
                        Case{"broken.toml", "broken.toml:2:", 1}}) {
    SCOPED_TRACE(c.source);
    if (c.source == "short.block") write_bytes(dir / "short.block", std::vector<std::uint8_t>(10, 0));
    const CommandResult r = run_introkit("export --html '" + (dir / "out.html").string() + "' '" +
                                         (dir / c.source).string() + "'");
    EXPECT_EQ(r.exit_code, c.code) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("refused; nothing written"), std::string::npos) << r.output;
    // All three rounds share this path and none clears it, so a page written in one would fail the
    // later ones too.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.html"));
  }
}

}  // namespace
}  // namespace intro::testing
