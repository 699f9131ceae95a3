// intro --headless --audio: the music as the window plays it, sample for
// sample: libopenmpt's own render up to the key, the fade over the exit
// transition's refreshes, nothing after the picture's last refresh.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/music_support.hpp"
#include "kit/kit_support.hpp"

namespace intro::audio {
namespace {

using intro::testing::read_file;
using intro::testing::read_wav;
using intro::testing::run_command;
using intro::testing::ScratchDir;
using intro::testing::write_bytes;
using intro::testing::write_text;

// Runs the player as a separate process and checks the WAV it writes. Most tests make a small
// module and a manifest in a scratch folder, run the player with a key press at a fixed refresh,
// and read the file back. The expected samples come from libopenmpt_render, which reads the module
// refresh by refresh on the same schedule, so the comparison can be exact. The command goes
// through a shell, so callers put single quotes around the paths in args.
std::string player(const std::string& args) { return std::string("'") + INTRO_PLAYER + "' " + args; }

// The refreshes the display showed, from --digest's line.
unsigned refreshes_shown(const std::string& output) {
  // Takes the number after the first comma and space; stoul stops at the first character that is
  // not a digit. Output without that separator gives 0, which matches no expected refresh.
  const std::size_t at = output.find(", ");
  return at == std::string::npos ? 0 : static_cast<unsigned>(std::stoul(output.substr(at + 2)));
}

// Splits the WAV at fade_from: before it the samples must equal the render, from it on they must
// equal the render times a falling gain. The file's length shows that nothing follows the last
// refresh.
TEST(HeadlessAudioTest, IsLibopenmptsRenderUntilTheKeyThenFadesOverTheExitToSilence) {
  ScratchDir dir;
  const std::vector<std::uint8_t> module = intro::testing::small_module();
  write_bytes(dir / "tune.mod", module);
  struct Case {
    const char* settings;
    // Refresh n begins at sample floor((n - 1) x 689,664 / 1,007), so refresh 501 begins at
    // 342,434. With 64 fade steps the last refresh is 500 + 64 = 564, and refresh 565 would begin
    // at 386,266.
    std::uint64_t fade_from;   // the first sample of refresh 501, the exit's first
    std::uint64_t silent_from; // the first sample after its last refresh: the WAV's length
    unsigned last_refresh;
  };
  // The key at refresh 500, after the 5.76 s song (403 refreshes) has wrapped once.
  const Case cases[] = {
      {"exit_mode = 1\nfade_out_steps = 64", 342'434, 386'266, 564},
      {"exit_mode = 1\nfade_out_steps = 5", 342'434, 345'859, 505},
      {"exit_mode = 0", 342'434, 393'800, 575},  // the wipe: 75 refreshes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    write_text(dir / "intro.toml", std::string("[settings]\n") + c.settings + "\n[music]\nfile = \"tune.mod\"\n");
    const auto r = run_command(player("--headless --key-at 500 --digest --audio '" + (dir / "out.wav").string() + "' '" +
                                      (dir / "intro.toml").string() + "'"));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(refreshes_shown(r.output), c.last_refresh);
    const auto wav = read_wav(dir / "out.wav");
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->rate, 48'000U);
    EXPECT_EQ(wav->channels, 2U);
    EXPECT_EQ(wav->bits, 16U);
    EXPECT_EQ(wav->data_bytes, wav->samples.size() * 2);
    // The RIFF size leaves out its own tag and size field, 8 of the 44 header bytes, which leaves
    // 36 plus the data.
    EXPECT_EQ(wav->riff_bytes, wav->data_bytes + 36);
    ASSERT_EQ(wav->frames(), c.silent_from);

    // Rendering exactly last_refresh refreshes gives as many frames as the WAV should hold. The
    // size check after it keeps the loops below within both vectors.
    const std::vector<std::int16_t> own = intro::testing::libopenmpt_render(module, c.last_refresh);
    ASSERT_EQ(own.size(), wav->samples.size());
    for (std::size_t i = 0; i < c.fade_from * 2; ++i) ASSERT_EQ(wav->samples[i], own[i]) << "sample " << i / 2;
    // A straight line from full to nothing over the transition.
    const auto length = static_cast<std::int64_t>(c.silent_from - c.fade_from);
    for (std::size_t i = c.fade_from * 2; i < own.size(); ++i) {
      // i / 2 is the frame, so left and right get the same gain. With 5 steps the length is
      // 345,859 - 342,434 = 3,425: the first fading frame has gain 3,425 / 3,425 and the last 1 /
      // 3,425. The type is signed because samples may be negative; an unsigned factor would wrap
      // the product.
      const auto left = static_cast<std::int64_t>(c.silent_from - i / 2);
      ASSERT_EQ(wav->samples[i], own[i] * left / length) << "sample " << i / 2;
    }
    int loud_before = 0;
    // Looks at the 2,000 frames before the fade, about 7.1 s into a 5.76 s song. Without this
    // check two silent signals would also compare equal.
    for (std::size_t i = (c.fade_from - 2000) * 2; i < c.fade_from * 2; ++i) loud_before = std::max(loud_before, std::abs(int{wav->samples[i]}));
    EXPECT_GT(loud_before, 1000) << "the song plays on after its loop";
  }
}

// The key at refresh 500 comes after the song's end, so the WAV goes on well past the last note.
// The render is made with loop off, and its buffers start as zeros, so it too holds silence after
// the end.
TEST(HeadlessAudioTest, ASongThatDoesNotLoopFallsSilentAtItsEnd) {
  ScratchDir dir;
  const std::vector<std::uint8_t> module = intro::testing::small_module();
  write_bytes(dir / "tune.mod", module);
  write_text(dir / "intro.toml", "[music]\nfile = \"tune.mod\"\nloop = false\nvolume = 100\n");
  const auto r = run_command(player("--headless --key-at 500 --audio '" + (dir / "out.wav").string() + "' '" +
                                    (dir / "intro.toml").string() + "'"));
  ASSERT_EQ(r.exit_code, 0) << r.output;
  const auto wav = read_wav(dir / "out.wav");
  ASSERT_TRUE(wav);
  const std::vector<std::int16_t> own = intro::testing::libopenmpt_render(module, 500, false);
  // Stops at the first sample of refresh 501, where the exit begins, since the render has no fade
  // and covers only 500 refreshes.
  for (std::size_t i = 0; i < 342'434 * 2; ++i) ASSERT_EQ(wav->samples[i], own[i]) << "sample " << i / 2;
  // The 5.76 s song and the last notes' tail, 0.1 s; then nothing.
  for (std::size_t i = 283'200 * 2; i < wav->samples.size(); ++i) ASSERT_EQ(wav->samples[i], 0) << "sample " << i / 2;
}

TEST(HeadlessAudioTest, TheSameRunGivesTheSameBytesToAFileOrAStream) {
  ScratchDir dir;
  const std::string out = (dir / "a.wav").string();
  ASSERT_EQ(run_command(player("--headless --key-at 300 --audio '" + out + "'")).exit_code, 0);
  ASSERT_EQ(run_command(player("--headless --key-at 300 --audio '" + (dir / "b.wav").string() + "'")).exit_code, 0);
  const std::string a = read_file(dir / "a.wav");
  EXPECT_EQ(a, read_file(dir / "b.wav"));
  // A 44-byte header and 4 bytes for each stereo 16-bit frame. The exit takes 64 refreshes after
  // the key, and refresh 365 would begin at sample 249,292.
  EXPECT_EQ(a.size(), 44 + 4 * 249'292U) << "the built-in intro, key at 300: refreshes 1 to 364";
  // A pipe cannot be written back to: its header keeps the largest sizes.
  ASSERT_EQ(run_command(player("--headless --key-at 300 --audio - 2>/dev/null | cat >'" + (dir / "c.wav").string() + "'")).exit_code, 0);
  // The pipeline's exit status is that of cat, so the player's own result shows only in the size
  // and bytes checked here.
  const std::string c = read_file(dir / "c.wav");
  ASSERT_EQ(c.size(), a.size());
  // Leaves out the headers, which differ in their size fields.
  EXPECT_EQ(c.substr(44), a.substr(44));
  // The largest data size whose RIFF size, 36 more, still fits in 32 bits. read_wav takes its
  // samples from the bytes that follow the header, so this size does not stop it from reading the
  // file.
  EXPECT_EQ(read_wav(dir / "c.wav")->data_bytes, 0xFFFFFFFFU - 36);
}

// The built-in intro's exit lasts 64 refreshes: with the key at 1,567,740
// the music ends with refresh 1,567,804, at sample 1,073,741,785
// (4,294,967,140 bytes); one refresh more and it would pass the 4 GiB a WAV
// says. Told at the start, with nothing written; a limit of 20 s makes a run
// that writes first fail, not take the hour it would.
TEST(HeadlessAudioTest, MusicThatWouldPass4GiBIsRefusedBeforeAnythingIsWritten) {
  ScratchDir dir;
  const std::string out = (dir / "out.wav").string();
  write_text(dir / "out.wav", "what was there before");
  const std::string too_long = ": the music would pass 4 GiB, the most a WAV file holds (6.2 hours); end the show sooner\n";
  struct Case {
    const char* key_at;
    bool to_stdout;
    std::string message;
  };
  const Case cases[] = {
      {"1567741", false, "intro: " + out + too_long},
      {"2520000", false, "intro: " + out + too_long},
      {"2520000", true, "intro: standard output" + too_long},
  };
  const std::string stdout_file = (dir / "stdout").string();
  for (const Case& c : cases) {
    const std::string run = "timeout 20 " + player("--headless --key-at " + std::string(c.key_at) + " --audio " +
                                                   (c.to_stdout ? "- >'" + stdout_file + "'" : "'" + out + "'"));
    const auto r = run_command("(" + run + ")");
    EXPECT_EQ(r.exit_code, 1) << c.key_at;
    EXPECT_EQ(r.output, c.message);
    EXPECT_EQ(read_file(dir / "out.wav"), "what was there before");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()),
              c.to_stdout ? 2 : 1)
        << "a temporary file stayed";
  }
  EXPECT_EQ(read_file(dir / "stdout"), "") << "nothing on standard output";
  // The longest run that fits starts writing: its header comes.
  const auto r = run_command(player("--headless --key-at 1567740 --audio - | head -c 4 >'" + (dir / "head").string() + "'"));
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(read_file(dir / "head"), "RIFF");
}

TEST(HeadlessAudioTest, MusicOptionsOutOfPlaceOrWithoutMusicAreRefused) {
  ScratchDir dir;
  write_bytes(dir / "junk.mod", std::vector<std::uint8_t>(500, 7));
  write_bytes(dir / "tune.mod", intro::testing::small_module());
  // Writes the block alone, which gives the cases below an intro without music.
  ASSERT_EQ(run_command(player("--dump-block '" + (dir / "intro.block").string() + "'")).exit_code, 0);
  const std::string block = "'" + (dir / "intro.block").string() + "'";
  const std::string wav = "'" + (dir / "out.wav").string() + "'";
  struct Case {
    std::string args;
    std::string message;
  };
  const Case cases[] = {
      {"--audio " + wav, "intro: --audio applies to --headless only; add --headless --key-at N"},
      {"--headless --key-at 9 --mute",
       "intro: --mute applies to a window or the terminal; --headless plays no sound (--audio writes it)"},
      {"--headless --key-at 9 --audio " + wav + " " + block,
       "intro: --audio: this intro has no music (a block file has none; add --music FILE)"},
      {"--headless --key-at 9 --music '" + (dir / "junk.mod").string() + "'",
       "intro: " + (dir / "junk.mod").string() + ": libopenmpt cannot read it as a tracker module (MOD, S3M, XM, IT, ...)"},
      {"--headless --key-at 9 --music '" + (dir / "none.mod").string() + "'",
       "intro: " + (dir / "none.mod").string() + ": cannot be read: No such file or directory"},
  };
  for (const Case& c : cases) {
    const auto r = run_command(player(c.args));
    EXPECT_EQ(r.exit_code, 2) << c.args;
    // Compares the first line only, so further output after the message does not matter. If there
    // is no newline, find gives npos and the whole output is compared.
    EXPECT_EQ(r.output.substr(0, r.output.find('\n')), c.message) << c.args;
    // Holds because no successful run has written out.wav yet; the runs that do write it must stay
    // after this loop.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.wav")) << c.args;
  }
  // --music puts a module beside a block file; a manifest's [music] brings its settings along.
  const auto r = run_command(player("--headless --key-at 90 --audio " + wav + " --music '" + (dir / "tune.mod").string() + "' " + block));
  ASSERT_EQ(r.exit_code, 0) << r.output;
  const auto full = read_wav(dir / "out.wav");
  ASSERT_TRUE(full);
  write_text(dir / "music.toml", "[music]\nfile = \"tune.mod\"\nvolume = 50\n");
  // Overwrites out.wav, so the full-volume run has to be read into memory before this.
  const auto half = run_command(player("--headless --key-at 90 --audio " + wav + " --music '" + (dir / "music.toml").string() + "' " + block));
  ASSERT_EQ(half.exit_code, 0) << half.output;
  const auto quiet = read_wav(dir / "out.wav");
  ASSERT_TRUE(quiet);
  ASSERT_EQ(quiet->samples.size(), full->samples.size());
  // Integer division truncates toward zero, so -3 becomes -1. The comparison also holds inside the
  // fade, because halving an already truncated value gives the same result as truncating once at
  // the end. That is not so for every volume: at 30 the two ways can differ by one.
  for (std::size_t i = 0; i < full->samples.size(); ++i) ASSERT_EQ(quiet->samples[i], full->samples[i] * 50 / 100) << i;
}

}  // namespace
}  // namespace intro::audio
