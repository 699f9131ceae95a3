// introkit watch: builds again on every save, restarts the show, keeps the last good one on an error.
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "kit/defaults.hpp"
#include "kit/kit_support.hpp"

namespace intro::kit {
namespace {

using testing::ScratchDir;
using testing::write_text;

// Waits up to 10 s for `done`.
template <typename F>
bool eventually(F done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string played_message(const ScratchDir& dir, int n) {
  const std::vector<std::uint8_t> block = testing::read_bytes(dir / ("played" + std::to_string(n) + ".block"));
  if (block.size() != kBlockBytes) return "";
  std::vector<std::uint8_t> copy = block;
  std::string m = plain_exit_message(IntroData(std::span<std::uint8_t, kBlockBytes>(copy.data(), kBlockBytes)));
  return m.erase(m.find_last_not_of(' ') + 1);
}

TEST(WatchTest, EverySaveRestartsTheShowAndABrokenBuildLeavesTheLastGoodOnePlaying) {
  ScratchDir dir;
  // A player that keeps each block it is given and plays until it is stopped.
  write_text(dir / "player.sh", "#!/bin/sh\nn=$(($(cat '" + (dir / "count").string() + "' 2>/dev/null || echo 0) + 1))\n"
                                "cp \"$2\" '" + dir.path().string() + "'/played$n.block\necho $n > '" +
                                (dir / "count").string() + "'\nexec sleep 60\n");
  ASSERT_EQ(testing::run_command("chmod +x '" + (dir / "player.sh").string() + "'").exit_code, 0);
  write_text(dir / "intro.toml", "[message]\ntext = \"one\"\n");
  const std::string log = (dir / "log").string();
  ASSERT_EQ(std::system((std::string("'") + INTRO_KIT + "' watch '" + (dir / "intro.toml").string() + "' --poll-ms 20 --player '" +
                         (dir / "player.sh").string() + "' >'" + log + "' 2>&1 & echo $! >'" + (dir / "pid").string() + "'")
                            .c_str()),
            0);
  const pid_t pid = std::stoi(testing::run_command("cat '" + (dir / "pid").string() + "'").output);
  auto shows = [&] { return testing::run_command("cat '" + (dir / "count").string() + "' 2>/dev/null").output; };
  ASSERT_TRUE(eventually([&] { return shows() == "1\n"; })) << testing::run_command("cat '" + log + "'").output;
  EXPECT_EQ(played_message(dir, 1), "one");

  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  write_text(dir / "intro.toml", "[message]\ntext = \"two, a longer one\"\n");
  ASSERT_TRUE(eventually([&] { return shows() == "2\n"; }));
  EXPECT_EQ(played_message(dir, 2), "two, a longer one");

  write_text(dir / "intro.toml", "[message]\ntext = 3\n");
  ASSERT_TRUE(eventually([&] {
    return testing::run_command("cat '" + log + "'").output.find("the last good build goes on playing") != std::string::npos;
  }));
  EXPECT_EQ(shows(), "2\n");
  EXPECT_NE(testing::run_command("cat '" + log + "'").output.find("intro.toml:2:8: text is an integer"), std::string::npos);

  write_text(dir / "intro.toml", "[message]\ntext = \"four\"\n");
  ASSERT_TRUE(eventually([&] { return shows() == "3\n"; }));
  EXPECT_EQ(played_message(dir, 3), "four");

  ::kill(pid, SIGINT);
  EXPECT_TRUE(eventually([&] { return ::kill(pid, 0) != 0; })) << "watch ends on Ctrl+C";
}

TEST(ManifestPlayTest, ThePlayerPlaysAManifestAsTheBlockItBuildsAndRefusesABrokenOneWithItsPlace) {
  auto digest = [](const std::string& args) {
    const testing::CommandResult r = testing::run_command(std::string("'") + INTRO_PLAYER + "' --headless --key-at 200 --digest " + args);
    return r.output.substr(0, r.output.find(','));
  };
  EXPECT_EQ(digest("'" INTRO_SOURCE_DIR "/data/intro.toml'"), digest(""));
  ScratchDir dir;
  write_text(dir / "bad.toml", "[settings]\nfade_in_steps = 300\n");
  const testing::CommandResult r =
      testing::run_command(std::string("'") + INTRO_PLAYER + "' --headless --key-at 200 '" + (dir / "bad.toml").string() + "'");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.output.find("intro: " + (dir / "bad.toml").string() + ":2:17: fade_in_steps = 300 is out of range"), std::string::npos)
      << r.output;
}

}  // namespace
}  // namespace intro::kit
