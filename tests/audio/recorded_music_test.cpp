// introkit record: the music in .mp4 (AAC), .webm and .mkv (Opus), in step
// with the picture; none in GIF, WebP or PNG frames.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/music_support.hpp"
#include "correlation.hpp"
#include "record/record_support.hpp"

namespace intro::record::testing {
namespace {

using intro::testing::correlation;

std::vector<std::int16_t> decoded_audio(const std::string& file) {
  const std::string raw = file + ".raw";
  const RunResult r = run("ffmpeg -v error -y -i '" + file + "' -map 0:a -f s16le -ac 2 -ar 48000 '" + raw + "'");
  EXPECT_EQ(r.code, 0) << r.output;
  const std::string bytes = intro::testing::read_file(raw);
  std::vector<std::int16_t> out(bytes.size() / 2);
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

// Loudness in 10 ms steps of interleaved stereo.
std::vector<double> envelope(const std::vector<std::int16_t>& s) { return intro::testing::loudness(s, 960); }

TEST(RecordedMusicTest, VideosCarryTheMusicInStepWithThePicture) {
  intro::testing::ScratchDir dir;
  const std::string wav = (dir / "music.wav").string();
  ASSERT_EQ(run("'" + std::string(INTRO_PLAYER) + "' --headless --key-at 300 --audio '" + wav + "'").code, 0);
  const std::vector<std::int16_t> heard = intro::testing::read_wav(wav)->samples;
  struct Case {
    const char* file;
    const char* codec;
  };
  for (const Case& c : {Case{"a.mp4", "aac"}, Case{"a.webm", "opus"}, Case{"a.mkv", "opus"}}) {
    SCOPED_TRACE(c.file);
    const std::string out = (dir / c.file).string();
    const RunResult r = run("'" + introkit() + "' record --key-at 300 -o '" + out + "'");
    ASSERT_EQ(r.code, 0) << r.output;
    auto stream = [&](const char* which) {
      return key_values(run("ffprobe -v error -select_streams " + std::string(which) +
                            " -show_entries stream=codec_name,start_time:format=duration -of default=noprint_wrappers=1 '" + out + "'")
                            .output);
    };
    auto video = stream("v:0");
    auto sound = stream("a:0");
    EXPECT_EQ(sound["codec_name"], c.codec);
    // Both from 0; Matroska stamps Opus's first packet before it by the encoder's
    // 6.5 ms pre-skip and ffmpeg shifts the file to keep it non-negative, by
    // less than a refresh.
    EXPECT_LT(std::abs(std::stod(video["start_time"])), 1 / kHz);
    EXPECT_LT(std::abs(std::stod(sound["start_time"])), 1 / kHz);
    if (std::string(c.codec) == "aac") {
      EXPECT_EQ(std::stod(video["start_time"]), 0.0);
      EXPECT_EQ(std::stod(sound["start_time"]), 0.0);
    }
    // The picture's 364 refreshes and the music's 249,292 samples: one length.
    const std::vector<std::int16_t> decoded = decoded_audio(out);
    EXPECT_NEAR(double(decoded.size()) / 2 / 48'000, 364 / kHz, 1 / kHz);
    EXPECT_GT(correlation(envelope(decoded), envelope(heard)), 0.95);
    // The fade ends with the picture: its last 10 ms are all but silent.
    ASSERT_GT(decoded.size(), 960U);
    EXPECT_LT(envelope(std::vector<std::int16_t>(decoded.end() - 960, decoded.end()))[0], 300);
  }
}

TEST(RecordedMusicTest, NoAudioLeavesItOutAndPicturesHaveNone) {
  intro::testing::ScratchDir dir;
  const std::string out = (dir / "a.mp4").string();
  ASSERT_EQ(run("'" + introkit() + "' record --key-at 100 --no-audio -o '" + out + "'").code, 0);
  EXPECT_EQ(run("ffprobe -v error -select_streams a -show_entries stream=codec_name -of csv=p=0 '" + out + "'").output, "");
  const RunResult gif = run("'" + introkit() + "' record --key-at 100 --no-audio -o '" + (dir / "a.gif").string() + "'");
  EXPECT_EQ(gif.code, 2);
  EXPECT_EQ(gif.output,
            "introkit record: --no-audio applies to .mp4, .webm and .mkv; GIF, WebP and PNG frames have no sound anyway\n");
  EXPECT_NE(run("'" + introkit() + "' record --help").output.find("GIF, WebP and PNG frames never have sound"),
            std::string::npos);
}

}  // namespace
}  // namespace intro::record::testing
