// The window player end to end, in a real X server (Xvfb) driven by xdotool.
//
// Each test starts its own X server (x_server.hpp), so tests can run side by
// side; they are skipped when Xvfb, xdotool or ImageMagick's import is
// missing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/music_support.hpp"
#include "data/builtin_block.hpp"
#include "command.hpp"
#include "case_names.hpp"
#include "correlation.hpp"
#include "kit/block_io.hpp"
#include "platform/sound/sound_device.hpp"
#include "kit/defaults.hpp"
#include "platform/picture/screen_layout.hpp"
#include "platform/picture/sharp_picture.hpp"
#include "platform/sim/headless.hpp"
#include "platform/sim/trace.hpp"
#include "base/output_file.hpp"
#include "window/x_server.hpp"

namespace intro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using testing::Child;
using testing::read_file;

// The test's block: built defaults, no scrollers, no cycling, fade in and
// out, a picture where every pixel differs from its neighbours (so any blur
// shows) and a palette of 256 different colours.
std::unique_ptr<kit::Block> still_picture_block() {
  auto block = kit::make_block();
  IntroData d(*block);
  kit::apply_built_defaults(d);
  d.enabled(1) = 'N';
  d.enabled(2) = 'N';
  d.cycle_enabled() = 'N';
  kit::set_exit_message(d, "Window test over");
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

class WindowPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string tool = testing::missing_x_tool(); !tool.empty()) GTEST_SKIP() << tool << " is not installed";
    ASSERT_TRUE(x_.start()) << "Xvfb did not start";
    block_file_ = dir_ / "still.block";
    block_ = still_picture_block();
    ASSERT_EQ(base::write_output_file(block_file_, *block_), "");
  }

  void TearDown() override { player_.kill_if_running(); }

  std::string x_command(const std::string& command) { return x_.run(command); }

  void start_player(std::vector<std::string> args) {
    args.insert(args.begin(), INTRO_PLAYER);
    player_ = testing::start_on_display(x_, std::move(args), dir_, render_driver_, audio_driver_);
    ASSERT_GE(player_.pid, 0);
  }

  // The player's window, once it is mapped.
  std::string find_window() { return x_.find_window("^intro$"); }

  std::vector<std::uint8_t> screenshot(const std::string& window, int width, int height) {
    return x_.screenshot(window, width, height, dir_ / "shot.rgb");
  }

  // How many of the 64,000 screen pixels the shot does not show in their
  // picture colour, sampled at the centre of each pixel's place in a
  // 960 x 720 window (3 x 3.6 window pixels each); the first one in `first`.
  int picture_mismatches(const std::vector<std::uint8_t>& rgb, std::string& first) {
    IntroData d(*block_);
    int bad = 0;
    for (int py = 0; py < 200; ++py) {
      for (int px = 0; px < 320; ++px) {
        const int sx = px * 3 + 1;
        const int sy = (py * 36 + 18) / 10;
        const std::uint8_t index = d.picture()[py * 320 + px];
        const std::size_t at = (static_cast<std::size_t>(sy) * 960 + sx) * 3;
        for (int c = 0; c < 3; ++c) {
          const std::uint8_t want = vga::dac_to_8bit(d.picture_palette()[index * 3 + c]);
          if (rgb[at + c] != want) {
            if (bad++ == 0) {
              first = "pixel (" + std::to_string(px) + ", " + std::to_string(py) + ") channel " + std::to_string(c) +
                      ": shows " + std::to_string(rgb[at + c]) + ", expected " + std::to_string(want);
            }
            break;
          }
        }
      }
    }
    return bad;
  }

  // Waits until the fade-in has ended and the window shows the picture.
  void expect_picture_shown(const std::string& window) {
    std::string first;
    int bad = -1;
    const auto until = Clock::now() + 20s;
    while (Clock::now() < until) {
      const std::vector<std::uint8_t> rgb = screenshot(window, 960, 720);
      if (!rgb.empty()) {
        bad = picture_mismatches(rgb, first);
        if (bad == 0) return;
      }
      std::this_thread::sleep_for(200ms);
    }
    ADD_FAILURE() << "the window never showed the picture exactly: " << bad << " pixels differ, first " << first;
  }

  void press(const std::string& window, const std::string& keys) { x_.press(window, keys); }

  void expect_ended_normally() {
    ASSERT_TRUE(player_.status);
    EXPECT_TRUE(WIFEXITED(*player_.status)) << read_file(dir_ / "stderr");
    EXPECT_EQ(WEXITSTATUS(*player_.status), 0) << read_file(dir_ / "stderr");
    EXPECT_NE(read_file(dir_ / "stdout").find("Window test over"), std::string::npos);
  }

  void expect_headless_timeline(std::chrono::milliseconds after, const kit::Block* block = nullptr);
  std::uint32_t key_at_ = 0;  // the refresh of the first logged keystroke
  std::string render_driver_;  // SDL_RENDER_DRIVER for the player; empty: unset
  std::string audio_driver_;   // SDL_AUDIODRIVER for the player (disk: into dir_/sound.raw); empty: as it is

  testing::ScratchDir scratch_{"intro-window"};
  fs::path dir_ = scratch_.path();
  testing::XServer x_;
  Child player_;
  fs::path block_file_;
  std::unique_ptr<kit::Block> block_;
};

TEST(WindowPlayerWithoutDisplayTest, SaysInOneLineThatThereIsNoDisplayAndWhatToUseInstead) {
  const testing::ScratchDir scratch("intro-nodisplay");
  const fs::path err = scratch / "err";
  Child player;
  player.pid = ::fork();
  ASSERT_GE(player.pid, 0);
  if (player.pid == 0) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("SDL_VIDEODRIVER");
    const int quiet = ::open("/dev/null", O_WRONLY);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(quiet, STDOUT_FILENO);  // not a terminal: no fallback to the terminal player
    ::dup2(e, STDERR_FILENO);
    ::execl(INTRO_PLAYER, INTRO_PLAYER, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const bool ended = player.wait_for(20s);
  player.kill_if_running();
  const std::string message = read_file(err);
  ASSERT_TRUE(ended) << "the player hung without a display";
  ASSERT_TRUE(WIFEXITED(*player.status));
  EXPECT_EQ(WEXITSTATUS(*player.status), 1);
  EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
  EXPECT_NE(message.find("cannot open a window"), std::string::npos) << message;
  EXPECT_NE(message.find("--headless"), std::string::npos) << message;
}

// A driver that draws nowhere, asked for by name, would play a show nobody sees until killed.
TEST(WindowPlayerWithoutDisplayTest, AVideoDriverThatDrawsNowhereIsRefusedPointingToHeadless) {
  for (const char* driver : {"dummy", "offscreen"}) {
    const testing::CommandResult r = testing::run_command(std::string("SDL_VIDEODRIVER=") + driver + " timeout 20 " +
                                                          INTRO_PLAYER + " </dev/null");
    EXPECT_EQ(r.output, std::string("intro: SDL_VIDEODRIVER=") + driver +
                            " draws nowhere, so the show would play unseen; use --headless --key-at N to play without "
                            "a screen\n");
  }
}

TEST_F(WindowPlayerTest, WindowShowsThePictureExactlyAndAKeyEndsTheShowWithinTheFadeOut) {
  start_player({block_file_.string()});
  const std::string window = find_window();
  ASSERT_FALSE(window.empty()) << read_file(dir_ / "stderr");
  expect_picture_shown(window);
  const auto sent = Clock::now();
  press(window, "a");
  const bool ended = player_.wait_for(10s);
  const auto took = Clock::now() - sent;
  ASSERT_TRUE(ended) << "a key did not end the show";
  // 64 fade-out steps at 70.086 Hz take 0.91 s; a busy machine (the whole
  // suite runs at once) can add a second or two to the X server's round
  // trips, but not a second fade.
  EXPECT_LT(took, 4s);
  expect_ended_normally();
}

struct RendererCase {
  const char* what;
  const char* render_driver;  // SDL_RENDER_DRIVER; empty: the player chooses
  const char* report;         // what --pacing-report says of the renderer
};

void PrintTo(const RendererCase& c, std::ostream* os) { *os << c.what; }

class WindowRendererTest : public WindowPlayerTest, public ::testing::WithParamInterface<RendererCase> {};

// Every pixel of the window, the blended rows included, is the picture the
// player made: the renderer only copies it. Xvfb's OpenGL is Mesa's llvmpipe,
// so the player's own choice there is the window's framebuffer, where SDL's
// software renderer would draw.
TEST_P(WindowRendererTest, EveryWindowPixelIsThePlayersOwnPictureWhicheverRendererShowsIt) {
  render_driver_ = GetParam().render_driver;
  start_player({block_file_.string(), "--pacing-report"});
  const std::string window = find_window();
  ASSERT_FALSE(window.empty()) << testing::read_file(dir_ / "stderr");
  expect_picture_shown(window);
  IntroData d(*block_);
  platform::picture::SharpPicture picture;
  picture.resize(960, 720, 960, 800);
  picture.update(std::span<const std::uint8_t, kScreenBytes>(d.picture().data(), kScreenBytes),
                 std::span<const std::uint8_t, kPaletteBytes>(d.picture_palette().data(), kPaletteBytes));
  std::vector<std::uint32_t> expected(960 * 720);
  picture.write_rows({0, 720}, expected.data(), 960 * 4);
  const std::string maps = testing::read_file("/proc/" + std::to_string(player_.pid) + "/maps");
  const std::vector<std::uint8_t> rgb = screenshot(window, 960, 720);
  ASSERT_FALSE(rgb.empty());
  int bad = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::uint32_t shown = 0xFF000000u | std::uint32_t{rgb[i * 3]} << 16 | std::uint32_t{rgb[i * 3 + 1]} << 8 |
                                rgb[i * 3 + 2];
    if (shown != expected[i] && bad++ == 0) {
      ADD_FAILURE() << "window pixel (" << i % 960 << ", " << i / 960 << ") is " << std::hex << shown << ", expected "
                    << expected[i];
    }
  }
  EXPECT_EQ(bad, 0);
  press(window, "a");
  ASSERT_TRUE(player_.wait_for(5s));
  expect_ended_normally();
  const std::string err = testing::read_file(dir_ / "stderr");
  EXPECT_NE(err.find(GetParam().report), std::string::npos) << err;
  // Without a graphics device the player chose without loading OpenGL, which
  // could only have been a software one (its memory: 14 MiB, not 85).
  if (err.find("no graphics device") != std::string::npos) {
    for (const char* gl : {"libGL", "_dri.so", "libLLVM"}) EXPECT_EQ(maps.find(gl), std::string::npos) << gl;
  }
  // The still picture after the fade-in is drawn once, not at every refresh.
  EXPECT_NE(err.find("unchanged refreshes not drawn again"), std::string::npos) << err;
  EXPECT_EQ(err.find(" 0 unchanged refreshes"), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Renderers, WindowRendererTest,
    ::testing::Values(RendererCase{"chosen by the player", "", "SDL window framebuffer ("},
                      RendererCase{"software renderer asked for", "software", "SDL renderer software;"},
                      RendererCase{"OpenGL asked for", "opengl", "SDL renderer opengl;"}),
    intro::testing::case_name<RendererCase>);

TEST_F(WindowPlayerTest, ShiftCtrlAltF11AndF12AloneDoNotEndTheShow) {
  start_player({block_file_.string()});
  const std::string window = find_window();
  ASSERT_FALSE(window.empty()) << read_file(dir_ / "stderr");
  expect_picture_shown(window);
  press(window, "Shift_L Shift_R Control_L Alt_L Super_L F12 F11 F11");
  EXPECT_FALSE(player_.wait_for(1500ms)) << "a key that the BIOS does not buffer ended the show";
  press(window, "space");
  ASSERT_TRUE(player_.wait_for(5s));
  expect_ended_normally();
}

#ifdef INTRO_HAVE_X11
TEST_F(WindowPlayerTest, ClosingTheWindowEndsAtOnceWithoutTheExitTransition) {
  const fs::path log = dir_ / "present.log";
  start_player({block_file_.string(), "--present-log", log.string()});
  const std::string window = find_window();
  ASSERT_FALSE(window.empty()) << read_file(dir_ / "stderr");
  expect_picture_shown(window);
  x_.send_close_request(window);
  ASSERT_TRUE(player_.wait_for(5s));
  expect_ended_normally();
  // Nothing is presented once the window is closed.
  const std::string text = read_file(log);
  const auto close_at = text.find("close ");
  ASSERT_NE(close_at, std::string::npos) << text;
  EXPECT_EQ(text.find("present ", close_at), std::string::npos);
}
#endif

TEST_F(WindowPlayerTest, AWindowDestroyedFromOutsideEndsTheShowAsAClose) {
  start_player({block_file_.string()});
  const std::string window = find_window();
  ASSERT_FALSE(window.empty()) << read_file(dir_ / "stderr");
  expect_picture_shown(window);
  x_command("xdotool windowclose " + window);
  ASSERT_TRUE(player_.wait_for(5s)) << "the player went on without its window";
  expect_ended_normally();
  EXPECT_EQ(read_file(dir_ / "stderr"), "");
}

TEST_F(WindowPlayerTest, CtrlCInTheTerminalClosesTheWindowAndEndsBySigintKeepingTheOldPresentLog) {
  const fs::path log = dir_ / "present.log";
  { std::ofstream(log) << "the log of an earlier show\n"; }
  start_player({block_file_.string(), "--present-log", log.string()});
  const std::string window = find_window();
  ASSERT_FALSE(window.empty()) << read_file(dir_ / "stderr");
  std::this_thread::sleep_for(300ms);  // some refreshes logged
  ::kill(player_.pid, SIGINT);
  ASSERT_TRUE(player_.wait_for(5s));
  // The shell reports a death by SIGINT as 130.
  const bool by_sigint = WIFSIGNALED(*player_.status) && WTERMSIG(*player_.status) == SIGINT;
  const bool exit_130 = WIFEXITED(*player_.status) && WEXITSTATUS(*player_.status) == 130;
  EXPECT_TRUE(by_sigint || exit_130);
  EXPECT_EQ(read_file(dir_ / "stdout"), "");
  EXPECT_EQ(x_command("xdotool search --name '^intro$'"), "");
  EXPECT_EQ(read_file(log), "the log of an earlier show\n");
  for (const auto& e : fs::directory_iterator(dir_)) {
    EXPECT_EQ(e.path().filename().string().rfind(".present.log", 0), std::string::npos) << e.path();
  }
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

// Plays the built-in intro (scrollers and cycling make every refresh
// differ), or `block` in its place, presses Escape `after` the window
// appears, and checks the present log against a headless run with the
// keystrokes at the logged refreshes.
void WindowPlayerTest::expect_headless_timeline(std::chrono::milliseconds after, const kit::Block* block) {
  const fs::path log = dir_ / "present.log";
  const fs::path file = dir_ / "timeline.block";
  std::vector<std::string> args{"--present-log", log.string()};
  if (block) {
    ASSERT_EQ(base::write_output_file(file, *block), "");
    args.push_back(file.string());
  }
  start_player(args);
  const std::string window = find_window();
  ASSERT_FALSE(window.empty()) << read_file(dir_ / "stderr");
  std::this_thread::sleep_for(after);
  press(window, "Escape");
  ASSERT_TRUE(player_.wait_for(10s));
  ASSERT_TRUE(WIFEXITED(*player_.status) && WEXITSTATUS(*player_.status) == 0) << read_file(dir_ / "stderr");

  platform::sim::SimPc pc;
  DigestPerRefresh headless;
  pc.add_sink(&headless);
  std::vector<std::pair<std::uint32_t, std::uint64_t>> presented;
  std::istringstream lines(read_file(log));
  std::string kind;
  std::uint32_t keys = 0;
  std::uint32_t key_refresh = 0;
  while (lines >> kind) {
    std::uint32_t refresh = 0;
    lines >> refresh;
    if (kind == "present") {
      std::string digest;
      lines >> digest;
      presented.emplace_back(refresh, std::stoull(digest, nullptr, 16));
    } else if (kind == "key") {
      std::string code;
      lines >> code;
      pc.press_key_at(refresh, static_cast<std::uint16_t>(std::stoul(code, nullptr, 16)));
      if (keys++ == 0) key_refresh = refresh;
    } else if (kind == "close") {
      pc.press_key_at(refresh);
    }
  }
  ASSERT_GE(keys, 1u);
  const std::uint32_t key_at = key_refresh;
  key_at_ = key_at;
  // The player names that refresh for --key-at, which shows the same show,
  // on its last line (a line on the sound device may come before it; ALSA's
  // own lines, where it finds no card, do not).
  const std::string n = std::to_string(key_at);
  const std::string err = read_file(dir_ / "stderr");
  const std::string note = "intro: the key came at refresh " + n + ": --key-at " + n +
                           " shows this show again (intro --headless, introkit record)\n";
  EXPECT_TRUE(err.size() >= note.size() && err.compare(err.size() - note.size(), note.size(), note) == 0) << err;
  EXPECT_EQ(err.find("ALSA lib"), std::string::npos) << err;
  ASSERT_FALSE(presented.empty());
  const auto result = platform::sim::run_headless(block ? std::span<const std::uint8_t, kBlockBytes>(*block) : data::builtin(), pc);
  EXPECT_EQ(result.exit_code, 0);
  std::uint32_t previous = 0;
  for (const auto& [refresh, digest] : presented) {
    EXPECT_GT(refresh, previous) << "refreshes presented out of order";
    previous = refresh;
    ASSERT_TRUE(headless.digests.count(refresh)) << "refresh " << refresh << " is not on the headless timeline";
    EXPECT_EQ(headless.digests[refresh], digest) << "refresh " << refresh << " differs from the headless run";
  }
  // The fade-out after the key was presented too.
  EXPECT_GT(presented.back().first, key_at);
}

TEST_F(WindowPlayerTest, PresentedSnapshotsAreThoseOfTheHeadlessRunWithTheSameKeystroke) {
  expect_headless_timeline(1500ms);
}

// The keystroke waits while the fade-in runs to its end, as on the PC. With
// 256 steps (fade_in_steps 0) the fade-in lasts 3.7 s, time enough for
// xdotool to find the window and type on a busy machine.
TEST_F(WindowPlayerTest, KeyDuringTheFadeInFollowsTheHeadlessTimelineToo) {
  auto block = std::make_unique<kit::Block>();
  std::copy(data::builtin().begin(), data::builtin().end(), block->begin());
  IntroData(*block).fade_in_steps() = 0;
  expect_headless_timeline(200ms, block.get());
  EXPECT_LT(key_at_, 256u) << "the key came after the fade-in; the test did not test what it says";
}

// Loudness of interleaved stereo in 50 ms steps.
std::vector<double> loudness(const std::vector<std::int16_t>& s) { return testing::loudness(s, 4'800); }

std::vector<std::int16_t> samples_of(const std::string& bytes) {
  std::vector<std::int16_t> out(bytes.size() / 2);
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

// SDL's disk driver writes what the device gets: the run's music, as headless
// --audio writes it for the same key, faded out with the picture.
TEST_F(WindowPlayerTest, TheDevicePlaysTheRunsMusicAndItsFadeWithThePicture) {
  audio_driver_ = "disk";
  const fs::path log = dir_ / "present.log";
  start_player({"--present-log", log.string()});
  const std::string window = find_window();
  ASSERT_FALSE(window.empty()) << read_file(dir_ / "stderr");
  std::this_thread::sleep_for(4s);
  press(window, "Return");
  ASSERT_TRUE(player_.wait_for(10s));
  ASSERT_TRUE(WIFEXITED(*player_.status) && WEXITSTATUS(*player_.status) == 0) << read_file(dir_ / "stderr");
  std::istringstream lines(read_file(log));
  std::string word;
  std::uint32_t key_at = 0;
  while (lines >> word && word != "key") {
  }
  ASSERT_TRUE(lines >> key_at) << "no key logged";
  const fs::path wav = dir_ / "headless.wav";
  ASSERT_EQ(testing::run_command(std::string(INTRO_PLAYER) + " --headless --key-at " + std::to_string(key_at) +
                                 " --audio '" + wav.string() + "'").exit_code, 0);
  const std::optional<testing::Wav> headless = testing::read_wav(wav);
  ASSERT_TRUE(headless) << "not a WAV: " << wav;
  const std::vector<double> want = loudness(headless->samples);
  // The device plays silence while it waits for the first refresh and after the end.
  std::vector<double> got = loudness(samples_of(read_file(dir_ / "sound.raw")));
  while (!got.empty() && got.front() == 0) got.erase(got.begin());
  while (!got.empty() && got.back() == 0) got.pop_back();
  // The disk driver's clock is not the display's (it sleeps whole
  // milliseconds, and on a busy machine longer): the player follows the
  // picture by playing a few per cent faster or slower, and jumps after a
  // stall, so the device's sound is the run's at about its length and
  // loudness; how closely it follows is bench/av_offset.sh's to measure, the
  // samples themselves LiveMusicTest's.
  ASSERT_GT(got.size(), want.size() * 7 / 10);
  ASSERT_LT(got.size(), want.size() * 13 / 10);
  auto mean = [](const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0) / double(v.size()); };
  EXPECT_NEAR(mean(got), mean(want), mean(want) * 0.3) << "the run's music, as loud";
  EXPECT_LT(got.back(), mean(want) * 0.15) << "the last 50 ms are the fade's end";
}

// The device's buffer holds samples made before the player knew of the key:
// it may be long (few wakes of the device's thread) only where the exit
// outlasts it with the refresh the host is ahead, else sound made before
// the key would play past text mode.
TEST(SoundDeviceTest, TheBufferIsLongWhereverTheExitOutlastsItAndShortElsewhere) {
  for (std::uint32_t exit = 1; exit <= 256; ++exit) {
    const std::uint32_t frames = platform::sound::buffer_frames(exit);
    EXPECT_TRUE(frames <= 512 || frames + 685 <= exit * 684) << exit << " refreshes of exit, " << frames << " frames";
  }
  EXPECT_EQ(platform::sound::buffer_frames(64), 4096U) << "the built-in fade";
  EXPECT_EQ(platform::sound::buffer_frames(75), 4096U) << "the wipe";
  EXPECT_EQ(platform::sound::buffer_frames(1), 512U);
}

// An exit of two refreshes fades the sound over those two, to nothing.
TEST_F(WindowPlayerTest, AShortExitStillFadesTheSoundToNothingAtTextMode) {
  audio_driver_ = "disk";
  IntroData d(*block_);
  d.exit_mode() = kModeFade;
  d.fade_out_steps() = 2;
  ASSERT_EQ(base::write_output_file(block_file_, *block_), "");
  start_player({block_file_.string(), "--music", INTRO_SOURCE_DIR "/data/music.mod"});
  const std::string window = find_window();
  ASSERT_FALSE(window.empty()) << read_file(dir_ / "stderr");
  press(window, "Return");  // read once the fade-in is over
  ASSERT_TRUE(player_.wait_for(10s));
  expect_ended_normally();
  std::vector<std::int16_t> got = samples_of(read_file(dir_ / "sound.raw"));
  while (!got.empty() && got.back() == 0) got.pop_back();
  ASSERT_GT(got.size(), 48'000U) << "a second of music at least";
  auto rms = [&](std::size_t from_end, std::size_t frames) {
    double sum = 0;
    for (std::size_t i = got.size() - from_end * 2; i < got.size() - (from_end - frames) * 2; ++i) sum += double(got[i]) * got[i];
    return std::sqrt(sum / double(frames * 2));
  };
  const double before = rms(480 + 2'400, 2'400);  // the 50 ms before the last 10
  const double last = rms(480, 480);
  EXPECT_LT(last, before * 0.5) << "the last 10 ms: " << last << ", the 50 ms before: " << before;
}

TEST_F(WindowPlayerTest, WithoutASoundDeviceTheShowPlaysSilentAfterOneLine) {
  audio_driver_ = "dummy";
  start_player({block_file_.string(), "--music", INTRO_SOURCE_DIR "/data/music.mod"});
  const std::string window = find_window();
  ASSERT_FALSE(window.empty()) << read_file(dir_ / "stderr");
  press(window, "Return");
  ASSERT_TRUE(player_.wait_for(10s));
  expect_ended_normally();
  const std::string err = read_file(dir_ / "stderr");
  EXPECT_EQ(err.substr(0, err.find('\n') + 1),
            "intro: no sound: SDL's dummy audio driver plays nothing; the show plays silent\n");
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << "the sound's line and the key's, nothing more: " << err;
}

}  // namespace
}  // namespace intro
