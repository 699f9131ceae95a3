// introkit watch: builds again on every save, restarts the show, keeps the last good one on an error.
#include <chrono>
#include <csignal>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "kit/defaults.hpp"
#include "case_names.hpp"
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

// Saves as most editors do: the whole new file put in place at once. A save
// written in place can be seen between its truncation and its text on a busy
// machine; watch then builds an empty manifest, plays it, and restarts again
// when the text comes, which is right but not what these tests count.
void save(const std::filesystem::path& file, std::string_view text) {
  const std::filesystem::path next = file.string() + ".new";
  write_text(next, text);
  std::filesystem::rename(next, file);
}

std::string played_message(const ScratchDir& dir, int n) {
  const std::vector<std::uint8_t> block = testing::read_bytes(dir / ("played" + std::to_string(n) + ".block"));
  if (block.size() != kBlockBytes) return "";
  std::string m = plain_exit_message(ConstIntroData(ConstBlockSpan(block.data(), kBlockBytes)));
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
  save(dir / "intro.toml", "[message]\ntext = \"two, a longer one\"\n");
  ASSERT_TRUE(eventually([&] { return shows() == "2\n"; }));
  EXPECT_EQ(played_message(dir, 2), "two, a longer one");

  save(dir / "intro.toml", "[message]\ntext = 3\n");
  ASSERT_TRUE(eventually([&] {
    return testing::run_command("cat '" + log + "'").output.find("the last good build goes on playing") != std::string::npos;
  }));
  EXPECT_EQ(shows(), "2\n");
  EXPECT_NE(testing::run_command("cat '" + log + "'").output.find("intro.toml:2:8: text is an integer"), std::string::npos);

  save(dir / "intro.toml", "[message]\ntext = \"four\"\n");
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

namespace intro::kit {
namespace {

struct WatchEnd {
  const char* what;
  int signal;
  bool folder_removed;  // SIGKILL cannot be caught: only the player's parent-death signal works then
};

void PrintTo(const WatchEnd& c, std::ostream* os) { *os << c.what; }

class WatchEndTest : public ::testing::TestWithParam<WatchEnd> {};

// Whatever ends watch ends its player; a signal it can catch also takes its
// folder of blocks, which never holds more than the block playing and the next.
TEST_P(WatchEndTest, EndsThePlayerAndLeavesNoFolderOfBlocks) {
  const WatchEnd c = GetParam();
  ScratchDir dir;
  const std::filesystem::path tmp = dir / "tmp";
  std::filesystem::create_directories(tmp);
  write_text(dir / "player.sh", "#!/bin/sh\necho $$ > '" + (dir / "player.pid").string() + "'\nexec sleep 60\n");
  ASSERT_EQ(testing::run_command("chmod +x '" + (dir / "player.sh").string() + "'").exit_code, 0);
  write_text(dir / "intro.toml", "[message]\ntext = \"one\"\n");
  const pid_t watch = ::fork();
  ASSERT_GE(watch, 0);
  if (watch == 0) {
    ::setenv("TMPDIR", tmp.c_str(), 1);
    const std::string manifest = (dir / "intro.toml").string(), player = (dir / "player.sh").string();
    ::execl(INTRO_KIT, INTRO_KIT, "watch", manifest.c_str(), "--poll-ms", "20", "--player", player.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  auto player_pid = [&] {
    const std::string text = testing::read_file(dir / "player.pid");
    return text.empty() ? -1 : std::stoi(text);
  };
  auto blocks = [&] {
    int n = 0;
    for (const auto& folder : std::filesystem::directory_iterator(tmp)) {
      for (const auto& f : std::filesystem::directory_iterator(folder.path())) n += f.path().extension() == ".block";
    }
    return n;
  };
  ASSERT_TRUE(eventually([&] { return player_pid() > 0; }));
  for (int n = 2; n <= 5; ++n) {
    const pid_t before = player_pid();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    save(dir / "intro.toml", "[message]\ntext = \"save " + std::to_string(n) + "\"\n");
    ASSERT_TRUE(eventually([&] { return player_pid() != before && player_pid() > 0; })) << "save " << n;
    EXPECT_LE(blocks(), 2) << "save " << n;
  }
  EXPECT_TRUE(eventually([&] { return blocks() == 1; }));
  const pid_t player = player_pid();
  ::kill(watch, c.signal);
  int status = 0;
  ASSERT_EQ(::waitpid(watch, &status, 0), watch);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
  EXPECT_TRUE(testing::process_ended(player)) << "the player plays on";
  if (c.folder_removed) {
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
  }
}

INSTANTIATE_TEST_SUITE_P(Ends, WatchEndTest,
                         ::testing::Values(WatchEnd{"SIGQUIT", SIGQUIT, true}, WatchEnd{"SIGTERM", SIGTERM, true},
                                           WatchEnd{"SIGKILL", SIGKILL, false}),
                         testing::case_name<WatchEnd>);

}  // namespace
}  // namespace intro::kit
