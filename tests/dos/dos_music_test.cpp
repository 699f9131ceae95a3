// INTRO.EXE's music in DOSBox: the module played on its Sound Blaster, as
// DOSBox's own capture records it, against the same module played on the
// host by libopenmpt; the picture pass for pass what the simulated PC shows,
// with and without a card.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "data/builtin_block.hpp"
#include "correlation.hpp"
#include "dos/dos_support.hpp"
#include "dos/mod_builder.hpp"
#include "dos/tracker_builder.hpp"
#include "kit/export_exe.hpp"
#include "regression_blocks.hpp"

namespace intro::testing {
namespace {

constexpr std::uint32_t kRate = 22050;
constexpr std::uint32_t kPasses = 300;

// A tune whose loudness changes from row to row: a bass, a lead that swells
// and fades, a drum.
std::vector<std::uint8_t> test_tune() {
  ModBuilder m;
  m.samples = {looped(0), looped(1, 48), looped(2, 40), one_shot(3, 4000)};
  m.orders = {0, 1};
  const int notes[] = {C2, D2, E2, F2, G2, A2, B2, C3};
  for (std::uint32_t p = 0; p < 2; ++p) {
    for (std::uint32_t r = 0; r < 64; r += 2) {
      m.cell(p, r, 0) = {notes[(r / 2 + p) % 8], 1, 0xC, static_cast<std::uint8_t>(8 + (r * 7 + p * 13) % 56)};
      if (r % 8 == 0) m.cell(p, r, 1) = {notes[(r / 8) % 8], 2, 0xA, 0x04};
      if (r % 16 == 4) m.cell(p, r, 2) = {C3, 3, 0xA, 0x02};
      if (r % 4 == 2) m.cell(p, r, 3) = {C2, 4, 0, 0};
    }
  }
  return audio::mod::write(m);
}

// The mono samples of a 16-bit PCM .wav (its channels averaged).
std::vector<double> wav_mono(const std::string& wav, std::uint32_t& rate) {
  std::vector<double> out;
  if (wav.size() < 44 || wav.compare(0, 4, "RIFF") != 0) return out;
  const auto u16 = [&](std::size_t at) { return static_cast<std::uint8_t>(wav[at]) | static_cast<std::uint8_t>(wav[at + 1]) << 8; };
  const std::uint32_t channels = u16(22);
  rate = static_cast<std::uint32_t>(u16(24) | u16(26) << 16);
  std::size_t at = 12;
  while (at + 8 <= wav.size() && wav.compare(at, 4, "data") != 0) at += 8 + (u16(at + 4) | u16(at + 6) << 16);
  for (std::size_t i = at + 8; i + 2 * channels <= wav.size(); i += 2 * channels) {
    double sum = 0;
    for (std::uint32_t c = 0; c < channels; ++c) sum += static_cast<std::int16_t>(u16(i + 2 * c));
    out.push_back(sum / channels);
  }
  return out;
}

// Loudness in windows of `rate` / `per_second` samples.
std::vector<double> envelope(const std::vector<double>& mono, std::uint32_t rate, std::uint32_t per_second = 20) {
  const std::size_t window = rate / per_second;
  std::vector<double> out;
  for (std::size_t at = 0; at + window <= mono.size(); at += window) {
    double sum = 0;
    for (std::size_t i = at; i < at + window; ++i) sum += std::abs(mono[i]);
    out.push_back(sum / static_cast<double>(window));
  }
  return out;
}

// The native render: `intro --headless --audio` of the built-in intro with
// `module` as its music and the key at `key_at`, mono, at its own rate.
std::vector<double> native_render(const ScratchDir& dir, const std::vector<std::uint8_t>& module,
                                  std::uint32_t key_at, std::uint32_t& rate) {
  write_bytes(dir / "tune.mod", module);
  const CommandResult r = run_command(std::string("'") + INTRO_PLAYER + "' --headless --key-at " +
                                      std::to_string(key_at) + " --music '" + (dir / "tune.mod").string() +
                                      "' --audio '" + (dir / "native.wav").string() + "'");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  return wav_mono(read_text(dir / "native.wav"), rate);
}

std::vector<std::uint8_t> probe_with_music(const std::vector<std::uint8_t>& module,
                                           std::span<const std::uint8_t, kBlockBytes> block = data::builtin()) {
  const audio::Music music = music_of(module);
  const kit::MadeExe made = kit::make_exe(read_bytes(dos_build_dir() / "INTROD.EXE"), block, &music);
  EXPECT_TRUE(made.error.empty()) << made.error;
  return made.bytes;
}

// INTROD.EXE with `module` on DOSBox's `card`, a key after `passes`: what the capture recorded, mono.
std::vector<double> captured_run(const std::vector<std::uint8_t>& exe, std::uint32_t passes, int cycles = 30000,
                                 const char* card = "sb16", std::string* probe = nullptr) {
  ScratchDir dir;
  write_bytes(dir / "c" / "INTROD.EXE", exe);
  DosboxSetup setup;
  setup.sound_blaster = card;
  setup.capture_sound = true;
  setup.cycles = cycles;
  const DosboxRun dos = run_in_dosbox(dir, "INTROD.EXE /K:" + std::to_string(passes), setup);
  EXPECT_EQ(dos.errorlevel, "ZERO") << dos.log;
  if (probe != nullptr) *probe = dos.probe;
  std::uint32_t rate = 0;
  std::vector<double> samples = wav_mono(dos.capture, rate);
  EXPECT_EQ(rate, kRate) << dos.log;
  return samples;
}

// One note of a square wave held on the two sides: every sample but those
// of its rare edges as loud as the next, so that the capture shows the
// fade's shape millisecond for millisecond. Empty orders after the first
// keep it from being struck again.
std::vector<std::uint8_t> steady_tone() {
  ModBuilder m;
  ModSample square;
  square.data = waveform(1, 512);
  square.loop_bytes = 512;
  m.samples = {square};
  m.orders = {0};
  m.orders.resize(40, 1);
  m.cell(0, 0, 0) = {C2, 1, 0, 0};
  m.cell(0, 0, 1) = {C2, 1, 0, 0};
  m.cell(1, 0, 0) = {};
  return audio::mod::write(m);
}

void expect_native_passes(const DosboxRun& dos) {
  const NativeRun native = run_natively(data::builtin(), kPasses);
  const std::vector<std::uint32_t> got = probe_digests(dos.probe);
  ASSERT_EQ(got.size(), kPasses) << dos.probe.substr(0, 300) << "\n" << dos.log;
  for (std::uint32_t k = 0; k < kPasses; ++k) ASSERT_EQ(got[k], native.pass_digests[k]) << "pass " << k + 1;
  EXPECT_EQ(dos.console, native.console);
  EXPECT_EQ(dos.errorlevel, "ZERO") << dos.log;
}

// INTROD.EXE with `tune` on DOSBox's sb16: the native passes, the music
// from the first refresh to the key as loud as the native render window for
// window, its fade, then silence.
void expect_played_as_natively(const std::vector<std::uint8_t>& tune) {
  ScratchDir dir;
  write_bytes(dir / "c" / "INTROD.EXE", probe_with_music(tune));
  DosboxSetup setup;
  setup.sound_blaster = "sb16";
  setup.capture_sound = true;
  const DosboxRun dos = run_in_dosbox(dir, "INTROD.EXE /K:" + std::to_string(kPasses) + " /D", setup);
  expect_native_passes(dos);
  EXPECT_NE(dos.probe.find("music played"), std::string::npos) << dos.probe.substr(0, 300);
  EXPECT_NE(dos.probe.find("skipped 0 "), std::string::npos) << dos.probe.substr(0, 300);

  std::uint32_t rate = 0;
  const std::vector<double> samples = wav_mono(dos.capture, rate);
  ASSERT_EQ(rate, kRate) << dos.log;
  const std::vector<double> captured = envelope(samples, kRate);
  // The music: from its first loud window to the last, the fade's quiet
  // end (64 refreshes in all), then silence to the end.
  const auto loud = [](double v) { return v > 30; };
  const auto first = std::find_if(captured.begin(), captured.end(), loud);
  const auto last = std::find_if(captured.rbegin(), captured.rend(), loud).base();
  ASSERT_LT(first + 60, last) << "less than 3 s of music in " << captured.size() << " windows";
  const auto heard = std::find_if(captured.rbegin(), captured.rend(), [](double v) { return v >= 2.0; }).base();
  EXPECT_LE(heard - last, 3) << "the music still heard long after the fade";
  ASSERT_GT(captured.end() - heard, 4) << "no silence after the music (text mode)";

  // Before the key: the loudness of the native render, window for window,
  // from wherever the capture caught the song first (found in 5 ms steps
  // over the first 3 s).
  // On DOS a pass with cycling takes two refreshes (docs/dos.md), on the
  // simulated PC one: the native render's key comes a little after the
  // capture's music ends, in refreshes of the same clock.
  // From the first whole window of music to the key, less the exit (64 refreshes, 19 windows) and what the card still had.
  const std::size_t windows = static_cast<std::size_t>(last - first) - 5 - 19;
  std::uint32_t native_rate = 0;
  const std::vector<double> native =
      native_render(dir, tune, static_cast<std::uint32_t>((windows + 60) * 7009 / 2000), native_rate);
  ASSERT_EQ(native_rate, 48000u);
  const std::vector<double> fine = envelope(native, native_rate, 200);
  std::vector<double> shifted(windows);
  double best = -1;
  for (std::size_t offset = 0; offset < 600 && offset + windows * 10 <= fine.size(); ++offset) {
    for (std::size_t w = 0; w < windows; ++w) {
      double sum = 0;
      for (std::size_t k = 0; k < 10; ++k) sum += fine[offset + w * 10 + k];
      shifted[w] = sum / 10;
    }
    best = std::max(best, correlation(std::span<const double>(&*(first + 1), windows), shifted));
  }
  std::printf("envelope correlation with the native render: %.3f over %zu windows of 50 ms\n", best, windows);
  EXPECT_GE(best, 0.97);
}

TEST(DosMusicTest, TheCardPlaysTheModuleWhileThePictureShowsTheNativePassesAndTextModeIsSilent) {
  INTRO_SKIP_WITHOUT_DOS();
  if (!have_sound_capture()) GTEST_SKIP() << "no Xvfb or xdotool to start DOSBox's capture";
  expect_played_as_natively(test_tune());
}

// An S3M (unsigned samples, shared effect memory, slides, vibrato, retrigger,
// panning) and an XM (instruments, a volume envelope with its sustain and a
// key off, fadeout, the volume column, a 16-bit ping-pong sample), both made
// here, played by INTRO.EXE as the native render plays them.
TEST(DosMusicTest, TheCardPlaysAnS3mAndAnXmAsTheNativeRenderDoes) {
  INTRO_SKIP_WITHOUT_DOS();
  if (!have_sound_capture()) GTEST_SKIP() << "no Xvfb or xdotool to start DOSBox's capture";
  {
    SCOPED_TRACE("S3M");
    S3mModule m;
    m.channels = 6;
    TrackerSample square, saw, drum;
    for (int i = 0; i < 256; ++i) square.values.push_back(i % 64 < 32 ? 90 : -90);
    square.loop_length = 256;
    for (int i = 0; i < 256; ++i) saw.values.push_back(i % 64 * 3 - 96);
    saw.loop_length = 256;
    saw.volume = 48;
    for (int i = 0; i < 3000; ++i) drum.values.push_back(static_cast<int>((i * 7919 % 200 - 100) * (3000 - i) / 3000));
    m.samples = {square, saw, drum};
    m.orders = {0, 1};
    const std::uint8_t notes[] = {0x40, 0x42, 0x44, 0x45, 0x47, 0x49, 0x4B, 0x50};
    for (std::uint32_t p = 0; p < 2; ++p) {
      for (std::uint32_t r = 0; r < 64; r += 2) {
        m.cell(p, r, 0) = {notes[(r / 2 + p) % 8], 1, static_cast<std::uint8_t>(16 + (r * 7) % 48), r % 8 == 4 ? 'H' : 'D', r % 8 == 4 ? std::uint8_t{0x46} : std::uint8_t{0x02}};
        if (r % 8 == 0) m.cell(p, r, 1) = {static_cast<std::uint8_t>(notes[(r / 8) % 8] - 0x10), 2, 255, 'D', 0x40};
        if (r % 8 == 2) m.cell(p, r, 1) = {255, 0, 255, 'D', 0x00};
        if (r % 4 == 2) m.cell(p, r, 2) = {0x40, 3, 255, r % 16 == 6 ? 'Q' : 'X', r % 16 == 6 ? std::uint8_t{0x83} : std::uint8_t{0x60}};
      }
    }
    expect_played_as_natively(write_s3m(m));
  }
  {
    SCOPED_TRACE("XM");
    XmModule m;
    m.channels = 6;
    XmInstrument lead, pad;
    TrackerSample square;
    for (int i = 0; i < 256; ++i) square.values.push_back(i % 64 < 32 ? 90 : -90);
    square.loop_length = 256;
    lead.samples = {square};
    lead.volume.points = {{0, 64}, {6, 40}, {20, 20}};
    lead.volume.on = lead.volume.has_sustain = true;
    lead.volume.sustain = 1;
    lead.fadeout = 2048;
    TrackerSample ramp;
    for (int i = 0; i < 800; ++i) ramp.values.push_back((i % 200) * 300 - 30000);
    ramp.sixteen = true;
    ramp.loop_start = 400;
    ramp.loop_length = 400;
    ramp.ping_pong = true;
    pad.samples = {ramp};
    m.instruments = {lead, pad};
    m.orders = {0, 1};
    for (std::uint32_t p = 0; p < 2; ++p) {
      for (std::uint32_t r = 0; r < 64; r += 2) {
        m.cell(p, r, 0) = {static_cast<std::uint8_t>(49 + (r / 2 + p * 3) % 12), 1, static_cast<std::uint8_t>(0x20 + r % 32), 0, 0};
        if (r % 8 == 6) m.cell(p, r, 0) = {97, 0, 0, 0, 0};
        if (r % 16 == 0) m.cell(p, r, 1) = {static_cast<std::uint8_t>(37 + r / 16), 2, 0, 0xA, 0x02};
        if (r % 16 == 8) m.cell(p, r, 1) = {0, 0, 0x78, 0x4, 0x64};
      }
    }
    expect_played_as_natively(write_xm(m));
  }
}

// After the key the tone falls to nothing with the exit transition, in a
// straight line over its refreshes as on every other host (64 refreshes of
// the built-in fade, 913.2 ms; 256 steps, 3,652.7 ms; the wipe's 75,
// 1,070.1 ms), within a refresh (14.3 ms), with no step back up, and is
// silent from text mode on. The length is read from the line that best
// fits the fade between 85 % and 15 % of full.
TEST(DosMusicTest, TheKeyFadesTheMusicOverTheExitTransitionsRefreshesAndTextModeIsSilent) {
  INTRO_SKIP_WITHOUT_DOS();
  if (!have_sound_capture()) GTEST_SKIP() << "no Xvfb or xdotool to start DOSBox's capture";
  auto long_fade = kit::make_block();
  std::copy(data::builtin().begin(), data::builtin().end(), long_fade->begin());
  IntroData(*long_fade).fade_out_steps() = 0;  // 256 steps
  const auto wiped = regression::wipes();
  struct Case {
    const char* name;
    const kit::Block& block;
    double native_ms;
    const char* card = "sb16";
    std::uint32_t window_ms = 1;  // the 8-bit card at 22,222 Hz, resampled to 22,050, beats within a millisecond
    // A refresh; two for the 8-bit card, whose capture is resampled and
    // whose span is read in windows of 8 ms.
    double within_ms = 14.3;
  };
  auto builtin = kit::make_block();
  std::copy(data::builtin().begin(), data::builtin().end(), builtin->begin());
  for (const Case& c : {Case{"the built-in palette fade", *builtin, 913.2},
                        Case{"a palette fade of 256 steps", *long_fade, 3652.7}, Case{"wipe", *wiped, 1070.1},
                        Case{"a palette fade of 256 steps, 8-bit mono on an SB 2.0", *long_fade, 3652.7, "sb2", 8, 28.6}}) {
    SCOPED_TRACE(c.name);
    std::string probe;
    const std::vector<double> env = envelope(
        captured_run(probe_with_music(steady_tone(), c.block), 200, 30000, c.card, &probe), kRate, 1000 / c.window_ms);
    // DOSBox's capture keeps the host's time, which may run a little
    // behind the emulated machine's: the fade is timed in the machine's,
    // from the frames the card played up to text mode against the capture's
    // span of music (the tone sounds from the card's first frame on).
    std::istringstream words(probe.substr(probe.find("frames ") + 7));
    double card_frames = 0;
    words >> card_frames;
    const double card_rate = std::string(c.card) == "sb2" ? 1000000.0 / 45 : 22050;
    const std::size_t second = 1000 / c.window_ms;
    ASSERT_GT(env.size(), 2 * second);
    std::vector<double> sorted(env);
    std::sort(sorted.begin(), sorted.end());
    const double steady = sorted[sorted.size() * 3 / 4];
    ASSERT_GT(steady, 1000) << "no tone";
    // The fade: from the last window at full loudness to the last that is heard.
    const auto heard = [](double v) { return v >= 2.0; };
    const std::size_t end = static_cast<std::size_t>(std::find_if(env.rbegin(), env.rend(), heard).base() - env.begin());
    std::size_t start = end;
    while (start > 0 && env[start - 1] < steady * 0.9) --start;
    ASSERT_GT(start, 0u);
    // The line through the windows from 85 % down to 15 % of full, by least
    // squares: its length from full to nothing.
    double n = 0, st = 0, sv = 0, stt = 0, stv = 0;
    for (std::size_t i = start; i < end; ++i) {
      if (env[i] > steady * 0.85 || env[i] < steady * 0.15) continue;
      const double t = static_cast<double>(i * c.window_ms), v = env[i] / steady;
      n += 1, st += t, sv += v, stt += t * t, stv += t * v;
    }
    ASSERT_GT(n, 10) << "no fade";
    const double slope = (n * stv - st * sv) / (n * stt - st * st);
    const std::size_t first = static_cast<std::size_t>(std::find_if(env.begin(), env.end(), heard) - env.begin());
    const double capture_per_machine_ms =
        static_cast<double>((end - first) * c.window_ms) / (card_frames * 1000 / card_rate);
    ASSERT_NEAR(capture_per_machine_ms, 1.0, 0.02) << probe;
    const double fade_ms = -1.0 / slope / capture_per_machine_ms;
    const double intercept = (sv - slope * st) / n;
    for (std::size_t i = start; i < end; ++i) {
      if (env[i] > steady * 0.85 || env[i] < steady * 0.15) continue;
      ASSERT_NEAR(env[i] / steady, intercept + slope * static_cast<double>(i * c.window_ms), 0.08)
          << (i - start) * c.window_ms << " ms into the fade: not a straight line";
    }
    std::printf("%s: the tone fades over %.0f ms of the machine's time (native %.1f; the capture runs %.4f times as long)\n",
                c.name, fade_ms, c.native_ms, capture_per_machine_ms);
    EXPECT_NEAR(fade_ms, c.native_ms, c.within_ms);
    // Down all the way, and never by a tenth of full in one window (a
    // click, or the music cut off with text mode).
    double lowest = steady;
    for (std::size_t i = start; i <= end; ++i) {
      ASSERT_LE(env[i], lowest + steady * 0.08) << (i - start) * c.window_ms << " ms into the fade";
      ASSERT_LE(env[i - 1] - env[i], steady * 0.1) << (i - start) * c.window_ms << " ms into the fade";
      lowest = std::min(lowest, env[i]);
    }
    ASSERT_GT(env.size() - end, second / 5) << "no silence after the music (text mode)";
    for (std::size_t i = end; i < env.size(); ++i) ASSERT_LT(env[i], 2.0) << (i - end) * c.window_ms << " ms into text mode";
  }
}

// At 3,000 cycles the intro leaves the mixer too little time: the card goes
// on to halves that were never written, and plays silence there, never the
// music of two halves before again. A stretch of music equal to the one
// 2,048 frames (two halves) earlier is a half played twice.
TEST(DosMusicTest, OnAMachineTooSlowForTheMixerTheCardPlaysSilenceNotAnOldHalfAgain) {
  INTRO_SKIP_WITHOUT_DOS();
  if (!have_sound_capture()) GTEST_SKIP() << "no Xvfb or xdotool to start DOSBox's capture";
  const std::vector<double> mono = captured_run(probe_with_music(test_tune()), 60, 3000);
  ASSERT_GT(mono.size(), kRate * 2);
  constexpr std::size_t kRing = 2048, kStretch = 512;
  std::size_t again = 0, music = 0;
  for (std::size_t at = kRing; at + kStretch <= mono.size(); at += 64) {
    double loudness = 0, differ = 0;
    for (std::size_t i = at; i < at + kStretch; ++i) {
      loudness += std::abs(mono[i]);
      differ += std::abs(mono[i] - mono[i - kRing]);
    }
    if (loudness < 30.0 * kStretch) continue;
    ++music;
    if (differ < 1.0 * kStretch) ++again;
  }
  std::printf("stretches of music: %zu, played again: %zu\n", music, again);
  EXPECT_EQ(again, 0u);
}

// No card and no BLASTER; BLASTER naming a card that is not there: silent,
// and otherwise the same run (the line that says why goes to the console's
// standard error, never into the redirected message).
TEST(DosMusicTest, WithoutASoundBlasterTheRunIsSilentAndOtherwiseTheSame) {
  INTRO_SKIP_WITHOUT_DOS();
  for (const char* before : {"", "SET BLASTER=A220 I7 D1 H5 T6\n"}) {
    SCOPED_TRACE(before);
    ScratchDir dir;
    write_bytes(dir / "c" / "INTROD.EXE", probe_with_music(test_tune()));
    DosboxSetup setup;  // sbtype=none
    setup.before = before;
    const DosboxRun dos = run_in_dosbox(dir, "INTROD.EXE /K:" + std::to_string(kPasses) + " /D", setup);
    expect_native_passes(dos);
    EXPECT_NE(dos.probe.find("music silent"), std::string::npos) << dos.probe.substr(0, 300);
  }
}

// The card, its IRQ vector and its PIC mask are left as they were found: a
// second run plays as the first did.
TEST(DosMusicTest, RunTwiceInARowTheCardStillPlays) {
  INTRO_SKIP_WITHOUT_DOS();
  ScratchDir dir;
  write_bytes(dir / "c" / "INTROD.EXE", probe_with_music(test_tune()));
  DosboxSetup setup;
  setup.sound_blaster = "sb16";
  setup.before = "INTROD.EXE /K:100 > NUL\nCOPY PROBE.TXT FIRST.TXT > NUL\n";
  const DosboxRun dos = run_in_dosbox(dir, "INTROD.EXE /K:100", setup);
  const std::string first = read_text(dir / "c" / "FIRST.TXT");
  EXPECT_NE(first.find("music played"), std::string::npos) << first << dos.log;
  EXPECT_NE(dos.probe.find("music played"), std::string::npos) << dos.probe << dos.log;
  EXPECT_EQ(dos.errorlevel, "ZERO") << dos.log;
}

TEST(DosMusicTest, AnArgumentGetsOneLineOfUsageAndExitCodeZero) {
  INTRO_SKIP_WITHOUT_DOS();
  for (const char* argument : {"/?", "-h", "anything"}) {
    SCOPED_TRACE(argument);
    ScratchDir dir;
    write_bytes(dir / "c" / "INTRO.EXE", read_bytes(dos_build_dir() / "INTRO.EXE"));
    const DosboxRun dos = run_in_dosbox(dir, std::string("INTRO.EXE ") + argument);
    EXPECT_EQ(dos.console, "Usage: run this program without arguments: it plays its intro, any key ends it.\r\n")
        << dos.log;
    EXPECT_EQ(dos.errorlevel, "ZERO") << dos.log;
  }
}

}  // namespace
}  // namespace intro::testing

namespace intro::testing {
namespace {

// A module made to be slow: 8 channels, speed 1 and tempo 255 (a tick every
// 216 frames), every channel struck again every tick on a 4-byte loop at
// period 1 (read as the highest note).
std::vector<std::uint8_t> heavy_module() {
  ModBuilder m;
  m.channels = 8;
  ModSample tiny;
  tiny.data = {100, -100, 90, -90};
  tiny.loop_bytes = 4;
  m.samples = {tiny};
  m.orders = {0};
  for (std::uint32_t row = 0; row < 64; ++row) {
    for (std::uint32_t ch = 0; ch < 8; ++ch) m.cell(0, row, ch) = {-1, 1, 0xE, 0x91, 1};
  }
  m.cell(0, 0, 6) = {-1, 1, 0xF, 0x01, 1};
  m.cell(0, 0, 7) = {-1, 1, 0xF, 0xFF, 1};
  return audio::mod::write(m);
}

std::uint32_t probe_number(const std::string& probe, const std::string& word) {
  const std::size_t at = probe.find(word + " ");
  return at == std::string::npos ? 0xFFFFFFFF : static_cast<std::uint32_t>(std::stoul(probe.substr(at + word.size() + 1)));
}

// Whatever the module, the mixer never holds up the picture: at 10,000
// cycles the heavy module's 100 passes take the BIOS ticks they take
// without music (35 passes a second: 99 passes in 51 or 52 ticks), and the
// key ends the show within a second of the exit's 64 refreshes (913 ms):
// 35 ticks.
TEST(DosMusicTest, AModuleMadeToBeSlowNeitherDelaysAPassNorTheExit) {
  INTRO_SKIP_WITHOUT_DOS();
  for (const int cycles : {10000, 3000}) {
    SCOPED_TRACE(cycles);
    ScratchDir dir;
    write_bytes(dir / "c" / "INTROD.EXE", probe_with_music(heavy_module()));
    DosboxSetup setup;
    setup.sound_blaster = "sb16";
    setup.cycles = cycles;
    const DosboxRun dos = run_in_dosbox(dir, "INTROD.EXE /K:100", setup);
    std::printf("%d cycles: %s\n", cycles, dos.probe.substr(0, 200).c_str());
    EXPECT_EQ(dos.errorlevel, "ZERO") << dos.log;
    EXPECT_EQ(probe_number(dos.probe, "passes"), 100u);
    if (cycles == 10000) {
      EXPECT_LE(probe_number(dos.probe, "ticks"), 52u) << dos.probe;
    }
    EXPECT_LE(probe_number(dos.probe, "exit"), 35u) << dos.probe;
  }
}

}  // namespace
}  // namespace intro::testing

namespace intro::testing {
namespace {

// On IRQ 7 (the first PIC) and IRQ 10 (the second, through the cascade):
// the card interrupts on the vector BLASTER's IRQ stands for, so the music
// plays, and the PICs' masks (ports 21h and A1h, read by INTROD.EXE before
// the card is touched and after it is closed) are what they were.
TEST(DosMusicTest, OnIrq7AndIrq10TheCardPlaysAndBothPicMasksAreLeftAsFound) {
  INTRO_SKIP_WITHOUT_DOS();
  for (const int irq : {7, 10}) {
    SCOPED_TRACE(irq);
    ScratchDir dir;
    write_bytes(dir / "c" / "INTROD.EXE", probe_with_music(test_tune()));
    DosboxSetup setup;
    setup.sound_blaster = "sb16";
    setup.sound_blaster_irq = irq;
    const DosboxRun dos = run_in_dosbox(dir, "INTROD.EXE /K:60", setup);
    EXPECT_NE(dos.probe.find("music played"), std::string::npos) << dos.probe.substr(0, 300) << dos.log;
    std::istringstream pic(dos.probe.substr(dos.probe.find("pic ") + 4));
    std::string before21, beforeA1, after21, afterA1;
    pic >> before21 >> beforeA1 >> after21 >> afterA1;
    EXPECT_EQ(after21, before21) << dos.probe.substr(0, 300);
    EXPECT_EQ(afterA1, beforeA1) << dos.probe.substr(0, 300);
    EXPECT_EQ(dos.errorlevel, "ZERO") << dos.log;
  }
}

}  // namespace
}  // namespace intro::testing

namespace intro::testing {
namespace {

// BLASTER naming IRQ 1, the keyboard's: no Sound Blaster uses it, so the
// program refuses the setting and never hooks that interrupt; a key typed
// into DOSBox's window still reaches the BIOS and ends the show, with the
// native message and exit code 0, the music silent.
TEST(DosMusicTest, ABlasterOnTheKeyboardsIrqIsRefusedAndATypedKeyStillEndsTheShow) {
  INTRO_SKIP_WITHOUT_DOS();
  if (!have_sound_capture()) GTEST_SKIP() << "no Xvfb or xdotool to type into DOSBox";
  ScratchDir dir;
  write_bytes(dir / "c" / "INTROD.EXE", probe_with_music(test_tune()));
  DosboxSetup setup;
  setup.sound_blaster = "sb16";
  setup.type_keys = true;
  setup.before = "SET BLASTER=A220 I1 D1 H5 T6\n";
  const DosboxRun dos = run_in_dosbox(dir, "INTROD.EXE", setup);
  EXPECT_NE(dos.probe.find("music silent"), std::string::npos) << dos.probe.substr(0, 300) << dos.log;
  EXPECT_GE(probe_number(dos.probe, "passes"), 1u) << dos.probe.substr(0, 300);
  EXPECT_EQ(dos.console, run_natively(data::builtin(), 1).console);
  EXPECT_EQ(dos.errorlevel, "ZERO") << dos.log;
}

}  // namespace
}  // namespace intro::testing
