// introkit check and [music]: a module INTRO.EXE will not play is told at the [music] line, before export --exe.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/kit_support.hpp"

namespace intro::kit {
namespace {

using testing::ScratchDir;

// An Impulse Tracker module of one empty pattern, played once: libopenmpt
// reads it; INTRO.EXE has no IT player.
std::vector<std::uint8_t> small_it() {
  std::vector<std::uint8_t> b(0xC0, 0);
  std::memcpy(b.data(), "IMPM", 4);
  std::memcpy(b.data() + 4, "it tune", 7);
  auto u16 = [&b](std::size_t at, unsigned v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  u16(0x20, 2);       // orders: 0 and the end mark
  u16(0x26, 1);       // one pattern
  u16(0x28, 0x0214);  // made with, and for, version 2.14
  u16(0x2A, 0x0214);
  u16(0x2C, 9);       // stereo, linear slides
  b[0x30] = 128;      // global volume
  b[0x31] = 48;       // mixing volume
  b[0x32] = 6;        // speed
  b[0x33] = 125;      // tempo
  b[0x34] = 128;      // separation
  for (std::size_t i = 0; i < 64; ++i) b[0x40 + i] = 32, b[0x80 + i] = 64;
  b.push_back(0);
  b.push_back(255);
  const std::uint32_t pattern = static_cast<std::uint32_t>(b.size()) + 4;
  for (int k = 0; k < 4; ++k) b.push_back(static_cast<std::uint8_t>(pattern >> (8 * k)));
  const std::uint8_t head[8] = {64, 0, 64, 0, 0, 0, 0, 0};  // 64 bytes of 64 rows, each only its end mark
  b.insert(b.end(), head, head + 8);
  b.resize(b.size() + 64, 0);
  return b;
}

TEST(MusicCheckTest, CheckWarnsAtTheMusicLineWhenIntroExeWillNotPlayTheModuleAndNotForOneItPlays) {
  ScratchDir dir;
  testing::write_bytes(dir / "tune.it", small_it());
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
    EXPECT_EQ(r.output.find(warning) != std::string::npos, tune == "tune.it") << r.output;
    EXPECT_NE(r.output.find(manifest + ": builds; the block keeps every limit\n"), std::string::npos) << r.output;
  }
}

}  // namespace
}  // namespace intro::kit
