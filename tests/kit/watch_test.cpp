// introkit watch: builds again on every save, restarts the show, keeps the last good one on an error, and plays
// again after a show ended.
#include <csignal>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "kit/defaults.hpp"
#include "case_names.hpp"
#include "kit/kit_support.hpp"

namespace intro::kit {
namespace {

using testing::Running;
using testing::ScratchDir;
using testing::write_text;

// Saves as most editors do: the whole new file put in place at once. A save
// written in place can be seen between its truncation and its text on a busy
// machine; watch then builds an empty manifest, plays it, and restarts again
// when the text comes, which is right but not what these tests count.
void save(const std::filesystem::path& file, std::string_view text) {
  const std::filesystem::path next = file.string() + ".new";
  write_text(next, text);
  std::filesystem::rename(next, file);
}

// A player that says "played N: MESSAGE" for the Nth block it is given (the
// block's closing message), then plays until it is stopped, or with `ends`
// ends at once with exit code `ends`.
std::filesystem::path fake_player(const ScratchDir& dir, std::optional<int> ends = std::nullopt) {
  const std::string count = (dir / "count").string();
  write_text(dir / "player.sh",
             "#!/bin/sh\nn=$(($(cat '" + count + "' 2>/dev/null || echo 0) + 1))\necho $n > '" + count + "'\n"
             "cp \"$2\" '" + dir.path().string() + "'/played$n.block\necho \"player $$ played $n\"\n" +
                 (ends ? "exit " + std::to_string(*ends) + "\n" : "exec sleep 60\n"));
  std::filesystem::permissions(dir / "player.sh", std::filesystem::perms::owner_all);
  return dir / "player.sh";
}

std::string played_message(const ScratchDir& dir, int n) {
  const std::vector<std::uint8_t> block = testing::read_bytes(dir / ("played" + std::to_string(n) + ".block"));
  if (block.size() != kBlockBytes) return "";
  std::string m = plain_exit_message(ConstIntroData(ConstBlockSpan(block.data(), kBlockBytes)));
  return m.erase(m.find_last_not_of(' ') + 1);
}

Running watch(const ScratchDir& dir, const std::filesystem::path& player, std::vector<std::string> extra = {},
              const std::vector<std::pair<std::string, std::string>>& env = {}) {
  std::vector<std::string> args{INTRO_KIT, "watch", (dir / "intro.toml").string(), "--poll-ms", "20", "--player",
                                player.string()};
  args.insert(args.end(), extra.begin(), extra.end());
  return Running(args, env);
}

TEST(WatchTest, EverySaveRestartsTheShowAndABrokenBuildLeavesTheLastGoodOnePlaying) {
  ScratchDir dir;
  write_text(dir / "intro.toml", "[message]\ntext = \"one\"\n");
  Running w = watch(dir, fake_player(dir));
  ASSERT_TRUE(w.wait_for(" played 1\n")) << w.output();
  EXPECT_EQ(played_message(dir, 1), "one");

  save(dir / "intro.toml", "[message]\ntext = \"two, a longer one\"\n");
  ASSERT_TRUE(w.wait_for(" played 2\n")) << w.output();
  EXPECT_EQ(played_message(dir, 2), "two, a longer one");

  save(dir / "intro.toml", "[message]\ntext = 3\n");
  ASSERT_TRUE(w.wait_for("intro.toml:2:8: text is an integer")) << w.output();
  ASSERT_TRUE(w.wait_for("introkit: the last good build goes on playing\n")) << w.output();
  EXPECT_FALSE(w.came(" played 3")) << w.output();

  save(dir / "intro.toml", "[message]\ntext = \"four\"\n");
  ASSERT_TRUE(w.wait_for(" played 3\n")) << w.output();
  EXPECT_EQ(played_message(dir, 3), "four");

  ::kill(w.pid(), SIGINT);
  const std::optional<int> status = w.wait_end();
  ASSERT_TRUE(status) << "watch ends on Ctrl+C: " << w.output();
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGINT) << "by it, as the shell expects: " << *status;
}

TEST(WatchTest, AfterAShowEndsAKeyPlaysTheLastBuildAgainAndASavePlaysTheNewOne) {
  ScratchDir dir;
  write_text(dir / "intro.toml", "[message]\ntext = \"one\"\n");
  Running w = watch(dir, fake_player(dir, 0));
  const std::string ended = (dir / "intro.toml").string() + ": the show ended; save a file or press a key to play it "
                                                           "again (Ctrl+C ends watch)\n";
  ASSERT_TRUE(w.wait_for(" played 1\n")) << w.output();
  ASSERT_TRUE(w.wait_for(ended)) << w.output();
  w.type("x");
  ASSERT_TRUE(w.wait_for(" played 2\n")) << w.output();
  // Said by watch as the player starts: before or after the player's own line.
  EXPECT_TRUE(w.wait_for_anywhere((dir / "intro.toml").string() + ": playing build 1 again\n")) << w.output();
  EXPECT_EQ(played_message(dir, 2), "one");
  ASSERT_TRUE(w.wait_for(ended)) << w.output();
  save(dir / "intro.toml", "[message]\ntext = \"two\"\n");
  ASSERT_TRUE(w.wait_for(" played 3\n")) << w.output();
  EXPECT_EQ(played_message(dir, 3), "two");
  ASSERT_TRUE(w.wait_for(ended)) << w.output();
  ::kill(w.pid(), SIGTERM);
  const std::optional<int> status = w.wait_end();
  ASSERT_TRUE(status) << w.output();
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << *status;
}

TEST(WatchTest, WithOnceOrAPlayerThatFailsWatchEndsWithTheShowsExitCode) {
  struct Case {
    const char* what;
    int player_exit;
    bool once;
  };
  for (const Case& c : {Case{"--once, the show ended", 0, true}, Case{"--once, a code", 3, true},
                        Case{"a player that fails", 1, false}}) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    write_text(dir / "intro.toml", "[message]\ntext = \"one\"\n");
    Running w = watch(dir, fake_player(dir, c.player_exit), c.once ? std::vector<std::string>{"--once"}
                                                                   : std::vector<std::string>{});
    const std::optional<int> status = w.wait_end();
    ASSERT_TRUE(status) << w.output();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == c.player_exit) << *status << "\n" << w.output();
    EXPECT_EQ(w.output().find("the show ended"), std::string::npos) << w.output();
  }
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
  write_text(dir / "intro.toml", "[message]\ntext = \"one\"\n");
  Running w = watch(dir, fake_player(dir), {}, {{"TMPDIR", tmp.string()}});
  auto blocks = [&] {
    int n = 0;
    for (const auto& folder : std::filesystem::directory_iterator(tmp)) {
      for (const auto& f : std::filesystem::directory_iterator(folder.path())) n += f.path().extension() == ".block";
    }
    return n;
  };
  ASSERT_TRUE(w.wait_for(" played 1\n")) << w.output();
  for (int n = 2; n <= 5; ++n) {
    save(dir / "intro.toml", "[message]\ntext = \"save " + std::to_string(n) + "\"\n");
    ASSERT_TRUE(w.wait_for(" played " + std::to_string(n) + "\n")) << "save " << n << ": " << w.output();
    // The block before was removed before this show started.
    EXPECT_EQ(blocks(), 1) << "save " << n;
  }
  const std::size_t at = w.output().rfind("player ");
  const pid_t player = std::stoi(w.output().substr(at + 7));
  ::kill(w.pid(), c.signal);
  const std::optional<int> status = w.wait_end();  // the player shares the pipe: its end is the player's too
  ASSERT_TRUE(status) << "the player plays on: " << w.output();
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.signal) << *status;
  EXPECT_TRUE(testing::process_ended(player));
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
