// The fades' advice: a fade-in below the brightest colour, a fade-out the text screen cuts off or one that holds black.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/images.hpp"
#include "kit/kit_support.hpp"
#include "kit/manifest.hpp"

namespace intro::kit {
namespace {

using testing::ScratchDir;

// A 320 x 200 picture of three colours: black, a near-white (62, 60, 56 at
// the DAC's 6 bits) on the left half, a grey of 16 on the right.
void write_picture(const std::filesystem::path& file) {
  IndexedImage image{320, 200, std::vector<std::uint8_t>(320 * 200), {}, 3};
  for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = i % 320 < 160 ? 1 : 2;
  image.pixels[0] = 0;
  image.palette = {0, 0, 0, 248, 240, 224, 64, 64, 64};
  testing::write_bytes(file, encode_png(image));
}

TEST(FadeWarningsTest, StepCountsThatDoNotFitThePictureAreToldAtTheirKeysWithTheColoursAndLevels) {
  struct Case {
    const char* settings;  // after [settings], with cycling and the scrollers off
    std::vector<std::string> warnings;  // after "intro.toml:"
  };
  const std::vector<Case> cases = {
      {"fade_in_steps = 64\nfade_out_steps = 64\n", {}},
      {"fade_in_steps = 62\nfade_out_steps = 79\n", {}},
      {"fade_in_steps = 0\n", {}},
      {"fade_in_steps = 16\n",
       {"7:17: warning: fade_in_steps = 16 is below the picture's brightest component (62 of 63): the fade-in ends with "
        "every component at 16 at most and nothing raises them later, so palette entries 1 stay dim for the whole show "
        "(entry 1, #fbf3e3 in the picture, shows as #414141); fade_in_steps = 62 brings every colour in (a step raises "
        "each component by one unit, one step a refresh)"}},
      {"fade_out_steps = 16\n",
       {"7:18: warning: fade_out_steps = 16 ends before black: the picture's brightest component is 62 of 63, so when "
        "the text screen comes palette entries 1 are still lit (entry 1, #fbf3e3 in the picture, at #bab2a2); "
        "fade_out_steps = 62 ends on black (a step lowers each component by one unit, one step a refresh)"}},
      {"fade_out_steps = 200\n",
       {"7:18: warning: fade_out_steps = 200: the screen is black after 62 steps (the picture's brightest component), "
        "then stays black for 138 more refreshes (1.97 s) before the text screen; fade_out_steps = 62 ends as it turns "
        "black"}},
      {"fade_out_steps = 80\n",
       {"7:18: warning: fade_out_steps = 80: the screen is black after 62 steps (the picture's brightest component), "
        "then stays black for 18 more refreshes (0.26 s) before the text screen; fade_out_steps = 62 ends as it turns "
        "black"}},
      // The wipes leave the palette alone: the counts do nothing then.
      {"fade_in_steps = 16\nfade_out_steps = 200\nentry_mode = 0\nexit_mode = 2\n", {}},
      // Cycled entries show the picture's colours from the first pass of the frame loop on.
      {"fade_in_steps = 16\n[palette]\ncycle = { from = 1, to = 1 }\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    ScratchDir dir;
    write_picture(dir / "picture.png");
    testing::write_text(dir / "intro.toml", std::string("[picture]\nfile = \"picture.png\"\n[scroller2]\nenabled = false\n"
                                                        "[settings]\ncycle_enabled = false\n") + c.settings);
    BuildNotes notes;
    build_block(dir / "intro.toml", {}, &notes);
    std::vector<std::string> expected;
    for (const std::string& w : c.warnings) expected.push_back((dir / "intro.toml").string() + ":" + w);
    EXPECT_EQ(notes.warnings, expected);
  }
}

TEST(FadeWarningsTest, CheckTellsThemForABlockFileTooAndAFadeLeftAtItsDefaultAtTheManifest) {
  ScratchDir dir;
  IndexedImage image{320, 200, std::vector<std::uint8_t>(320 * 200, 1), {}, 2};
  image.palette = {0, 0, 0, 80, 80, 80};  // 20 at 6 bits: the default 64 steps hold black for 44 refreshes
  testing::write_bytes(dir / "dim.png", encode_png(image));
  testing::write_text(dir / "intro.toml", "[picture]\nfile = \"dim.png\"\n[scroller2]\nenabled = false\n"
                                          "[settings]\ncycle_enabled = false\n");
  const std::string manifest = (dir / "intro.toml").string(), block = (dir / "dim.block").string();
  const std::string advice = "warning: fade_out_steps = 64: the screen is black after 20 steps (the picture's "
                             "brightest component), then stays black for 44 more refreshes (0.63 s) before the text "
                             "screen; fade_out_steps = 20 ends as it turns black\n";
  const testing::CommandResult built = testing::run_introkit("build '" + manifest + "' -o '" + block + "'");
  EXPECT_EQ(built.output, "introkit: " + manifest + ": " + advice);
  const testing::CommandResult checked = testing::run_introkit("check '" + block + "'");
  EXPECT_EQ(checked.exit_code, 0);
  EXPECT_EQ(checked.output, "introkit: " + block + ": " + advice + block + ": a block that keeps every limit\n");
}

}  // namespace
}  // namespace intro::kit
