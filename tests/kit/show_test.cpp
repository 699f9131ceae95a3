// introkit show: the palette it loads as RGB, with the row colours and the cycle, and names that cannot reach the terminal raw.
#include <string>

#include <gtest/gtest.h>

#include "kit/kit_support.hpp"

namespace intro::kit {
namespace {

using testing::ScratchDir;

TEST(ShowTest, PrintsThePaletteItLoadsAsRgbWithTheRowColoursAndTheCycle) {
  ScratchDir dir;
  // The ramp gives entries 160 and 161 its two ends; the cycle spreads white to black over four
  // entries in steps of 85: 255, 170, 85, 0.
  testing::write_text(dir / "intro.toml",
                      "[palette]\nramp = { from = 160, to = 161, colours = [\"red\", \"navy\"] }\n"
                      "cycle = { from = 200, to = 203, colours = [\"#ffffff\", \"#000000\"] }\n"
                      "[scroller2]\nrow_colours = [160, 161, 160, 161, 160, 161, 160, 161, 160, 161, 160, 161, 160, 161, "
                      "160, 161]\n");
  const testing::CommandResult r = testing::run_introkit("show '" + (dir / "intro.toml").string() + "'");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  // Navy's 128 (0x80) is expected back as 0x82: level 32 of a six-bit VGA palette widens to 130.
  // The leading newline ties each text to the start of an output line.
  for (const char* line : {
           "\n  row colours as shown: #ff0000 #000082 #ff0000 #000082 #ff0000 #000082 #ff0000 #000082\n"
           "                        #ff0000 #000082 #ff0000 #000082 #ff0000 #000082 #ff0000 #000082\n",
           "\n  160-167 #ff0000 #000082 #000000 #000000 #000000 #000000 #000000 #000000\n",
           "\n  200-207 #ffffff #aaaaaa #555555 #000000 #000000 #000000 #000000 #000000\n",
           "\n  cycling: entries 200-203 rotate by one entry a refresh, with the colours of entries 200-203\n",
       }) {
    EXPECT_NE(r.output.find(line), std::string::npos) << line << "\nin:\n" << r.output;
  }
}

TEST(ShowTest, AMusicFileNameWithControlBytesIsPrintedEscapedAsCheckPrintsIt) {
  ScratchDir dir;
  // ESC ]0; up to BEL sets a terminal's window title, so this name printed raw would act on the
  // terminal.
  const std::string name = "t\x1b]0;owned\x07.mod";
  std::filesystem::copy_file(INTRO_SOURCE_DIR "/data/music.mod", dir / name);
  testing::write_text(dir / "intro.toml", "[music]\nfile = \"t\\u001b]0;owned\\u0007.mod\"\nstart_order = 99\n");
  const std::string refused = testing::run_introkit("check '" + (dir / "intro.toml").string() + "'").output;
  // Without start_order the manifest loads, so show reaches its music line.
  testing::write_text(dir / "intro.toml", "[music]\nfile = \"t\\u001b]0;owned\\u0007.mod\"\n");
  const std::string shown = testing::run_introkit("show '" + (dir / "intro.toml").string() + "'").output;
  // The doubled backslash makes this the four visible characters \x1B, not the ESC byte.
  const std::string escaped = (dir / "t\\x1B]0;owned\\x07.mod").string();
  EXPECT_NE(shown.find("\nmusic: " + escaped + ": \"Neon Horizon\""), std::string::npos) << shown;
  EXPECT_EQ(shown.find('\x1b'), std::string::npos);
  EXPECT_NE(refused.find(escaped + " has 7 (0 to 6)"), std::string::npos) << refused;
  EXPECT_EQ(refused.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace intro::kit
