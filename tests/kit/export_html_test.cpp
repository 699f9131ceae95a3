// introkit export --html: the block goes into the page's slot whole, the
// intro's name into its title, and a refused intro writes nothing.
#include <gtest/gtest.h>

#include "kit/export_html.hpp"
#include "kit/intro_source.hpp"
#include "kit_support.hpp"

namespace intro::testing {
namespace {

TEST(ExportHtmlTest, TheBlockFillsTheSlotAsBase64AndTheRestOfThePageIsKept) {
  std::array<std::uint8_t, kBlockBytes> block{};
  block[0] = 'M';
  block[1] = 'a';
  block[2] = 'n';
  block[kBlockBytes - 1] = 0xFF;  // 105,885 is a multiple of 3: no padding
  const std::string page_template =
      "<title>intro</title><p>before</p>" + std::string(kit::kPageBlockSlot) + "<p>after</p>";
  const std::optional<std::string> page = kit::html_page(page_template, block, "intro");
  ASSERT_TRUE(page);
  const std::string open = "<title>intro</title><p>before</p><script id=\"intro-block\" type=\"application/octet-stream\">";
  ASSERT_TRUE(page->starts_with(open + "TWFu"));
  EXPECT_TRUE(page->ends_with("AAD/</script><p>after</p>"));
  EXPECT_EQ(page->size(), page_template.size() - 13 + kBlockBytes / 3 * 4);  // "@INTRO_BLOCK@" replaced
}

TEST(ExportHtmlTest, TheTitleIsTextWhateverItHolds) {
  const std::array<std::uint8_t, kBlockBytes> block{};
  const std::string page_template = "<title>intro</title>" + std::string(kit::kPageBlockSlot);
  const std::optional<std::string> page = kit::html_page(page_template, block, "R&D's <b>demo</b> \"2\" ♪");
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->starts_with("<title>R&amp;D's &lt;b&gt;demo&lt;/b&gt; \"2\" ♪</title><script")) << page->substr(0, 80);
}

TEST(ExportHtmlTest, APageWithoutItsSlotsGivesNothing) {
  const std::array<std::uint8_t, kBlockBytes> block{};
  EXPECT_FALSE(kit::html_page("", block, "intro"));
  EXPECT_FALSE(kit::html_page("<title>intro</title><script id=\"intro-block\">@INTRO_BLOCK@</script>", block, "intro"));
  EXPECT_FALSE(kit::html_page(std::string(kit::kPageBlockSlot), block, "intro"));
}

TEST(ExportHtmlTest, TheIntroIsNamedByItsTitleElseItsFolderOrItsBlockFile) {
  ScratchDir dir;
  std::filesystem::create_directories(dir / "Neon Nights");
  write_text(dir / "Neon Nights" / "intro.toml", "");
  write_text(dir / "titled.toml", "[page]\ntitle = \"Night ♪ Drive\"\n");
  const kit::LoadedBlock plain = kit::load_intro_source(dir / "Neon Nights" / "intro.toml");
  ASSERT_TRUE(plain.block);
  write_bytes(dir / "party.block", std::vector<std::uint8_t>(plain.block->begin(), plain.block->end()));
  struct Case {
    std::filesystem::path source;
    const char* name;
  };
  for (const Case& c : {Case{dir / "Neon Nights" / "intro.toml", "Neon Nights"}, Case{dir / "titled.toml", "Night ♪ Drive"},
                        Case{dir / "party.block", "party"}}) {
    const kit::LoadedBlock loaded = kit::load_intro_source(c.source);
    ASSERT_TRUE(loaded.block) << c.source;
    EXPECT_EQ(loaded.name, c.name);
  }
}

TEST(ExportHtmlTest, ARefusedIntroWritesNothingAndSaysWhy) {
  ScratchDir dir;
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
    EXPECT_FALSE(std::filesystem::exists(dir / "out.html"));
  }
}

}  // namespace
}  // namespace intro::testing
