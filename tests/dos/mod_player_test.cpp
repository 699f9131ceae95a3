// INTRO.EXE's module player on the host: small modules made here, played by
// ModPlayer and by libopenmpt (linear interpolation, as ModPlayer mixes, and
// libopenmpt's own ramps and panning), must sound alike, side by side.
#include <gtest/gtest.h>

#include <libopenmpt/libopenmpt.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "case_names.hpp"
#include "correlation.hpp"

#include "dos/mod_builder.hpp"
#include "audio/mod_player.hpp"

namespace intro::testing {
namespace {

using audio::ModPlayer;

constexpr std::uint32_t kRate = 22050;

std::vector<std::int16_t> play_here(const std::vector<std::uint8_t>& mod, std::uint32_t frames, bool loop = true) {
  ModPlayer player;
  EXPECT_TRUE(player.load(mod, kRate, 0, loop));
  std::vector<std::int16_t> out(frames * 2);
  player.mix_stereo16(out.data(), frames);
  return out;
}

std::vector<std::int16_t> play_openmpt(const std::vector<std::uint8_t>& mod, std::uint32_t frames, bool loop = true) {
  openmpt::module m(mod);
  // Linear interpolation, as ModPlayer mixes; libopenmpt's own ramps and panning.
  m.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 2);
  m.ctl_set_boolean("render.resampler.emulate_amiga", false);
  m.set_repeat_count(loop ? -1 : 0);
  std::vector<std::int16_t> out(frames * 2);
  std::size_t done = 0;
  while (done < frames) {
    const std::size_t n = m.read_interleaved_stereo(kRate, frames - done, out.data() + done * 2);
    if (n == 0) break;
    done += n;
  }
  return out;
}

// One side's loudness in 5 ms windows.
std::vector<double> envelope(const std::vector<std::int16_t>& stereo, int side) {
  const std::size_t window = kRate / 200;
  std::vector<double> out;
  for (std::size_t at = 0; at + window <= stereo.size() / 2; at += window) {
    double sum = 0;
    for (std::size_t i = at; i < at + window; ++i) sum += std::abs(stereo[i * 2 + side]);
    out.push_back(sum / static_cast<double>(window));
  }
  return out;
}

std::vector<double> side_samples(const std::vector<std::int16_t>& stereo, int side) {
  std::vector<double> out;
  for (std::size_t i = side; i < stereo.size(); i += 2) out.push_back(stereo[i]);
  return out;
}

struct Song {
  const char* what;
  std::function<void(ModBuilder&)> write;
  double seconds = 4;
};

void PrintTo(const Song& s, std::ostream* os) { *os << s.what; }

// Four instruments: sine, square, saw (looped), a drum (one shot).
void instruments(ModBuilder& m) {
  m.samples = {looped(0), looped(1, 48), looped(2, 40), one_shot(3, 4000)};
}

const Song kSongs[] = {
    {"NotesVolumesAndSpeed",
     [](ModBuilder& m) {
       instruments(m);
       m.orders = {0, 1};
       for (std::uint32_t r = 0; r < 64; r += 4) {
         m.cell(0, r, 0) = {r % 8 == 0 ? C2 : G2, 1, 0, 0};
         m.cell(0, r + 2, 3) = {C2, 4, 0, 0};
       }
       m.cell(0, 0, 1) = {E2, 2, 0xC, 20};
       m.cell(0, 16, 1) = {-1, 0, 0xC, 50};
       m.cell(0, 32, 2) = {C3, 3, 0, 0};
       m.cell(0, 48, 2) = {-1, 0, 0xF, 4};   // speed 4
       m.cell(1, 0, 0) = {-1, 0, 0xF, 150};  // tempo 150
       for (std::uint32_t r = 0; r < 64; r += 2) m.cell(1, r, r % 4 == 0 ? 0 : 1) = {A1, static_cast<std::uint8_t>(1 + r % 3), 0, 0};
       m.cell(1, 20, 2) = {C1, 3, 0xF, 93};  // tempo 93: a tick that is not a whole number of frames
     },
     9},
    {"SlidesAndPortamento",
     [](ModBuilder& m) {
       instruments(m);
       m.orders = {0};
       m.cell(0, 0, 0) = {C2, 1, 0x1, 2};
       m.cell(0, 8, 0) = {-1, 0, 0x2, 3};
       m.cell(0, 16, 0) = {C2, 1, 0, 0};
       m.cell(0, 17, 0) = {G2, 0, 0x3, 4};
       m.cell(0, 24, 0) = {C3, 0, 0x3, 0};
       m.cell(0, 28, 0) = {-1, 0, 0x5, 0x02};
       m.cell(0, 0, 1) = {E2, 2, 0xA, 0x02};
       m.cell(0, 12, 1) = {-1, 0, 0xA, 0x30};
       m.cell(0, 20, 1) = {-1, 0, 0xE, 0xB8};
       m.cell(0, 21, 1) = {-1, 0, 0xE, 0xA4};
       m.cell(0, 22, 1) = {-1, 0, 0xE, 0x13};
       m.cell(0, 23, 1) = {-1, 0, 0xE, 0x25};
       m.cell(0, 32, 2) = {A1, 3, 0, 0};
       m.cell(0, 33, 2) = {-1, 0, 0xE, 0x17};
     }},
    {"VibratoTremoloAndArpeggio",
     [](ModBuilder& m) {
       instruments(m);
       m.orders = {0};
       m.cell(0, 0, 0) = {C2, 1, 0x4, 0x46};
       m.cell(0, 8, 0) = {-1, 0, 0x4, 0x00};
       m.cell(0, 12, 0) = {-1, 0, 0x6, 0x01};
       m.cell(0, 16, 0) = {-1, 0, 0xE, 0x41};
       m.cell(0, 17, 0) = {-1, 0, 0x4, 0x88};
       m.cell(0, 0, 1) = {E2, 2, 0x7, 0x38};
       m.cell(0, 8, 1) = {-1, 0, 0x7, 0x00};
       m.cell(0, 0, 2) = {G2, 3, 0x0, 0x47};
       m.cell(0, 16, 2) = {-1, 0, 0x0, 0x37};
       m.cell(0, 24, 2) = {C2, 0, 0x0, 0x0C};
     }},
    {"JumpsBreaksLoopsAndDelays",
     [](ModBuilder& m) {
       instruments(m);
       m.orders = {0, 1, 2, 1};
       m.restart = 1;
       for (std::uint32_t p = 0; p < 3; ++p) {
         for (std::uint32_t r = 0; r < 64; r += 2) m.cell(p, r, p) = {static_cast<int>((p * 5 + r / 2) % 36), static_cast<std::uint8_t>(p + 1), 0, 0};
       }
       m.cell(0, 8, 3) = {C2, 4, 0xE, 0x60};
       m.cell(0, 10, 3) = {-1, 0, 0xE, 0x62};  // rows 8 to 10 three times
       m.cell(0, 20, 3) = {-1, 0, 0xD, 0x10};  // on to row 10 of order 1
       m.cell(1, 30, 3) = {C3, 4, 0xE, 0xE2};  // the row lasts three times as long
       m.cell(1, 40, 3) = {-1, 0, 0xB, 2};
       m.cell(2, 12, 3) = {-1, 0, 0xB, 0};
       m.cell(2, 12, 2) = {-1, 0, 0xD, 0x05};  // with B: row 5 of order 0
     },
     10},
    {"OffsetsRetriggersCutsAndNoteDelays",
     [](ModBuilder& m) {
       instruments(m);
       m.samples.push_back(one_shot(2, 9000));
       m.orders = {0};
       m.cell(0, 0, 0) = {A1, 5, 0x9, 0x10};
       m.cell(0, 4, 0) = {A1, 5, 0x9, 0x00};
       m.cell(0, 8, 0) = {C2, 4, 0xE, 0x92};
       m.cell(0, 12, 0) = {C2, 1, 0xE, 0xC3};
       m.cell(0, 16, 0) = {G2, 2, 0xE, 0xD4};
       m.cell(0, 20, 1) = {E2, 1, 0xE, 0xC0};
       m.cell(0, 21, 1) = {E2, 3, 0, 0};
       m.cell(0, 24, 1) = {-1, 3, 0, 0};  // the sample number alone resets the volume
       m.cell(0, 22, 1) = {-1, 0, 0xC, 10};
     }},
    {"EightChannels",
     [](ModBuilder& m) {
       m.channels = 8;
       instruments(m);
       m.orders = {0};
       for (std::uint32_t ch = 0; ch < 8; ++ch) {
         for (std::uint32_t r = ch; r < 64; r += 8) {
           m.cell(0, r, ch) = {static_cast<int>(ch * 3), static_cast<std::uint8_t>(1 + ch % 4), 0, 0};
         }
       }
     }},
};

class ModPlayerSongTest : public ::testing::TestWithParam<Song> {};

TEST_P(ModPlayerSongTest, SoundsLikeLibopenmptOnEachSide) {
  ModBuilder m;
  GetParam().write(m);
  const std::vector<std::uint8_t> mod = audio::mod::write(m);
  const auto frames = static_cast<std::uint32_t>(GetParam().seconds * kRate);
  const std::vector<std::int16_t> here = play_here(mod, frames);
  const std::vector<std::int16_t> there = play_openmpt(mod, frames);
  for (int side = 0; side < 2; ++side) {
    SCOPED_TRACE(side == 0 ? "left" : "right");
    const double loudness = correlation(envelope(here, side), envelope(there, side));
    const double samples = correlation(side_samples(here, side), side_samples(there, side));
    std::printf("%s %s: loudness %.4f, samples %.4f\n", GetParam().what, side == 0 ? "left" : "right", loudness, samples);
    EXPECT_GE(loudness, 0.99);
    EXPECT_GE(samples, 0.9);
  }
}

INSTANTIATE_TEST_SUITE_P(Songs, ModPlayerSongTest, ::testing::ValuesIn(kSongs), case_name<Song>);

const Song& song_named(std::string_view what) {
  for (const Song& s : kSongs) {
    if (s.what == what) return s;
  }
  throw std::invalid_argument("no song " + std::string(what));
}

// What the mixer gives for the first song, three ways: skipped frames leave
// the song where mixing them would (the runs of frames mixed at once differ,
// and so may a sample now and then); mono is the mean of both sides, shaped
// into 8 bits (so alike over 16 frames, not frame for frame); gain 128
// halves every frame (to within a ramp's rounding).
TEST(ModPlayerTest, SkipMonoAndGainAgreeWithTheStereoMix) {
  ModBuilder m;
  kSongs[0].write(m);
  const std::vector<std::uint8_t> mod = audio::mod::write(m);
  const std::uint32_t first = 3 * kRate + 17;  // into a row, through a change of speed
  const std::uint32_t frames = 2 * kRate;
  const std::vector<std::int16_t> whole = play_here(mod, first + frames);

  ModPlayer skipped;
  ASSERT_TRUE(skipped.load(mod, kRate));
  skipped.skip(first);
  std::vector<std::int16_t> rest(frames * 2);
  skipped.mix_stereo16(rest.data(), frames);
  const std::vector<std::int16_t> tail(whole.begin() + first * 2, whole.end());
  for (int side = 0; side < 2; ++side) EXPECT_GE(correlation(side_samples(rest, side), side_samples(tail, side)), 0.99);

  ModPlayer mono;
  ASSERT_TRUE(mono.load(mod, kRate));
  std::vector<std::uint8_t> bytes(first + frames);
  mono.mix_mono8(bytes.data(), first + frames);
  ModPlayer half;
  ASSERT_TRUE(half.load(mod, kRate));
  half.set_gain(128);
  std::vector<std::int16_t> quiet((first + frames) * 2);
  half.mix_stereo16(quiet.data(), first + frames);
  // Within 3: a ramp over a tick rounds its steps at either gain.
  for (std::uint32_t i = 0; i < first + frames; ++i) ASSERT_NEAR(quiet[i * 2], whole[i * 2] / 2, 3) << "frame " << i;
  for (std::uint32_t at = 0; at + 16 <= first + frames; at += 16) {
    double eight = 0, sixteen = 0;
    for (std::uint32_t i = at; i < at + 16; ++i) {
      eight += (bytes[i] - 128) * 256.0;
      sixteen += (whole[i * 2] + whole[i * 2 + 1]) / 2.0;
    }
    ASSERT_NEAR(eight / 16, sixteen / 16, 256) << "frames " << at << " on";
  }
}

// The manifest's loop and start_order: a song that does not loop falls
// silent after its last order (and its notes' tenth of a second of fade);
// one started at order 1 plays what a run from the start plays there.
TEST(ModPlayerTest, ASongThatDoesNotLoopEndsInSilenceAndOneCanStartAtAnOrder) {
  ModBuilder m;
  instruments(m);
  m.orders = {0, 1};
  for (std::uint32_t p = 0; p < 2; ++p) {
    for (std::uint32_t r = 0; r < 64; r += 4) m.cell(p, r, p) = {static_cast<int>(r / 4 + p), static_cast<std::uint8_t>(1 + p), 0, 0};
  }
  const std::vector<std::uint8_t> mod = audio::mod::write(m);
  const std::uint32_t order_frames = 64 * 6 * 441;  // 64 rows of 6 ticks at tempo 125
  const std::vector<std::int16_t> looping = play_here(mod, 3 * order_frames);

  const std::vector<std::int16_t> out = play_here(mod, 3 * order_frames, false);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 2 * order_frames * 2, looping.begin()));
  EXPECT_TRUE(std::all_of(out.begin() + (2 * order_frames + kRate / 10) * 2, out.end(), [](std::int16_t v) { return v == 0; }));
  EXPECT_TRUE(std::any_of(looping.begin() + 2 * order_frames * 2, looping.end(), [](std::int16_t v) { return v != 0; }));

  ModPlayer later;
  ASSERT_TRUE(later.load(mod, kRate, 1));
  std::vector<std::int16_t> from_one(order_frames * 2);
  later.mix_stereo16(from_one.data(), order_frames);
  // Channel 1, which plays order 1's notes (channel 0 still rings on from
  // order 0 in the run from the start): the right side's channels, taken
  // from both sides as they are spread (three quarters right, a quarter left).
  const std::vector<std::int16_t> second(looping.begin() + order_frames * 2, looping.begin() + 2 * order_frames * 2);
  const auto right_channels = [](const std::vector<std::int16_t>& stereo) {
    std::vector<double> channels;
    for (std::size_t i = 0; i + 1 < stereo.size(); i += 2) channels.push_back((3.0 * stereo[i + 1] - stereo[i]) / 2);
    return channels;
  };
  EXPECT_GE(correlation(right_channels(from_one), right_channels(second)), 0.99);
}

// Frames before the first of the silence that lasts to the end.
std::size_t sounding_frames(const std::vector<std::int16_t>& stereo) {
  std::size_t n = stereo.size() / 2;
  while (n > 0 && stereo[2 * n - 1] == 0 && stereo[2 * n - 2] == 0) --n;
  return n;
}

// A song that does not loop ends where libopenmpt ends it: where it would
// play a row it has played, reached by a jump back or by running on into
// it, and not at an E6x loop's rows played again; alike up to there.
TEST(ModPlayerTest, ASongThatDoesNotLoopEndsWhereItWouldPlayARowAgainAsLibopenmptEndsIt) {
  const auto held_notes = [](ModBuilder& m, std::uint32_t patterns) {
    instruments(m);
    for (std::uint32_t p = 0; p < patterns; ++p) {
      for (std::uint32_t r = 0; r < 64; r += 8) m.cell(p, r, p % 3) = {static_cast<int>((p * 7 + r / 8) % 36), static_cast<std::uint8_t>(p % 3 + 1), 0, 0};
    }
  };
  const Song endings[] = {
      {"jumps, loops and delays, then a jump back", song_named("JumpsBreaksLoopsAndDelays").write},
      {"a jump back to the first order", [&](ModBuilder& m) {
         held_notes(m, 2);
         m.orders = {0, 1};
         m.cell(1, 20, 3) = {-1, 0, 0xB, 0};
       }},
      {"a jump on, then running into an order played", [&](ModBuilder& m) {
         held_notes(m, 4);
         m.orders = {0, 1, 2, 3};
         m.cell(0, 10, 3) = {-1, 0, 0xB, 2};  // order 1 is skipped ...
         m.cell(3, 30, 3) = {-1, 0, 0xB, 1};  // ... played after order 3, then order 2 comes again
       }},
      {"a break into a row played", [&](ModBuilder& m) {
         held_notes(m, 1);
         m.cell(0, 0, 1) = {C2, 2, 0, 0};  // and one on the right, held throughout
         m.orders = {0, 0};
         m.cell(0, 40, 3) = {-1, 0, 0xE, 0x60};
         m.cell(0, 44, 3) = {-1, 0, 0xE, 0x63};  // rows 40 to 44 four times: not an end
         m.cell(0, 50, 3) = {-1, 0, 0xB, 0x01};  // order 1 row 0 ...
         m.cell(0, 56, 3) = {-1, 0, 0xD, 0x10};  // ... then, in order 1, order 2 is past the end
       }},
  };
  for (const Song& e : endings) {
    SCOPED_TRACE(e.what);
    ModBuilder m;
    e.write(m);
    const std::vector<std::uint8_t> mod = audio::mod::write(m);
    const std::uint32_t frames = 30 * kRate;
    const std::vector<std::int16_t> here = play_here(mod, frames, false);
    const std::vector<std::int16_t> there = play_openmpt(mod, frames, false);
    const std::size_t end = sounding_frames(there);
    ASSERT_GT(end, kRate) << "libopenmpt played less than a second";
    ASSERT_LT(end, frames - kRate) << "libopenmpt did not end";
    EXPECT_NEAR(static_cast<double>(sounding_frames(here)), static_cast<double>(end), 64.0);
    const std::vector<std::int16_t> a(here.begin(), here.begin() + 2 * end), b(there.begin(), there.begin() + 2 * end);
    for (int side = 0; side < 2; ++side) EXPECT_GE(correlation(envelope(a, side), envelope(b, side)), 0.98);
  }
}

struct Refusal {
  const char* what;
  std::function<std::vector<std::uint8_t>()> make;
  const char* format;
  const char* error;  // part of it
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.what; }

std::vector<std::uint8_t> with_signature(const char* signature, std::uint32_t channels = 4) {
  ModBuilder m;
  m.channels = channels;
  m.signature = signature;
  m.samples = {looped(0)};
  m.orders = {0};
  m.cell(0, 0, 0) = {C2, 1, 0, 0};
  return audio::mod::write(m);
}

std::vector<std::uint8_t> text_at(std::size_t at, const std::string& text, std::size_t bytes = 2000) {
  std::vector<std::uint8_t> out(bytes, 0);
  std::copy(text.begin(), text.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
  return out;
}

class ModRefusalTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(ModRefusalTest, NamesTheFormatAndWhy) {
  const std::vector<std::uint8_t> module = GetParam().make();
  const audio::ModCheck check = audio::check_module(module);
  ASSERT_NE(check.error, nullptr);
  EXPECT_STREQ(check.format, GetParam().format);
  EXPECT_NE(std::string(check.error).find(GetParam().error), std::string::npos) << check.error;
  ModPlayer player;
  EXPECT_FALSE(player.load(module, kRate));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModRefusalTest,
    ::testing::Values(
        Refusal{"S3MWithoutOrders", [] { return text_at(44, "SCRM"); }, "S3M", "an S3M whose header does not fit"},
        Refusal{"XMOfAnOlderVersion", [] { return text_at(0, "Extended Module: song"); }, "XM", "older than FastTracker 2's version 1.04"},
        Refusal{"IT", [] { return text_at(0, "IMPM"); }, "IT", "Impulse Tracker's instruments"},
        Refusal{"fifteen samples", [] { return text_at(0, "old", 1500); }, "", "no MOD signature"},
        Refusal{"FLT8", [] { return with_signature("FLT8", 8); }, "", "FLT8"},
        Refusal{"twelve channels", [] { return with_signature("12CH", 12); }, "MOD", "more channels"},
        Refusal{"patterns cut short",
                [] {
                  std::vector<std::uint8_t> m = with_signature("M.K.");
                  m.resize(1084 + 1000);
                  return m;
                },
                "MOD", "cut short"},
        Refusal{"no song", [] {
                  std::vector<std::uint8_t> m = with_signature("M.K.");
                  m[950] = 0;
                  return m;
                }, "MOD", "song length"},
        Refusal{"a few bytes", [] { return std::vector<std::uint8_t>(10, 0); }, "", "too short"}),
    case_name<Refusal>);

TEST(ModPlayerTest, PlaysFourToEightChannelSignatures) {
  for (const auto& [signature, channels] :
       std::vector<std::pair<const char*, std::uint32_t>>{{"M.K.", 4}, {"M!K!", 4}, {"FLT4", 4}, {"4CHN", 4},
                                                          {"6CHN", 6}, {"8CHN", 8}, {"OKTA", 8}, {"CD81", 8}}) {
    SCOPED_TRACE(signature);
    const audio::ModCheck check = audio::check_module(with_signature(signature, channels));
    EXPECT_EQ(check.error, nullptr) << check.error;
    EXPECT_EQ(check.channels, channels);
  }
}

}  // namespace
}  // namespace intro::testing
