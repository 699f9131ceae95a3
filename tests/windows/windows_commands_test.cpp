// introkit.exe's commands that run other programs or wait for keys, under
// wine: record against the Linux introkit's bytes, play-music through the
// Windows player's sound device, studio's page and the open it asks of
// Windows, watch's shows (a save plays the new build, the show before
// closes, the player ends with watch). Skipped with the reason where wine,
// Xvfb or the windows preset's programs are missing.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "audio/music_support.hpp"
#include "command.hpp"
#include "correlation.hpp"
#include "kit/kit_support.hpp"
#include "window/x_server.hpp"
#include "windows/wine.hpp"

namespace intro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::read_file;
using testing::windows_path;
using testing::write_text;

class WindowsCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = testing::missing_wine(); !why.empty()) GTEST_SKIP() << why;
    kit_ = testing::windows_program("introkit.exe");
    if (kit_.empty()) GTEST_SKIP() << testing::windows_build_missing("introkit.exe");
    prefix_ = std::make_unique<testing::WinePrefix>(dir_);
    ASSERT_TRUE(prefix_->ok()) << "the wine prefix was not made in " << dir_;
  }

  // introkit.exe with `args` under wine, its output as it comes; `env`
  // (NAME, VALUE) added to the prefix's.
  std::unique_ptr<testing::Running> start(const std::vector<std::string>& args,
                                          std::vector<std::pair<std::string, std::string>> env = {}) {
    std::vector<std::string> argv{INTRO_WINE, kit_.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    for (const auto& e : std::vector<std::pair<std::string, std::string>>{
             {"WINEPREFIX", prefix_->path().string()}, {"WINEDEBUG", "-all"}, {"WINEDLLOVERRIDES", "mscoree,mshtml="},
             {"HOME", prefix_->home().string()}}) {
      env.push_back(e);
    }
    return std::make_unique<testing::Running>(argv, env);
  }

  testing::ScratchDir scratch_{"intro-winecmd"};
  fs::path dir_ = scratch_.path();
  fs::path kit_;
  std::unique_ptr<testing::WinePrefix> prefix_;
};

TEST_F(WindowsCommandsTest, RecordWritesTheLinuxBytesAndRefusesVideoWithoutFfmpegExe) {
  struct Case {
    const char* what;
    std::string out;  // under dir_, for both
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"a GIF", "intro.gif", {"--key-at", "100"}},
      {"a WebP at twice the size", "intro.webp", {"--key-at", "20", "--scale", "2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string args;
    for (const std::string& a : c.args) args += " " + a;
    const testing::CommandResult linux_run =
        testing::run_command(std::string(INTRO_KIT) + " record -o '" + (dir_ / ("linux-" + c.out)).string() + "'" + args);
    ASSERT_EQ(linux_run.exit_code, 0) << linux_run.output;
    const testing::CommandResult windows_run =
        prefix_->run("'" + kit_.string() + "' record -o '" + windows_path(dir_ / ("windows-" + c.out)) + "'" + args);
    ASSERT_EQ(windows_run.exit_code, 0) << windows_run.output;
    const std::vector<std::uint8_t> linux_bytes = testing::read_bytes(dir_ / ("linux-" + c.out));
    ASSERT_GT(linux_bytes.size(), 1000u);
    EXPECT_TRUE(linux_bytes == testing::read_bytes(dir_ / ("windows-" + c.out))) << "the files differ";
  }
  // PNG frames into a folder introkit.exe makes, each frame the Linux one.
  ASSERT_EQ(testing::run_command(std::string(INTRO_KIT) + " record --frames '" + (dir_ / "linux-frames").string() +
                                 "' --key-at 3").exit_code, 0);
  const testing::CommandResult frames =
      prefix_->run("'" + kit_.string() + "' record --frames '" + windows_path(dir_ / "windows-frames") + "' --key-at 3");
  ASSERT_EQ(frames.exit_code, 0) << frames.output;
  int compared = 0;
  for (const fs::directory_entry& f : fs::directory_iterator(dir_ / "linux-frames")) {
    EXPECT_TRUE(testing::read_bytes(f.path()) == testing::read_bytes(dir_ / "windows-frames" / f.path().filename()))
        << f.path().filename();
    ++compared;
  }
  EXPECT_GT(compared, 100);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "windows-frames"), fs::directory_iterator()), compared);

  const testing::CommandResult video = prefix_->run("'" + kit_.string() + "' record -o '" +
                                                    windows_path(dir_ / "intro.mp4") + "' --key-at 100");
  EXPECT_EQ(video.exit_code, 1) << video.output;
  EXPECT_NE(video.output.find("introkit record: writing .mp4 needs ffmpeg.exe, which is neither beside introkit.exe "
                              "nor on PATH; put a Windows build of it there or record a .gif, .webp or PNG frames"),
            std::string::npos)
      << video.output;
  EXPECT_FALSE(fs::exists(dir_ / "intro.mp4"));
}

// The built-in tune through the Windows player's sound device, written to a
// file as it would be heard (INTRO_SOUND_FILE), against the headless run's
// music; a key in its console fades it out to silence. The console is
// wine's on a terminal (script(1) makes one), so the key comes as a console
// key press, as in a Command Prompt.
TEST_F(WindowsCommandsTest, PlayMusicPlaysTheShowsMusicUntilAKeyInItsConsoleFadesItOut) {
  if (!fs::exists("/usr/bin/script")) GTEST_SKIP() << "script is not installed (Debian's bsdutils)";
  const fs::path sound = dir_ / "sound.raw";
  const std::string command = std::string("'") + INTRO_WINE + "' '" + kit_.string() + "' play-music '" +
                              windows_path(fs::path(INTRO_SOURCE_DIR) / "data" / "music.mod") + "'";
  const std::unique_ptr<testing::Running> play = std::make_unique<testing::Running>(
      std::vector<std::string>{"/usr/bin/script", "-qefc", command, "/dev/null"},
      std::vector<std::pair<std::string, std::string>>{
          {"WINEPREFIX", prefix_->path().string()}, {"WINEDEBUG", "-all"}, {"WINEDLLOVERRIDES", "mscoree,mshtml="},
          {"HOME", prefix_->home().string()}, {"INTRO_SOUND_FILE", windows_path(sound)}});
  // Three seconds heard, then a key.
  const auto until = Clock::now() + 30s;
  std::error_code ec;
  while (Clock::now() < until && (!fs::exists(sound) || fs::file_size(sound, ec) < 3 * 48'000 * 4)) {
    std::this_thread::sleep_for(20ms);
  }
  play->type("x");
  const std::optional<int> status = play->wait_end(30s);
  ASSERT_TRUE(status) << play->output();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << play->output();

  const std::string raw = read_file(sound);
  std::vector<std::int16_t> heard(raw.size() / 2);
  std::memcpy(heard.data(), raw.data(), heard.size() * 2);
  const fs::path wav = dir_ / "headless.wav";
  ASSERT_EQ(testing::run_command(std::string(INTRO_PLAYER) + " --headless --key-at 5000 --audio '" + wav.string() + "'")
                .exit_code, 0);
  const std::optional<testing::Wav> headless = testing::read_wav(wav);
  ASSERT_TRUE(headless) << "not a WAV: " << wav;
  // Loudness in 50 ms steps over the first 2.5 s; the device plays silence before the first refresh.
  std::vector<double> got = testing::loudness(heard, 4'800);
  while (!got.empty() && got.front() == 0) got.erase(got.begin());
  std::vector<double> want = testing::loudness(headless->samples, 4'800);
  while (!want.empty() && want.front() == 0) want.erase(want.begin());
  ASSERT_GE(got.size(), 60u) << "heard " << got.size() << " steps";
  got.resize(50);
  want.resize(50);
  EXPECT_GE(testing::correlation(got, want), 0.95);
  // Faded out: its last buffer is the fade's tail, under 1 % of the full level, or silence.
  int loudest = 0, last = 0;
  for (std::size_t i = 0; i < heard.size(); ++i) {
    loudest = std::max(loudest, std::abs(int{heard[i]}));
    if (i + 1024 >= heard.size()) last = std::max(last, std::abs(int{heard[i]}));
  }
  EXPECT_GT(loudest, 1000) << "the tune was heard";
  EXPECT_LT(last, loudest / 100) << "at its end";
}

// The page beside introkit.exe, as the zip has it, with a Windows user's
// project in it, and the open asked of Windows for .html files (the
// prefix's program for them hands it to xdg-open, here one that notes it).
TEST_F(WindowsCommandsTest, StudioWritesThePageWithTheProjectAndAsksWindowsToOpenIt) {
  const fs::path bin = dir_ / "zip";
  fs::create_directories(bin);
  fs::copy_file(kit_, bin / "introkit.exe");
  write_text(bin / "studio.html", "<script id=\"studio-project\" type=\"application/json\">@STUDIO_PROJECT@</script>\n");
  const fs::path project = dir_ / "my intro";
  write_text(project / "intro.toml", "[message]\r\ntext = \"hello\"\r\n");
  write_text(project / "texts" / "caf\xc3\xa9.txt", "hello");
  const fs::path tools = dir_ / "tools";
  const fs::path opened = dir_ / "opened.txt";
  write_text(tools / "xdg-open", "#!/bin/sh\necho \"$1\" > '" + opened.string() + "'\n");
  fs::permissions(tools / "xdg-open", fs::perms::owner_all);
  // A Windows with a browser: .html files are opened by the program for web pages.
  ASSERT_EQ(prefix_->run("reg add 'HKCR\\.html' /ve /d htmlfile /f").exit_code, 0);

  const testing::CommandResult r = testing::run_command(
      "cd '" + prefix_->home().string() + "' && PATH='" + tools.string() + "':\"$PATH\" " + testing::wine_env(prefix_->path()) +
      INTRO_WINE + " '" + (bin / "introkit.exe").string() + "' studio '" + windows_path(project) + "' 2>&1");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  // C:\users\NAME\Temp\introkit-studio-XXXXXX\studio.html, in the prefix's drive C.
  std::string shown = r.output.substr(0, r.output.find_first_of("\r\n"));
  ASSERT_EQ(shown.rfind("C:\\", 0), 0u) << r.output;
  ASSERT_TRUE(shown.ends_with("\\studio.html")) << r.output;
  for (char& c : shown) c = c == '\\' ? '/' : c;
  const fs::path page = prefix_->path() / "drive_c" / shown.substr(3);
  const std::string text = read_file(page);
  EXPECT_NE(text.find("\"intro.toml\":\"W21lc3NhZ2VdDQp0ZXh0ID0gImhlbGxvIg0K\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"texts/caf\xc3\xa9.txt\":\"aGVsbG8=\""), std::string::npos) << text;
  // The shell opens it as soon as ShellExecuteEx returns: wait for the note.
  const auto until = Clock::now() + 20s;
  while (Clock::now() < until && read_file(opened).empty()) std::this_thread::sleep_for(20ms);
  std::string url = read_file(opened);
  url.erase(url.find_last_not_of("\r\n") + 1);
  ASSERT_EQ(url.rfind("file://", 0), 0u) << url;
  EXPECT_EQ(fs::canonical(url.substr(7)), fs::canonical(page));
}

// Each save builds and plays the new build; after a show ends a key plays
// the last build again. The player is intro.exe beside introkit.exe, here
// headless so that each show ends with its closing message at once.
TEST_F(WindowsCommandsTest, WatchPlaysEachSaveAndAKeyPlaysTheLastBuildAgain) {
  const fs::path manifest = dir_ / "intro.toml";
  write_text(manifest, "[message]\ntext = \"first build\"\n");
  const std::unique_ptr<testing::Running> w =
      start({"watch", windows_path(manifest), "--poll-ms", "50", "--", "--headless", "--key-at", "10"});
  const std::string ended = windows_path(manifest) + ": the show ended; save a file or press a key to play it again";
  ASSERT_TRUE(w->wait_for(windows_path(manifest) + ": built, playing (build 1)")) << w->output();
  ASSERT_TRUE(w->wait_for("first build")) << w->output();
  ASSERT_TRUE(w->wait_for(ended)) << w->output();
  write_text(dir_ / "intro.toml.new", "[message]\r\ntext = \"second build\"\r\n");
  fs::rename(dir_ / "intro.toml.new", manifest);
  ASSERT_TRUE(w->wait_for(windows_path(manifest) + ": built, playing (build 2)")) << w->output();
  ASSERT_TRUE(w->wait_for("second build")) << w->output();
  ASSERT_TRUE(w->wait_for(ended)) << w->output();
  w->type("k");
  ASSERT_TRUE(w->wait_for(windows_path(manifest) + ": playing build 2 again")) << w->output();
  ASSERT_TRUE(w->wait_for("second build")) << w->output();
  ASSERT_TRUE(w->wait_for(ended)) << w->output();
  // Ctrl+C (wine makes SIGINT the console's Ctrl+C) ends watch with 130.
  ::kill(w->pid(), SIGINT);
  const std::optional<int> status = w->wait_end();
  ASSERT_TRUE(status) << w->output();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 130) << *status << w->output();
}

// The window's show: a save closes it in order (its present log ends with
// the close) before the new build plays; whatever ends watch, even a kill,
// takes the player's window with it.
TEST_F(WindowsCommandsTest, WatchClosesTheShowBeforeTheNextAndThePlayerEndsWithWatch) {
  if (const std::string tool = testing::missing_x_tool(); !tool.empty()) GTEST_SKIP() << tool << " is not installed";
  testing::XServer x;
  ASSERT_TRUE(x.start()) << "Xvfb did not start";
  const fs::path manifest = dir_ / "intro.toml";
  const fs::path log = dir_ / "present.log";
  write_text(manifest, "[message]\ntext = \"first build\"\n");
  const std::unique_ptr<testing::Running> w = start(
      {"watch", windows_path(manifest), "--poll-ms", "50", "--", "--mute", "--present-log", windows_path(log)},
      {{"DISPLAY", x.display()}});
  ASSERT_TRUE(w->wait_for(windows_path(manifest) + ": built, playing (build 1)")) << w->output();
  ASSERT_FALSE(x.find_window("^intro$").empty()) << w->output();
  write_text(dir_ / "intro.toml.new", "[message]\ntext = \"second build\"\n");
  fs::rename(dir_ / "intro.toml.new", manifest);
  ASSERT_TRUE(w->wait_for(windows_path(manifest) + ": built, playing (build 2)")) << w->output();
  // The first show was closed as its close box closes it, and printed its message.
  EXPECT_NE(w->output().find("first build"), std::string::npos) << w->output();
  const std::string first_log = read_file(log);
  EXPECT_NE(first_log.find("\nclose "), std::string::npos) << first_log;
  ASSERT_FALSE(x.find_window("^intro$").empty()) << w->output();
  ::kill(w->pid(), SIGKILL);
  ASSERT_TRUE(w->wait_end()) << w->output();
  // The job object ends the player with watch: its window goes.
  const auto until = Clock::now() + 20s;
  while (Clock::now() < until && !x.run("xdotool search --onlyvisible --name '^intro$' 2>/dev/null").empty()) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(x.run("xdotool search --onlyvisible --name '^intro$' 2>/dev/null"), "");
}

}  // namespace
}  // namespace intro
