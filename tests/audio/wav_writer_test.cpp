// The WAV writer on its own: every byte of a short file's header, and a file
// that cannot be put in place.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/music_support.hpp"
#include "audio/wav_writer.hpp"
#include "base/output_file.hpp"
#include "command.hpp"

namespace intro::audio {
namespace {

namespace fs = std::filesystem;
using intro::testing::read_bytes;
using intro::testing::ScratchDir;

// 300 frames: the first left 0x1234 and right -2, then a ramp.
std::vector<std::int16_t> short_music() {
  std::vector<std::int16_t> frames(600);
  for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<std::int16_t>(i * 97 - 20000);
  frames[0] = 0x1234;
  frames[1] = -2;
  return frames;
}

// A file of 1,244 bytes, far less than the 64 KiB the output holds back:
// its header is still the file's own, not the stream's written first.
TEST(WavWriterTest, AShortFileGetsAHeaderWithItsOwnSizes) {
  ScratchDir dir;
  const fs::path path = dir / "short.wav";
  base::OutputFile out(path.string());
  WavWriter wav(out);
  const std::vector<std::int16_t> frames = short_music();
  ASSERT_TRUE(wav.add(frames)) << wav.error();
  ASSERT_TRUE(wav.finish()) << wav.error();
  const std::vector<std::uint8_t> bytes = read_bytes(path);
  ASSERT_EQ(bytes.size(), 1'244u);
  const std::vector<std::uint8_t> header{
      'R', 'I', 'F', 'F', 0xD4, 0x04, 0x00, 0x00,  // 1,236 bytes follow
      'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
      16, 0, 0, 0,                                 // the format chunk's 16 bytes
      1, 0,                                        // PCM
      2, 0,                                        // stereo
      0x80, 0xBB, 0x00, 0x00,                      // 48,000 frames a second
      0x00, 0xEE, 0x02, 0x00,                      // 192,000 bytes a second
      4, 0,                                        // 4 bytes a frame
      16, 0,                                       // 16 bits a sample
      'd', 'a', 't', 'a', 0xB0, 0x04, 0x00, 0x00,  // 1,200 bytes of samples
  };
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 44), header);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 44, bytes.begin() + 48), (std::vector<std::uint8_t>{0x34, 0x12, 0xFE, 0xFF}));
  EXPECT_EQ(intro::testing::read_wav(path)->samples, frames);
}

// The WAV is written whole, and then its name has become a folder.
TEST(WavWriterTest, AFileThatCannotBePutInPlaceIsToldAndLeavesNothing) {
  ScratchDir dir;
  const fs::path path = dir / "out.wav";
  {
    base::OutputFile out(path.string());
    WavWriter wav(out);
    ASSERT_TRUE(wav.add(short_music())) << wav.error();
    fs::create_directories(path / "inside");
    EXPECT_FALSE(wav.finish());
    EXPECT_EQ(wav.error(), path.string() + ": cannot replace it: Is a directory");
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "a temporary file stayed";
  EXPECT_TRUE(fs::is_directory(path / "inside"));
}

}  // namespace
}  // namespace intro::audio
