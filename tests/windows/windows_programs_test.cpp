// The Windows programs end to end under wine, in Xvfb: the exported player
// (introkit export --win) against the headless player, intro.exe and
// introkit.exe against their Linux builds. Skipped with the reason where
// wine, Xvfb or the Windows build is missing.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/music_support.hpp"
#include "data/builtin_block.hpp"
#include "command.hpp"
#include "correlation.hpp"
#include "kit/block_io.hpp"
#include "kit/defaults.hpp"
#include "platform/picture/screen_layout.hpp"
#include "platform/picture/sharp_picture.hpp"
#include "platform/picture/text_mode.hpp"
#include "platform/sim/headless.hpp"
#include "platform/sim/trace.hpp"
#include "base/output_file.hpp"
#include "build_parts.hpp"
#include "window/x_server.hpp"
#include "windows/wine.hpp"

namespace intro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::Child;
using testing::read_file;

// A still picture (no scrollers, no cycling) whose neighbouring pixels all
// differ, in 256 different colours, so that any blur or shift shows.
std::unique_ptr<kit::Block> still_block() {
  auto block = kit::make_block();
  IntroData d(*block);
  kit::apply_built_defaults(d);
  d.enabled(1) = 'N';
  d.enabled(2) = 'N';
  d.cycle_enabled() = 'N';
  kit::set_exit_message(d, "Windows test over");
  for (int i = 0; i < 256; ++i) {
    d.picture_palette()[i * 3] = static_cast<std::uint8_t>(i & 63);
    d.picture_palette()[i * 3 + 1] = static_cast<std::uint8_t>((i >> 2) ^ 21);
    d.picture_palette()[i * 3 + 2] = static_cast<std::uint8_t>((i * 5 + 7) & 63);
  }
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) d.picture()[y * 320 + x] = static_cast<std::uint8_t>(x * 3 + y * 7);
  }
  return block;
}

// One refresh's record digest, per refresh, from a headless run.
struct DigestPerRefresh final : platform::sim::SnapshotSink {
  std::map<std::uint32_t, std::uint64_t> digests;
  void on_snapshot(const platform::sim::Snapshot& s) override {
    platform::sim::TraceDigest d;
    d.on_snapshot(s);
    digests[s.refresh] = d.value();
  }
};

// The window's 960 x 720 pixels as 0xFFRRGGBB from an RGB shot.
std::vector<std::uint32_t> argb_of(const std::vector<std::uint8_t>& rgb) {
  std::vector<std::uint32_t> out(rgb.size() / 3);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = 0xFF000000u | std::uint32_t{rgb[i * 3]} << 16 | std::uint32_t{rgb[i * 3 + 1]} << 8 | rgb[i * 3 + 2];
  }
  return out;
}

// How many pixels differ, and where the first one is.
int mismatches(const std::vector<std::uint32_t>& shown, const std::vector<std::uint32_t>& expected, std::string& first) {
  int bad = 0;
  for (std::size_t i = 0; i < expected.size() && i < shown.size(); ++i) {
    if (shown[i] != expected[i] && bad++ == 0) {
      std::ostringstream s;
      s << "pixel (" << i % 960 << ", " << i / 960 << ") is " << std::hex << shown[i] << ", expected " << expected[i];
      first = s.str();
    }
  }
  return shown.size() == expected.size() ? bad : -1;
}

class WindowsPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = testing::missing_wine(); !why.empty()) GTEST_SKIP() << why;
    if (*build::kWithoutWindows != '\0') GTEST_SKIP() << "no Windows player: " << build::kWithoutWindows;
    if (const std::string tool = testing::missing_x_tool(); !tool.empty()) GTEST_SKIP() << tool << " is not installed";
    ASSERT_TRUE(x_.start()) << "Xvfb did not start";
    prefix_ = std::make_unique<testing::WinePrefix>(dir_);
    ASSERT_TRUE(prefix_->ok()) << "the wine prefix was not made in " << dir_;
  }

  void TearDown() override { player_.kill_if_running(); }

  // introkit export --win of `source` (empty: the built-in intro) to dir_/NAME.
  fs::path exported(const std::string& name, const std::string& source = {}) {
    const fs::path exe = dir_ / name;
    const testing::CommandResult r =
        testing::run_command(std::string(INTRO_KIT) + " export --win '" + exe.string() + "' " + source);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    return exe;
  }

  void start(const fs::path& exe, std::vector<std::string> env = {}) {
    env.push_back("INTRO_PRESENT_LOG=" + testing::windows_path(log_));
    player_ = testing::start_under_wine(*prefix_, x_, {exe.string()}, dir_, env);
    ASSERT_GT(player_.pid, 0);
  }

  std::string find_window() { return x_.find_window("^intro$"); }

  // Shots of the window until it shows `expected` exactly, for up to 20 s.
  void expect_shown(const std::string& window, const std::vector<std::uint32_t>& expected, const char* what) {
    std::string first;
    int bad = -1;
    const auto until = Clock::now() + 20s;
    while (Clock::now() < until) {
      const std::vector<std::uint8_t> rgb = x_.screenshot(window, 960, 720, dir_ / "shot.rgb");
      bad = mismatches(argb_of(rgb), expected, first);
      if (bad == 0) return;
      std::this_thread::sleep_for(100ms);
    }
    ADD_FAILURE() << "the window never showed " << what << " exactly: " << bad << " pixels differ, first " << first
                  << "\n" << read_file(dir_ / "stderr");
  }

  void expect_ended_with(const std::string& message) {
    ASSERT_TRUE(player_.wait_for(20s)) << "the program did not end";
    ASSERT_TRUE(WIFEXITED(*player_.status)) << read_file(dir_ / "stderr");
    EXPECT_EQ(WEXITSTATUS(*player_.status), 0) << read_file(dir_ / "stderr");
    EXPECT_NE(read_file(dir_ / "stdout").find(message), std::string::npos) << read_file(dir_ / "stdout");
  }

  // The present log against a headless run with the logged keys: every
  // presented refresh's digest; `key_at`, the first key's refresh.
  void expect_headless_timeline(std::span<const std::uint8_t, kBlockBytes> block, std::uint32_t& key_at) {
    platform::sim::SimPc pc;
    DigestPerRefresh headless;
    pc.add_sink(&headless);
    std::vector<std::pair<std::uint32_t, std::uint64_t>> presented;
    std::istringstream lines(read_file(log_));
    std::string kind;
    key_at = 0;
    while (lines >> kind) {
      std::uint32_t refresh = 0;
      lines >> refresh;
      std::string value;
      if (kind == "present" && lines >> value) presented.emplace_back(refresh, std::stoull(value, nullptr, 16));
      if (kind == "key" && lines >> value) {
        pc.press_key_at(refresh, static_cast<std::uint16_t>(std::stoul(value, nullptr, 16)));
        if (key_at == 0) key_at = refresh;
      }
    }
    EXPECT_GT(key_at, 0u) << "no key logged";
    EXPECT_FALSE(presented.empty());
    EXPECT_EQ(platform::sim::run_headless(block, pc).exit_code, 0);
    for (const auto& [refresh, digest] : presented) {
      ASSERT_TRUE(headless.digests.count(refresh)) << "refresh " << refresh << " is not on the headless timeline";
      EXPECT_EQ(headless.digests[refresh], digest) << "refresh " << refresh << " differs from the headless run";
    }
    EXPECT_GT(presented.back().first, key_at) << "the exit transition was not shown";
  }

  testing::ScratchDir scratch_{"intro-wine"};
  fs::path dir_ = scratch_.path();
  fs::path log_ = dir_ / "present.log";
  testing::XServer x_;
  std::unique_ptr<testing::WinePrefix> prefix_;
  Child player_;
};

// What the window shows of a block's picture once the fade-in is over, at 960 x 720.
std::vector<std::uint32_t> picture_at_960(const kit::Block& block) {
  const ConstIntroData d(block);
  platform::picture::SharpPicture picture;
  const platform::picture::ScreenLayout l = platform::picture::fit_screen(960, 720, true);
  picture.resize(l.width, l.height, l.intermediate_width, l.intermediate_height);
  picture.update(std::span<const std::uint8_t, kScreenBytes>(d.picture().data(), kScreenBytes),
                 std::span<const std::uint8_t, kPaletteBytes>(d.picture_palette().data(), kPaletteBytes));
  std::vector<std::uint32_t> out(960 * 720);
  picture.write_rows({0, 720}, out.data(), 960 * 4);
  return out;
}

// The text screen after `console` was printed, in `block`'s font 1, at 960 x 720.
std::vector<std::uint32_t> text_screen_at_960(std::span<const std::uint8_t, kBlockBytes> block, std::string_view console) {
  const ConstIntroData d(block);
  const auto cells = platform::picture::text_screen_cells(console);
  const std::vector<std::uint32_t> text =
      platform::picture::text_screen_pixels(cells, std::span<const std::uint8_t, 4096>(d.fonts().data(), 4096));
  std::vector<std::uint32_t> out(960 * 720, platform::picture::kTextBlack);
  platform::picture::scale_sharply(text, platform::picture::kTextWidth, platform::picture::kTextHeight, out.data(), 960,
                                   720, 960 * 4);
  return out;
}

TEST_F(WindowsPlayerTest, TheWindowShowsEveryPixelOfTheHeadlessPictureAndAKeyEndsItWithTheClosingMessage) {
  const std::unique_ptr<kit::Block> block = still_block();
  const fs::path block_file = dir_ / "still.block";
  ASSERT_EQ(base::write_output_file(block_file, *block), "");
  const fs::path exe = exported("still.exe", block_file.string());
  start(exe);
  const std::string window = find_window();
  ASSERT_FALSE(window.empty()) << read_file(dir_ / "stderr");
  expect_shown(window, picture_at_960(*block), "the picture");
  x_.press(window, "a");
  // Text mode, as DOS leaves it: the closing message at the top left.
  const platform::sim::HeadlessResult headless = platform::sim::run_headless(*block, 1);
  expect_shown(window, text_screen_at_960(*block, headless.console), "the closing message on the text screen");
  x_.press(window, "space");
  expect_ended_with("Windows test over");
  std::uint32_t key_at = 0;
  expect_headless_timeline(*block, key_at);
}

// The built-in intro's scrollers and cycling make every refresh differ: every
// one the window presented is the headless run's, and so is its music, which
// the player's sound device writes into a file as it would be heard
// (INTRO_SOUND_FILE, as SDL's disk driver does: wine's own output, through
// ALSA's file plugin, is not paced by any clock).
TEST_F(WindowsPlayerTest, EveryPresentedRefreshAndTheMusicAreTheHeadlessRunsWithTheSameKey) {
  const fs::path exe = exported("intro.exe");
  const fs::path sound = dir_ / "sound.raw";
  start(exe, {"INTRO_SOUND_FILE=" + testing::windows_path(sound)});
  const std::string window = find_window();
  ASSERT_FALSE(window.empty()) << read_file(dir_ / "stderr");
  // Four seconds of music heard, then a key.
  const auto until = Clock::now() + 30s;
  std::error_code ec;
  while (Clock::now() < until && (!fs::exists(sound) || fs::file_size(sound, ec) < 4 * 48'000 * 4)) {
    std::this_thread::sleep_for(20ms);
  }
  x_.press(window, "Return");
  expect_shown(window, text_screen_at_960(data::builtin(), platform::sim::run_headless(data::builtin(), 1).console),
               "the closing message on the text screen");
  x_.press(window, "space");
  expect_ended_with("Thanks for watching");
  std::uint32_t key_at = 0;
  expect_headless_timeline(data::builtin(), key_at);
  ASSERT_GT(key_at, 0u);

  const fs::path wav = dir_ / "headless.wav";
  ASSERT_EQ(testing::run_command(std::string(INTRO_PLAYER) + " --headless --key-at " + std::to_string(key_at) +
                                 " --audio '" + wav.string() + "'").exit_code, 0);
  const std::optional<testing::Wav> headless = testing::read_wav(wav);
  ASSERT_TRUE(headless) << "not a WAV: " << wav;
  const std::string raw = read_file(sound);
  std::vector<std::int16_t> heard(raw.size() / 2);
  std::memcpy(heard.data(), raw.data(), heard.size() * 2);
  // Loudness in 50 ms steps; the device plays silence before the first
  // refresh and after the end.
  const std::vector<double> want = testing::loudness(headless->samples, 4'800);
  std::vector<double> got = testing::loudness(heard, 4'800);
  while (!got.empty() && got.front() == 0) got.erase(got.begin());
  while (!got.empty() && got.back() == 0) got.pop_back();
  ASSERT_GT(got.size(), want.size() * 8 / 10) << "heard " << got.size() << " steps of " << want.size();
  EXPECT_GE(testing::correlation(got, want), 0.95);
}

// A drag of the window by its title bar: Windows runs its own message loop
// until the button is let go, and the show goes on in it, refresh after
// refresh. Wine draws the title bar itself when it does not leave the frame
// to a window manager (Xvfb has none).
TEST_F(WindowsPlayerTest, TheShowGoesOnWhileTheWindowIsDragged) {
  ASSERT_EQ(prefix_->run("reg add 'HKCU\\Software\\Wine\\X11 Driver' /v Managed /d N /f").exit_code, 0);
  const fs::path exe = exported("intro.exe");
  start(exe);
  const std::string window = find_window();
  ASSERT_FALSE(window.empty()) << read_file(dir_ / "stderr");
  const auto where = [&] { return x_.run("xdotool getwindowgeometry " + window + " | grep Position"); };
  const std::string before = where();
  // Three seconds held on the title bar, moving the window 120 px right and 80 down.
  std::string drag = "xdotool mousemove 300 10 mousedown 1";
  for (int i = 1; i <= 60; ++i) {
    drag += " sleep 0.05 mousemove " + std::to_string(300 + i * 2) + " " + std::to_string(10 + i * 4 / 3);
  }
  x_.run(drag + " mouseup 1");
  EXPECT_NE(where(), before) << "the window was not dragged";
  x_.send_close_request(window);
  expect_ended_with("Thanks for watching");
  // Every refresh presented with none more than half a second after the one before.
  std::istringstream lines(read_file(log_));
  std::string kind;
  std::uint32_t refresh = 0, last = 0, longest = 0, presented = 0;
  std::string rest;
  while (lines >> kind >> refresh && std::getline(lines, rest)) {
    if (kind != "present") continue;
    if (presented++ > 0) longest = std::max(longest, refresh - last);
    last = refresh;
  }
  EXPECT_GT(presented, 210u) << "three seconds of the show";
  EXPECT_LE(longest, 35u) << "the show stopped for " << longest << " refreshes";
}

TEST_F(WindowsPlayerTest, SlashQuestionMarkPrintsTheUsageAndAnythingElseIsRefused) {
  const fs::path exe = exported("intro.exe");
  const testing::CommandResult help = prefix_->run("'" + exe.string() + "' /?");
  EXPECT_EQ(help.exit_code, 0) << help.output;
  EXPECT_NE(help.output.find("usage: intro.exe"), std::string::npos) << help.output;
  const testing::CommandResult other = prefix_->run("'" + exe.string() + "' --fullscreen");
  EXPECT_EQ(other.exit_code, 2) << other.output;
  EXPECT_NE(other.output.find("--fullscreen: takes no arguments"), std::string::npos) << other.output;
}

class WindowsKitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = testing::missing_wine(); !why.empty()) GTEST_SKIP() << why;
    prefix_ = std::make_unique<testing::WinePrefix>(dir_);
    ASSERT_TRUE(prefix_->ok()) << "the wine prefix was not made in " << dir_;
  }
  testing::ScratchDir scratch_{"intro-winekit"};
  fs::path dir_ = scratch_.path();
  std::unique_ptr<testing::WinePrefix> prefix_;
};

TEST_F(WindowsKitTest, IntroExeHeadlessDigestIsTheLinuxPlayers) {
  const fs::path intro_exe = testing::windows_program("intro.exe");
  if (intro_exe.empty()) GTEST_SKIP() << testing::windows_build_missing("intro.exe");
  for (const char* key_at : {"400", "1"}) {
    const std::string args = std::string(" --headless --key-at ") + key_at + " --digest";
    const testing::CommandResult linux_run = testing::run_command(std::string(INTRO_PLAYER) + args);
    const testing::CommandResult windows_run = prefix_->run("'" + intro_exe.string() + "'" + args);
    EXPECT_EQ(windows_run.exit_code, 0) << windows_run.output;
    // The console's line ends are Windows' own.
    std::string text = windows_run.output;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
    EXPECT_EQ(text, linux_run.output) << "key at " << key_at;
  }
}

// The built-in intro's sources as a Windows user keeps them: CRLF line
// ends, backslashes in the manifest's paths, a picture named in UTF-8, the
// manifest named by drive letter; introkit.exe builds the same block as
// the Linux introkit does from the same folder with LF and slashes.
TEST_F(WindowsKitTest, IntrokitExeBuildsTheLinuxBlockFromAWindowsUsersManifest) {
  const fs::path introkit_exe = testing::windows_program("introkit.exe");
  if (introkit_exe.empty()) GTEST_SKIP() << testing::windows_build_missing("introkit.exe");
  const fs::path src = fs::path(INTRO_SOURCE_DIR) / "data";
  const fs::path project = dir_ / "my intro";
  fs::create_directories(project);
  fs::copy(src / "fonts", project / "fonts", fs::copy_options::recursive);
  fs::copy(src / "texts", project / "texts", fs::copy_options::recursive);
  fs::copy_file(src / "music.mod", project / "music.mod");
  fs::copy_file(src / "picture.png", project / "caf\xc3\xa9 \xe2\x98\x85.png");
  std::string manifest = read_file(src / "intro.toml");
  const auto replace = [](std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  };
  replace(manifest, "file = \"picture.png\"", "file = \"caf\xc3\xa9 \xe2\x98\x85.png\"");
  std::ofstream(project / "linux.toml") << manifest;
  replace(manifest, "\"fonts/base.txt\"", "'fonts\\base.txt'");
  replace(manifest, "\"texts/scroller1.txt\"", "\"texts\\\\scroller1.txt\"");
  replace(manifest, "\"texts/scroller2.txt\"", "'texts\\scroller2.txt'");
  replace(manifest, "\n", "\r\n");
  ASSERT_NE(manifest.find("'fonts\\base.txt'"), std::string::npos);
  std::ofstream(project / "windows.toml", std::ios::binary) << manifest;

  const testing::CommandResult linux_build = testing::run_command(
      std::string(INTRO_KIT) + " build '" + (project / "linux.toml").string() + "' -o '" + (dir_ / "linux.block").string() + "'");
  ASSERT_EQ(linux_build.exit_code, 0) << linux_build.output;
  const testing::CommandResult windows_build =
      prefix_->run("'" + introkit_exe.string() + "' build '" + testing::windows_path(project / "windows.toml") +
                   "' -o '" + testing::windows_path(dir_ / "windows.block") + "'");
  ASSERT_EQ(windows_build.exit_code, 0) << windows_build.output;
  const std::vector<std::uint8_t> linux_block = testing::read_bytes(dir_ / "linux.block");
  ASSERT_EQ(linux_block.size(), kBlockBytes);
  EXPECT_TRUE(linux_block == testing::read_bytes(dir_ / "windows.block")) << "the blocks differ";
}

}  // namespace
}  // namespace intro
