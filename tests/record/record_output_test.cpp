// introkit record's files, checked with programs written elsewhere: gifsicle,
// webpinfo, ffprobe, and decoders (ffmpeg, ImageMagick) whose pixels must be
// the trace's snapshots.
#include <cmath>
#include <regex>

#include "record/record_support.hpp"

namespace intro::record::testing {
namespace {

// Records the built-in intro in several formats, reads the results back through outside programs,
// and compares size, timing and pixels with a Trace computed in this process. The key refresh
// given to a recording must also be given to its Trace, or the two runs differ in length. GIF and
// WebP tests add up frame delays to find which snapshot belongs on screen, while the video and PNG
// tests pair frame k with snapshot k. The later tests mostly compare whole files, or look at file
// names and printed output. Tests that need an outside program skip themselves when it is absent.
constexpr std::uint32_t kKeyAt = 5;  // the shortest run: fade in, one pass, fade out

struct GifInfo {
  int width = 0, height = 0;
  std::vector<int> delays_cs;
};

// The exit code is not looked at here: if gifsicle prints nothing usable, the size stays 0 x 0 and
// the delay list empty, and the callers' checks on those values fail.
GifInfo gif_info(const std::string& file) {
  GifInfo info;
  const RunResult r = run("gifsicle --info '" + file + "'");
  std::smatch m;
  if (std::regex_search(r.output, m, std::regex("logical screen (\\d+)x(\\d+)"))) {
    info.width = std::stoi(m[1]);
    info.height = std::stoi(m[2]);
  }
  // The two decimals are captured apart so that the sum stays in whole centiseconds: "delay 0.03s"
  // gives 0 * 100 + 3 = 3. A frame printed without a delay adds no entry.
  const std::regex delay("delay (\\d+)\\.(\\d\\d)s");
  for (auto it = std::sregex_iterator(r.output.begin(), r.output.end(), delay); it != std::sregex_iterator(); ++it) {
    info.delays_cs.push_back(std::stoi((*it)[1]) * 100 + std::stoi((*it)[2]));
  }
  return info;
}

class GifTest : public RecordTest, public ::testing::WithParamInterface<int> {};

TEST_P(GifTest, PlaysAtTheRealSpeedAndEachFrameIsTheSnapshotShownAtItsStart) {
  if (!have_program("gifsicle") || !have_program("ffmpeg")) GTEST_SKIP() << "needs gifsicle and ffmpeg";
  const int rate = GetParam();
  const std::string out = path("intro.gif");
  const RunResult r = record("-o " + out + " --key-at " + std::to_string(kKeyAt) + " --gif-rate " + std::to_string(rate));
  ASSERT_EQ(r.code, 0) << r.output;
  const Trace trace(kKeyAt);

  const GifInfo info = gif_info(out);
  EXPECT_EQ(info.width, 320);
  EXPECT_EQ(info.height, 240) << "the monitor's 4:3 by default";
  ASSERT_FALSE(info.delays_cs.empty());
  int total = 0;
  for (const int d : info.delays_cs) {
    EXPECT_GE(d, 2) << "browsers show delays below 2 cs as 10";
    total += d;
  }
  // The length of one GIF frame, used as the tolerance for the whole recording. At 35 a frame
  // spans two refreshes, 200 / 70.086 = 2.85 cs; at 50 it is 100 / 50 = 2 cs.
  const double frame_cs = rate == 35 ? 200.0 / kHz : 100.0 / rate;
  EXPECT_LE(std::abs(total - trace.seconds() * 100), frame_cs) << "total " << total << " cs";

  RawFrames frames(ffmpeg_decode(out), 320 * 240 * 3);
  // `before` starts empty, so the first frame passes the check for repeats.
  std::vector<std::uint8_t> frame, before;
  int start = 0;
  std::size_t i = 0;
  for (; frames.next(frame); ++i) {
    // Guards the read of delays_cs[i] below, should the decoder deliver more frames than gifsicle
    // listed.
    ASSERT_LT(i, info.delays_cs.size());
    EXPECT_NE(frame, before) << "frame " << i << " repeats the one before instead of being merged into it";
    // The snapshot on the display at the frame's start; for every second
    // refresh the start is that refresh's time rounded to a centisecond.
    bool found = false;
    for (std::size_t k = 0; k < trace.size() && !found; ++k) {
      // Snapshot k is on the display for about 1.43 cs from k * 1.43. At rate 50, a frame starting
      // at 2 cs falls in snapshot 1, shown from 1.43 to 2.85. At 35, a frame starting at 3 cs
      // belongs to snapshot 2, which begins at 2.85. The half-centisecond window is narrower than
      // a refresh, so at most one snapshot can match.
      const double begins = static_cast<double>(k) * 100.0 / kHz, ends = static_cast<double>(k + 1) * 100.0 / kHz;
      const bool shown = rate == 35 ? std::abs(begins - start) <= 0.5 : begins <= start && start < ends;
      found = shown && frame == gif_rows(trace.rgb[k]);
    }
    EXPECT_TRUE(found) << "frame " << i << " at " << start << " cs is not the snapshot shown then";
    // A frame merged from several equal ones carries a longer delay, so the next start has to come
    // from the delays and not from i times a fixed step.
    start += info.delays_cs[i];
    before = frame;
  }
  // The loop ends quietly when the decoder stops early or fails to start, so the count has to be
  // checked as well.
  EXPECT_EQ(i, info.delays_cs.size());
}

// 35 takes the test's branches for every second refresh, 50 those for a fixed time grid.
INSTANTIATE_TEST_SUITE_P(Rates, GifTest, ::testing::Values(50, 35));

TEST_F(RecordTest, GifWithAspectIsEveryPixelFiveByFiveSix) {
  if (!have_program("gifsicle") || !have_program("ffmpeg")) GTEST_SKIP() << "needs gifsicle and ffmpeg";
  const std::string out = path("wide.gif");
  ASSERT_EQ(record("-o " + out + " --key-at 0 --aspect").code, 0);
  const GifInfo info = gif_info(out);
  EXPECT_EQ(info.width, 1600);
  EXPECT_EQ(info.height, 1200);
  const Trace trace(0);
  // Each screen pixel becomes 5 x 6 = 30 pixels, hence 30 times the bytes of a snapshot.
  RawFrames frames(ffmpeg_decode(out), kFrameBytes * 30);
  std::vector<std::uint8_t> frame;
  int start = 0;
  for (std::size_t i = 0; frames.next(frame); ++i) {
    // Truncation picks the snapshot already on the display: a start of 3 cs gives 3 * 70.086 / 100
    // = 2.10, so snapshot 2.
    const auto k = static_cast<std::size_t>(start * kHz / 100.0);
    ASSERT_LT(k, trace.size());
    ASSERT_TRUE(frame == enlarge(trace.rgb[k], 5, 6)) << "frame " << i;
    start += info.delays_cs.at(i);
  }
}

TEST_F(RecordTest, WebpShowsEachDistinctSnapshotFromItsRoundedMillisecond) {
  if (!have_program("webpinfo") || !have_program("convert-im6.q16")) GTEST_SKIP() << "needs webpinfo and ImageMagick";
  const std::string out = path("intro.webp");
  ASSERT_EQ(record("-o " + out + " --key-at " + std::to_string(kKeyAt)).code, 0);
  const Trace trace(kKeyAt);

  // Runs of identical snapshots, each one frame.
  std::vector<std::size_t> run_starts;
  // Only neighbours are compared, so a picture that returns later starts a new run: A A B A gives
  // the starts 0, 2 and 3.
  for (std::size_t k = 0; k < trace.size(); ++k) {
    if (k == 0 || trace.rgb[k] != trace.rgb[k - 1]) run_starts.push_back(k);
  }
  const RunResult info = run("webpinfo '" + out + "'");
  ASSERT_EQ(info.code, 0) << info.output;
  EXPECT_NE(info.output.find("Canvas size 320 x 240"), std::string::npos) << "the monitor's 4:3 by default";
  EXPECT_NE(info.output.find("Format: Lossless"), std::string::npos);
  EXPECT_EQ(info.output.find("Format: Lossy"), std::string::npos);
  std::vector<long> durations;
  const std::regex duration("Duration: (\\d+)");
  for (auto it = std::sregex_iterator(info.output.begin(), info.output.end(), duration); it != std::sregex_iterator();
       ++it) {
    durations.push_back(std::stol((*it)[1]));
  }
  // Must hold before the loop below, which indexes run_starts by the durations' positions.
  ASSERT_EQ(durations.size(), run_starts.size());
  long start = 0;
  for (std::size_t i = 0; i < durations.size(); ++i) {
    // Each start is rounded from its exact time, so rounding errors must not add up. Were
    // snapshots 0, 1 and 2 all different, they would start at 0, 14 (14.27) and 29 (28.54) ms,
    // giving durations of 14 and 15.
    EXPECT_EQ(start, std::lround(static_cast<double>(run_starts[i]) * 1000.0 / kHz)) << "frame " << i;
    start += durations[i];
  }
  // After the last duration `start` is the end of the recording, which closes the final run too.
  EXPECT_EQ(start, std::lround(trace.seconds() * 1000.0));

  // -coalesce turns frames that store only a changed area into full canvases, so each one read has
  // the fixed size RawFrames expects.
  RawFrames frames("convert-im6.q16 '" + out + "' -coalesce -depth 8 rgb:- 2>/dev/null", 320 * 240 * 3);
  std::vector<std::uint8_t> frame;
  std::size_t i = 0;
  for (; frames.next(frame); ++i) {
    ASSERT_LT(i, run_starts.size());
    EXPECT_TRUE(frame == trace.window_picture(run_starts[i], 320, 240)) << "frame " << i;
  }
  EXPECT_EQ(i, run_starts.size());
}

// One recording to make and what must come back from it. The last two members have defaults, so
// the lossless RGB cases can leave them out.
struct VideoCase {
  const char* name;
  const char* extension;
  const char* options;
  int width, height;
  int square_scale;  // 0: the window's sharp 4:3 picture; else the screen's pixels enlarged that many times
  int tolerance;     // largest difference of a colour component after decoding
  const char* pix_fmt = "";
  double mean_tolerance = 0;  // lossy: the mean difference of the components, if not 0
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in VideoCase's namespace;
// without it a failure would print the struct's raw bytes.
void PrintTo(const VideoCase& c, std::ostream* os) { *os << c.name; }

class VideoTest : public RecordTest, public ::testing::WithParamInterface<VideoCase> {};

TEST_P(VideoTest, HasEveryRefreshAtTheDisplaysRateAndDecodesToTheSnapshotsAsTheWindowShowsThem) {
  if (!have_program("ffmpeg") || !have_program("ffprobe")) GTEST_SKIP() << "needs ffmpeg and ffprobe";
  const VideoCase c = GetParam();
  const std::string out = path(std::string("intro.") + c.extension);
  const RunResult r = record("-o " + out + " --key-at " + std::to_string(kKeyAt) + " " + c.options);
  ASSERT_EQ(r.code, 0) << r.output;
  // run() joins stdout and stderr, so this requires both to be silent.
  EXPECT_EQ(r.output, "") << "nothing on stderr when it is not a terminal";
  const Trace trace(kKeyAt);

  // -count_frames makes ffprobe decode the stream and count, instead of relying on a number in the
  // header. A key missing from its output reads as an empty string from `probe` and fails the
  // comparisons below.
  auto probe = key_values(run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                              "stream=nb_read_frames,r_frame_rate,width,height,pix_fmt -show_entries format=duration "
                              "-of default=noprint_wrappers=1 '" + out + "'").output);
  EXPECT_EQ(probe["nb_read_frames"], std::to_string(trace.size()));
  EXPECT_EQ(probe["width"], std::to_string(c.width));
  EXPECT_EQ(probe["height"], std::to_string(c.height));
  // fraction() passes its text to std::stod, which throws on an empty string, so stop here first.
  ASSERT_FALSE(probe["r_frame_rate"].empty());
  // Matroska keeps milliseconds, so its rate is the nearest such fraction.
  EXPECT_NEAR(fraction(probe["r_frame_rate"]), kHz, kHz * 1e-5) << probe["r_frame_rate"];
  // The extension is a char pointer; the std::string makes this compare text and not addresses.
  // MP4 must report the exact fraction, about 70.086 Hz.
  if (std::string(c.extension) == "mp4") {
    EXPECT_EQ(probe["r_frame_rate"], "125875/1796");
  }
  // A case that names no pixel format skips this check.
  if (*c.pix_fmt != '\0') {
    EXPECT_EQ(probe["pix_fmt"], c.pix_fmt);
  }
  // Within one refresh, about 14 ms.
  EXPECT_NEAR(std::stod(probe["duration"]), trace.seconds(), 1 / kHz);

  RawFrames frames(ffmpeg_decode(out), static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height) * 3);
  std::vector<std::uint8_t> frame;
  std::size_t k = 0;
  for (; frames.next(frame); ++k) {
    ASSERT_LT(k, trace.size());
    // Scale 0 goes through the window's own 4:3 scaler, 1 takes the snapshot as it is, and a
    // larger scale repeats each pixel equally both ways: 2 makes 640 x 400.
    const std::vector<std::uint8_t> expected = c.square_scale == 0 ? trace.window_picture(k, c.width, c.height)
                                               : c.square_scale == 1 ? trace.rgb[k]
                                                                     : enlarge(trace.rgb[k], c.square_scale, c.square_scale);
    // max_difference gives 256 when the sizes differ, so even a tolerance of 255 rejects a picture
    // of the wrong size. With 255 any single component passes, and the mean below does the real
    // check.
    ASSERT_LE(max_difference(frame, expected), c.tolerance) << "frame " << k;
    if (c.mean_tolerance > 0) {
      ASSERT_LE(mean_difference(frame, expected), c.mean_tolerance) << "frame " << k;
    }
  }
  EXPECT_EQ(k, trace.size());
}

// The lambda makes each case's name part of the test name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Containers, VideoTest,
    ::testing::Values(
        // FFV1 in RGB: lossless, so the window's picture exactly, 960 x 720 by default
        VideoCase{"mkv", "mkv", "", 960, 720, 0, 0},
        VideoCase{"mkvAnyFourByThree", "mkv", "--size 400x300", 400, 300, 0, 0},
        VideoCase{"mkvSquarePixels", "mkv", "--square-pixels", 320, 200, 1, 0},
        VideoCase{"mkvSquarePixelsScaled", "mkv", "--square-pixels --scale 2", 640, 400, 2, 0},
        // H.264 4:4:4: only the YUV rounding
        VideoCase{"mp4Lossless", "mp4", "--lossless --height 240", 320, 240, 0, 2, "yuv444p"},
        // yuv420p, for every player: colour at half resolution, so a coloured
        // edge may be far off in one pixel; on the whole, close
        VideoCase{"mp4", "mp4", "", 960, 720, 0, 255, "yuv420p", 3.0},
        // VP9 lossless 4:4:4: the YUV rounding
        VideoCase{"webm", "webm", "--square-pixels", 320, 200, 1, 2}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(RecordTest, AspectVideoIsEveryPixelFiveBySixExactly) {
  if (!have_program("ffmpeg") || !have_program("ffprobe")) GTEST_SKIP() << "needs ffmpeg and ffprobe";
  const std::string out = path("wide.mkv");
  ASSERT_EQ(record("-o " + out + " --key-at 0 --aspect").code, 0);
  auto probe = key_values(
      run("ffprobe -v error -show_entries stream=width,height -of default=noprint_wrappers=1 '" + out + "'").output);
  EXPECT_EQ(probe["width"], "1600");
  EXPECT_EQ(probe["height"], "1200");
  const Trace trace(0);
  RawFrames frames(ffmpeg_decode(out), kFrameBytes * 30);
  std::vector<std::uint8_t> frame;
  // Only the first frame is compared here; next() must succeed first, because it resizes the
  // buffer even when no frame arrives.
  ASSERT_TRUE(frames.next(frame));
  EXPECT_TRUE(frame == enlarge(trace.rgb[0], 5, 6)) << "nothing blends at a whole-number scale";
}

// A file that cannot be opened gives an empty vector, and two empty vectors are equal, so callers
// assert that the recording succeeded before comparing.
std::vector<std::uint8_t> file_bytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The body of the first chunk of `type`, read by hand from the PNG's bytes.
std::vector<std::uint8_t> png_chunk(const std::vector<std::uint8_t>& png, const char* type) {
  // Chunks start after the 8-byte signature. The condition keeps the 4 length bytes and 4 type
  // bytes inside the file.
  for (std::size_t at = 8; at + 8 <= png.size();) {
    // Lengths are big-endian. The top byte is widened before the shift so that it cannot land in
    // an int's sign bit.
    const std::size_t length = static_cast<std::size_t>(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
    if (std::equal(type, type + 4, png.begin() + static_cast<std::ptrdiff_t>(at + 4))) {
      return {png.begin() + static_cast<std::ptrdiff_t>(at + 8), png.begin() + static_cast<std::ptrdiff_t>(at + 8 + length)};
    }
    // 12 is the length field, the type and the CRC, 4 bytes each. IHDR at 8 with its 13-byte body
    // puts the next chunk at 8 + 12 + 13 = 33.
    at += 12 + length;
  }
  return {};
}

TEST_F(RecordTest, PngFramesAreOneIndexedPictureARefreshWithTheFiveBySixPixelShape) {
  if (!have_program("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
  const RunResult r = record("--frames " + path("frames") + " --key-at " + std::to_string(kKeyAt));
  ASSERT_EQ(r.code, 0) << r.output;
  const Trace trace(kKeyAt);
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(path("frames"))) ++count;
  EXPECT_EQ(count, trace.size()) << "one file a refresh and no temporary files left";

  const std::vector<std::uint8_t> png = file_bytes(path("frames/00001.png"));
  const std::vector<std::uint8_t> ihdr = png_chunk(png, "IHDR");
  // The header fields below are read by index, so the size must be right first.
  ASSERT_EQ(ihdr.size(), 13u);
  // Big-endian again: the bytes 0, 0, 1, 64 make 256 + 64 = 320.
  EXPECT_EQ((ihdr[0] << 24 | ihdr[1] << 16 | ihdr[2] << 8 | ihdr[3]), 320);
  EXPECT_EQ((ihdr[4] << 24 | ihdr[5] << 16 | ihdr[6] << 8 | ihdr[7]), 200);
  EXPECT_EQ(ihdr[8], 8);  // bit depth
  EXPECT_EQ(ihdr[9], 3);  // indexed colour
  // A full palette, 256 colours of 3 bytes.
  EXPECT_EQ(png_chunk(png, "PLTE").size(), 768u);
  // The last byte 0 leaves the unit unspecified, so the two numbers give only a ratio.
  const std::vector<std::uint8_t> expected_phys = {0, 0, 0, 6, 0, 0, 0, 5, 0};  // 6 across, 5 down a unit: 5:6 pixels
  EXPECT_EQ(png_chunk(png, "pHYs"), expected_phys);

  RawFrames frames("ffmpeg -v error -i '" + path("frames/%05d.png") + "' -f rawvideo -pix_fmt rgb24 -", kFrameBytes);
  std::vector<std::uint8_t> frame;
  std::size_t k = 0;
  for (; frames.next(frame); ++k) {
    ASSERT_LT(k, trace.size());
    // Snapshot 0 is refresh 1, hence the + 1 in the message.
    ASSERT_TRUE(frame == trace.rgb[k]) << "refresh " << k + 1;
  }
  EXPECT_EQ(k, trace.size());
}

TEST_F(RecordTest, PngFrameNamesCarryTheRefreshNumber) {
  ASSERT_EQ(record("-o " + path("f%d-x.png") + " --key-at 0").code, 0);
  const std::vector<std::string> names = files();
  ASSERT_FALSE(names.empty());
  EXPECT_TRUE(std::filesystem::exists(path("f1-x.png")));
  EXPECT_FALSE(std::filesystem::exists(path("f0-x.png"))) << "refresh 0 sets the mode and shows nothing";
  // Numbering starts at 1, so the highest number must equal the count of files; a gap or a stray
  // file would break this.
  EXPECT_TRUE(std::filesystem::exists(path("f" + std::to_string(names.size()) + "-x.png")));
}

TEST_F(RecordTest, SecondsAreTheRecordingsLengthWithTheExitInItInRefreshesRounded) {
  // 2 s is 140.17 refreshes: 140 in all, the last 64 the fade-out, so the key waits from refresh 76.
  ASSERT_EQ(record("-o " + path("a.gif") + " --seconds 2").code, 0);
  ASSERT_EQ(record("-o " + path("b.gif") + " --key-at 76").code, 0);
  ASSERT_EQ(record("-o " + path("c.gif") + " --key-at 77").code, 0);
  EXPECT_EQ(file_bytes(path("a.gif")), file_bytes(path("b.gif")));
  // One refresh more must change the file; otherwise the equality above would prove nothing about
  // the length.
  EXPECT_NE(file_bytes(path("a.gif")), file_bytes(path("c.gif")));
}

TEST_F(RecordTest, ABlockFileIsRecordedLikeTheBuiltInOne) {
  const std::string block = path("builtin.block");
  ASSERT_EQ(run(std::string(INTRO_PLAYER) + " --dump-block " + block).code, 0);
  ASSERT_EQ(record(block + " -o " + path("file.gif") + " --key-at 100").code, 0);
  ASSERT_EQ(record("-o " + path("builtin.gif") + " --key-at 100").code, 0);
  // Byte for byte, so the palette, delays and compressed data must agree too, not just the
  // pictures.
  EXPECT_EQ(file_bytes(path("file.gif")), file_bytes(path("builtin.gif")));
}

TEST_F(RecordTest, ProgressGoesToATerminalOnlyAndEndsAtEveryRefresh) {
  if (!have_program("script")) GTEST_SKIP() << "needs script(1) for a terminal";
  const Trace trace(kKeyAt);
  const std::string args = "-o " + path("a.gif") + " --key-at " + std::to_string(kKeyAt);
  const RunResult quiet = record(args);
  ASSERT_EQ(quiet.code, 0);
  EXPECT_EQ(quiet.output, "");
  // script runs the command on a pseudo-terminal, -e passes on its exit code, and the typescript
  // goes to /dev/null. The arguments are those of the quiet run, so only the terminal differs.
  const RunResult shown = run("script -qec '" + introkit() + " record " + args + "' /dev/null");
  ASSERT_EQ(shown.code, 0) << shown.output;
  const std::string all = std::to_string(trace.size()) + "/" + std::to_string(trace.size()) + " refreshes";
  // Searched for, not compared whole, since earlier progress counts may come before the final one.
  EXPECT_NE(shown.output.find(all), std::string::npos) << shown.output;
}

}  // namespace
}  // namespace intro::record::testing
