// INTRO.EXE's module player effect by effect, tick by tick: a small module
// made here for each, the channel's period, volume and sample position after
// every tick compared with a literal table, so that an effect a tick early or
// a unit off fails. Periods are quarter Amiga periods (C-2, 428, is 1712),
// volumes 0 to 256 (64 is 256), as libopenmpt keeps them; a tick at tempo 125
// and 22,050 Hz is 441 frames.
#include <gtest/gtest.h>

#include <libopenmpt/libopenmpt.hpp>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <vector>

#include "audio/mod_player.hpp"
#include "case_names.hpp"
#include "dos/mod_builder.hpp"

namespace intro::testing {
namespace {

using audio::ModPlayer;

constexpr std::uint32_t kRate = 22050;

struct Tick {
  std::uint32_t period, volume, position;
};

struct EffectCase {
  const char* what;
  std::function<void(ModBuilder&)> write;  // channel 0 of pattern 0
  std::vector<Tick> ticks;                 // after each tick of rows 0 and 1
};

void PrintTo(const EffectCase& c, std::ostream* os) { *os << c.what; }

// Sample 1: a looped square of 128 bytes; sample 2: a one-shot of 4,000
// bytes; sample 3: the square at volume 32; sample 4: the square, finetune -8;
// 5: finetune -1; 6: finetune +7.
void samples(ModBuilder& m) {
  ModSample quiet = looped(1, 32);
  ModSample low = looped(1), lower = looped(1), high = looped(1);
  low.finetune = -8;
  lower.finetune = -1;
  high.finetune = 7;
  m.samples = {looped(1), one_shot(3, 4000), quiet, low, lower, high};
  m.orders = {0};
}

std::vector<Tick> play_ticks(const std::vector<std::uint8_t>& module, std::size_t ticks) {
  ModPlayer player;
  EXPECT_TRUE(player.load(module, kRate));
  std::vector<Tick> out;
  for (std::size_t i = 0; i < ticks; ++i) {
    player.next_tick();
    const audio::ChannelState c = player.channel(0);
    out.push_back({c.quarter_period, c.volume, c.position});
  }
  return out;
}

const EffectCase kEffects[] = {
    {"RetriggerE93",
     [](ModBuilder& m) { m.cell(0, 0, 0) = {C2, 2, 0xE, 0x93}; },
     // 441 frames of 0.3758 samples a tick: 165 and 331; again from 0 at ticks 3 and 6.
     {{1712, 256, 0}, {1712, 256, 165}, {1712, 256, 331}, {1712, 256, 0}, {1712, 256, 165}, {1712, 256, 331}, {1712, 256, 497}, {1712, 256, 662}}},
    {"Arpeggio047",
     [](ModBuilder& m) { m.cell(0, 0, 0) = {C2, 1, 0x0, 0x47}; },
     // C-2, E-2 (339), G-2 (285), again; row 1 has no arpeggio.
     {{1712, 256, 0}, {1356, 256, 37}, {1140, 256, 118}, {1712, 256, 111}, {1356, 256, 21}, {1140, 256, 102}, {1712, 256, 95}, {1712, 256, 5}}},
    {"ArpeggioPastB3PlaysTheNotesAbove",
     [](ModBuilder& m) {
       m.channels = 6;  // not ProTracker's M.K.: the seven octaves' table
       m.cell(0, 0, 0) = {B3, 1, 0x0, 0x1C};
     },
     // B-3 (113), C-4 (107), B-4 (56).
     {{452, 256, 0}, {428, 256, 115}, {224, 256, 10}, {452, 256, 125}, {428, 256, 113}, {224, 256, 8}, {452, 256, 122}, {452, 256, 110}}},
    {"VolumeSlideA04",
     [](ModBuilder& m) { m.cell(0, 0, 0) = {C2, 3, 0xA, 0x40}; },
     {{1712, 128, 0}, {1712, 144, 37}, {1712, 160, 75}, {1712, 176, 113}, {1712, 192, 22}, {1712, 208, 60}, {1712, 208, 98}, {1712, 208, 8}}},
    {"VolumeSlideDownA0FStopsAtZero",
     [](ModBuilder& m) { m.cell(0, 0, 0) = {C2, 3, 0xA, 0x0F}; },
     {{1712, 128, 0}, {1712, 68, 37}, {1712, 8, 75}, {1712, 0, 113}, {1712, 0, 22}, {1712, 0, 60}, {1712, 0, 98}, {1712, 0, 8}}},
    {"PortamentoUp102",
     [](ModBuilder& m) { m.cell(0, 0, 0) = {C2, 1, 0x1, 0x02}; },
     {{1712, 256, 0}, {1704, 256, 37}, {1696, 256, 76}, {1688, 256, 115}, {1680, 256, 27}, {1672, 256, 68}, {1672, 256, 110}, {1672, 256, 23}}},
    {"TonePortamento308ToD2",
     [](ModBuilder& m) {
       m.cell(0, 0, 0) = {C2, 1, 0, 0};
       m.cell(0, 1, 0) = {D2, 0, 0x3, 0x08};
     },
     // Row 1: 32 quarter periods a tick towards D-2 (1524), arrived at tick 6.
     {{1712, 256, 0}, {1712, 256, 37}, {1712, 256, 75}, {1712, 256, 113}, {1712, 256, 22}, {1712, 256, 60}, {1712, 256, 98}, {1680, 256, 8}}},
    {"Vibrato484",
     [](ModBuilder& m) { m.cell(0, 0, 0) = {C2, 1, 0x4, 0x84}; },
     // Not on the row's first tick; then the sine at 0, 8, 16, 24, 32 of 64, depth 4.
     {{1712, 256, 0}, {1712, 256, 37}, {1734, 256, 75}, {1743, 256, 111}, {1734, 256, 17}, {1712, 256, 53}, {1712, 256, 91}, {1712, 256, 1}}},
    {"NoteCutEC2",
     [](ModBuilder& m) { m.cell(0, 0, 0) = {C2, 1, 0xE, 0xC2}; },
     {{1712, 256, 0}, {1712, 256, 37}, {1712, 0, 75}, {1712, 0, 113}, {1712, 0, 22}, {1712, 0, 60}, {1712, 0, 98}, {1712, 0, 8}}},
    {"NoteDelayED3",
     [](ModBuilder& m) {
       m.cell(0, 0, 0) = {C2, 1, 0, 0};
       m.cell(0, 1, 0) = {G2, 1, 0xE, 0xD3};
     },
     // Row 1: C-2 goes on until tick 3, then G-2 (285) from the sample's start.
     {{1712, 256, 0}, {1712, 256, 37}, {1712, 256, 75}, {1712, 256, 113}, {1712, 256, 22}, {1712, 256, 60}, {1712, 256, 98}, {1712, 256, 8}, {1712, 256, 45}, {1140, 256, 0}}},
    {"FinetuneMinus8",
     [](ModBuilder& m) { m.cell(0, 0, 0) = {C2, 4, 0, 0}; },
     {{1814, 256, 0}, {1814, 256, 28}}},
    {"FinetuneMinus1",
     [](ModBuilder& m) { m.cell(0, 0, 0) = {C2, 5, 0, 0}; },
     {{1724, 256, 0}, {1724, 256, 36}}},
    {"FinetunePlus7",
     [](ModBuilder& m) { m.cell(0, 0, 0) = {C2, 6, 0, 0}; },
     {{1628, 256, 0}, {1628, 256, 46}}},
    {"FinetuneE5FOnTheRow",
     [](ModBuilder& m) { m.cell(0, 0, 0) = {C2, 1, 0xE, 0x5F}; },
     {{1724, 256, 0}, {1724, 256, 36}}},
};

class ModEffectTest : public ::testing::TestWithParam<EffectCase> {};

TEST_P(ModEffectTest, EveryTickHasTheTablesPeriodVolumeAndPosition) {
  ModBuilder m;
  samples(m);
  GetParam().write(m);
  const std::vector<Tick> got = play_ticks(audio::mod::write(m), GetParam().ticks.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("tick " + std::to_string(i));
    EXPECT_EQ(got[i].period, GetParam().ticks[i].period);
    EXPECT_EQ(got[i].volume, GetParam().ticks[i].volume);
    EXPECT_EQ(got[i].position, GetParam().ticks[i].position);
  }
}

INSTANTIATE_TEST_SUITE_P(Effects, ModEffectTest, ::testing::ValuesIn(kEffects), case_name<EffectCase>);

// libopenmpt's render of `module` at 22,050 Hz, left side, as ModPlayer mixes (linear interpolation).
std::vector<std::int16_t> openmpt_left(const std::vector<std::uint8_t>& module, std::size_t frames) {
  std::ostringstream quiet;
  openmpt::module m(module, quiet, {{"dither", "0"}});
  m.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 2);
  m.ctl_set_boolean("render.resampler.emulate_amiga", false);
  std::vector<std::int16_t> stereo(frames * 2), left(frames);
  m.read_interleaved_stereo(kRate, frames, stereo.data());
  for (std::size_t i = 0; i < frames; ++i) left[i] = stereo[2 * i];
  return left;
}

std::vector<std::int16_t> here_left(const std::vector<std::uint8_t>& module, std::size_t frames) {
  ModPlayer player;
  EXPECT_TRUE(player.load(module, kRate));
  std::vector<std::int16_t> stereo(frames * 2), left(frames);
  player.mix_stereo16(stereo.data(), static_cast<std::uint32_t>(frames));
  for (std::size_t i = 0; i < frames; ++i) left[i] = stereo[2 * i];
  return left;
}

std::size_t first_sound(const std::vector<std::int16_t>& s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == 0) ++i;
  return i;
}

// F20 is tempo 32 (Fxx from 32 up), which ProTracker and libopenmpt take
// from the row's second tick on: the row lasts 441 + 5 * 1,722 frames, so
// the note on the next row sounds from frame 9,051, in both players.
TEST(ModEffectsTest, F20IsTempo32FromTheRowsSecondTickAsLibopenmptPlaysIt) {
  ModBuilder m;
  samples(m);
  m.cell(0, 0, 0) = {-1, 0, 0xF, 0x20};
  m.cell(0, 1, 0) = {C2, 1, 0, 0};
  const std::vector<std::uint8_t> module = audio::mod::write(m);
  EXPECT_EQ(first_sound(here_left(module, 20000)), 9051u);
  EXPECT_EQ(first_sound(openmpt_left(module, 20000)), 9051u);
}

// The restart byte 127 (and any past the last order) is no order: a
// two-order song plays orders 0, 1, 0, 1, ...
TEST(ModEffectsTest, ASongLoopsToItsFirstOrderWhenTheRestartByteNamesNone) {
  for (const std::uint8_t restart : {std::uint8_t{127}, std::uint8_t{2}, std::uint8_t{1}}) {
    SCOPED_TRACE(static_cast<int>(restart));
    ModBuilder m;
    samples(m);
    m.orders = {0, 1};
    m.restart = restart;
    m.cell(0, 0, 0) = {C2, 1, 0, 0};
    m.cell(1, 0, 0) = {G2, 1, 0, 0};
    const std::vector<std::uint8_t> module = audio::mod::write(m);
    ModPlayer player;
    ASSERT_TRUE(player.load(module, kRate));
    std::vector<std::uint32_t> orders;
    for (int row = 0; row < 64 * 5; ++row) {
      for (int tick = 0; tick < 6; ++tick) player.next_tick();
      if (player.row() == 0) orders.push_back(player.order());
    }
    const std::vector<std::uint32_t> expected =
        restart == 1 ? std::vector<std::uint32_t>{0, 1, 1, 1, 1} : std::vector<std::uint32_t>{0, 1, 0, 1, 0};
    EXPECT_EQ(orders, expected);
  }
}

// A break on the last order's last row, past the end of the song, starts
// it again from row 0, as libopenmpt plays it; D10 elsewhere goes to row 10.
TEST(ModEffectsTest, ABreakPastTheLastOrderGoesToRowZero) {
  ModBuilder m;
  samples(m);
  m.orders = {0, 1};
  m.cell(0, 63, 0) = {-1, 0, 0xD, 0x10};
  m.cell(1, 63, 0) = {-1, 0, 0xD, 0x10};
  const std::vector<std::uint8_t> module = audio::mod::write(m);
  ModPlayer player;
  ASSERT_TRUE(player.load(module, kRate));
  std::vector<std::pair<std::uint32_t, std::uint32_t>> starts;
  for (int row = 0; row < 64 + 54 + 3; ++row) {
    for (int tick = 0; tick < 6; ++tick) player.next_tick();
    if (row == 63 || row == 64 || row == 64 + 53 || row == 64 + 54) starts.emplace_back(player.order(), player.row());
  }
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {{0, 63}, {1, 10}, {1, 63}, {0, 0}};
  EXPECT_EQ(starts, expected);
}

// A one-shot sample whose last byte is the module's last: played at every
// pitch to its end and past, with interpolation, the mixer reads nothing
// beyond it (the ASan build checks each read) and goes silent.
TEST(ModEffectsTest, ASampleEndingAtTheModulesLastByteIsReadToItsEndAndNoFurther) {
  for (const int note : {C1, C2, C3, B3}) {
    SCOPED_TRACE(note);
    ModBuilder m;
    m.samples = {one_shot(2, 1000)};
    m.orders = {0};
    m.cell(0, 0, 0) = {note, 1, 0, 0};
    m.cell(0, 0, 1) = {note, 1, 0x9, 0x03};  // from byte 768
    const std::vector<std::uint8_t> bytes = audio::mod::write(m);
    // Exactly as long as the module: no slack after the sample for a read to land in.
    const std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    ModPlayer player;
    ASSERT_TRUE(player.load({exact.get(), bytes.size()}, kRate));
    std::vector<std::int16_t> out(2 * kRate);
    player.mix_stereo16(out.data(), kRate);
    EXPECT_TRUE(std::all_of(out.end() - 200, out.end(), [](std::int16_t v) { return v == 0; }));
    ModPlayer skipped;
    ASSERT_TRUE(skipped.load({exact.get(), bytes.size()}, kRate));
    skipped.skip(kRate);
    EXPECT_FALSE(skipped.channel(0).playing);
  }
}

// A song that does not loop ends with a tenth of a second's fade of what
// sounds, the same in stereo and in mono: a held tone falls to nothing in
// 2,205 frames from the end, never past zero to the other sign.
TEST(ModEffectsTest, TheEndsFadeIsATenthOfASecondInStereoAndInMono) {
  ModBuilder m;
  ModSample level;
  level.data.assign(64, 100);
  level.loop_bytes = 64;
  m.samples = {level};
  m.orders = {0};
  m.cell(0, 0, 0) = {C2, 1, 0, 0};
  m.cell(0, 0, 3) = {-1, 0, 0xF, 0x01};  // speed 1: the song is 64 ticks, 28,224 frames
  const std::vector<std::uint8_t> module = audio::mod::write(m);
  const std::uint32_t end = 64 * 441;
  ModPlayer stereo, mono;
  ASSERT_TRUE(stereo.load(module, kRate, 0, false));
  ASSERT_TRUE(mono.load(module, kRate, 0, false));
  std::vector<std::int16_t> s(2 * (end + 3000));
  std::vector<std::uint8_t> b(end + 3000);
  stereo.mix_stereo16(s.data(), end + 3000);
  mono.mix_mono8(b.data(), end + 3000);
  EXPECT_EQ(s[2 * (end - 1)], 9600);  // left: three quarters of 100 * 64 * 2
  EXPECT_NEAR(s[2 * (end + 1102)], 4800, 4);
  EXPECT_EQ(s[2 * (end + 2205)], 0);
  for (std::uint32_t i = end; i < end + 3000; ++i) {
    ASSERT_GE(s[2 * i], 0) << i;
    ASSERT_LE(s[2 * i], s[2 * (i - 1)]) << i;
  }
  // Mono: (9,600 + 3,200) / 2 / 256 = 25 above the middle, to the middle in the same frames.
  EXPECT_NEAR(b[end - 1], 128 + 25, 1);
  EXPECT_NEAR(b[end + 1102], 128 + 12, 2);
  for (std::uint32_t i = end + 2205; i < end + 3000; ++i) ASSERT_EQ(b[i], 128) << i;
  for (std::uint32_t i = end; i < end + 2205; ++i) ASSERT_GE(b[i], 127) << i;
}

}  // namespace
}  // namespace intro::testing

namespace intro::testing {
namespace {

// A pure tone through the 16-bit output: a 64-byte sine at C-2 (129.5 Hz),
// fitted by least squares at its own frequency; what is left is the
// mixer's noise and aliasing: 45 dB below the tone with interpolation
// (53.0 measured), where nearest-sample gives 30.9.
TEST(ModEffectsTest, APureToneComesOutAtLeast45DbAboveTheMixersNoise) {
  ModBuilder m;
  ModSample sine;
  for (int i = 0; i < 64; ++i) sine.data.push_back(static_cast<std::int8_t>(std::lround(120 * std::sin(2 * M_PI * i / 64))));
  sine.loop_bytes = 64;
  m.samples = {sine};
  m.orders = {0};
  m.cell(0, 0, 0) = {C2, 1, 0, 0};
  const std::vector<std::uint8_t> module = audio::mod::write(m);
  ModPlayer player;
  ASSERT_TRUE(player.load(module, kRate));
  std::vector<std::int16_t> out(2 * kRate);
  player.mix_stereo16(out.data(), kRate);
  const double hz = 3546895.0 / 428 / 64;
  double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
  const auto phase = [&](std::size_t i) { return 2 * M_PI * hz * static_cast<double>(i) / kRate; };
  for (std::size_t i = 2000; i < kRate; ++i) {
    const double s = std::sin(phase(i)), c = std::cos(phase(i)), y = out[2 * i];
    ss += s * s, cc += c * c, sc += s * c, ys += y * s, yc += y * c;
  }
  const double a = (ys * cc - yc * sc) / (ss * cc - sc * sc), b = (yc * ss - ys * sc) / (ss * cc - sc * sc);
  double signal = 0, noise = 0;
  for (std::size_t i = 2000; i < kRate; ++i) {
    const double fit = a * std::sin(phase(i)) + b * std::cos(phase(i));
    signal += fit * fit;
    noise += (out[2 * i] - fit) * (out[2 * i] - fit);
  }
  EXPECT_GE(10 * std::log10(signal / noise), 45.0);
}

}  // namespace
}  // namespace intro::testing
