// introkit record refuses bad requests clearly and never leaves a half-written file.
#include <fstream>

#include "case_names.hpp"
#include "core/intro_data.hpp"
#include "kit/block_io.hpp"
#include "record/record_support.hpp"
#include "base/output_file.hpp"

namespace intro::record::testing {
namespace {

// Written to the output path before a run and compared afterwards, so that an output that was
// truncated, replaced or deleted shows up as a different text.
constexpr const char* kOld = "the file that was there before";

void write_text(const std::string& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// A file that cannot be opened reads as an empty string, which differs from kOld, so a check
// against kOld also catches a file that has gone.
std::string read_text(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One row of the table below. The ffmpeg field has three states: null leaves PATH alone, an empty
// string hides ffmpeg, and other text becomes the body of a shell script that takes its place.
struct Refusal {
  const char* name;
  const char* args;     // after "introkit record": {out} is the output path, {dir} the test's directory
  const char* out;      // a file there before, which must stay as it was
  int code;
  const char* message;  // part of what is printed
  const char* ffmpeg = nullptr;  // "": none on PATH; else the body of a fake ffmpeg script on PATH
};

// Each search starts again at the front of the string, so dir and out must not contain a
// placeholder themselves, or the loop would not end.
std::string expand(std::string s, const std::string& dir, const std::string& out) {
  for (auto at = s.find("{out}"); at != std::string::npos; at = s.find("{out}")) s.replace(at, 5, out);
  for (auto at = s.find("{dir}"); at != std::string::npos; at = s.find("{dir}")) s.replace(at, 5, dir);
  return s;
}

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class RefusalTest : public RecordTest, public ::testing::WithParamInterface<Refusal> {};

// Puts a file at the output path, runs the command with the PATH the case asks for, then checks
// the exit code, the message, the old file and the directory listing. The listing also catches
// outputs under another name, such as the x.gif of ShortBlock.
TEST_P(RefusalTest, SaysWhatIsWrongAndLeavesTheOutputAsItWas) {
  const Refusal c = GetParam();
  const std::string out = path(c.out);
  // ShortBlock uses this same file as its input block: its 30 bytes are far from the 105885 that a
  // block must have.
  write_text(out, kOld);
  // Made for every case, even those without a fake ffmpeg, so that the listing expected at the end
  // is the same for all of them.
  std::filesystem::create_directories(path("bin"));
  std::string command = introkit() + " record " + expand(c.args, dir_.string(), out);
  // PATH holds just the empty bin folder, so no ffmpeg can be found. env is named by its full path
  // and looks the command up in the new PATH, so introkit() has to give a path and not a bare
  // name.
  if (c.ffmpeg != nullptr && c.ffmpeg[0] == '\0') {
    command = "/usr/bin/env PATH=" + path("bin") + " " + command;
  } else if (c.ffmpeg != nullptr) {
    // bin comes first in PATH, so this script is found before an installed ffmpeg. The system
    // folders stay behind it because a script body may need programs such as cat.
    write_text(path("bin/ffmpeg"), std::string("#!/bin/sh\n") + c.ffmpeg + "\n");
    // A stream creates the file without execute permission, and a PATH search would then pass over
    // it and could reach the real ffmpeg.
    std::filesystem::permissions(path("bin/ffmpeg"), std::filesystem::perms::owner_all);
    command = "/usr/bin/env PATH=" + path("bin") + ":/usr/bin:/bin " + command;
  }
  const RunResult r = run(command);
  EXPECT_EQ(r.code, c.code) << r.output;
  EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
  EXPECT_EQ(read_text(out), kOld);
  const std::vector<std::string> left = files();
  // The comparison depends on order: bin comes first, and the output name of every case in the
  // table sorts after it.
  EXPECT_EQ(left, (std::vector<std::string>{"bin", c.out})) << "a temporary file was left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Requests, RefusalTest,
    ::testing::Values(
        Refusal{"UnknownExtension", "-o {out} --key-at 5", "intro.bmp", 2, "unknown kind of output '.bmp'"},
        Refusal{"NoExtension", "-o {out} --key-at 5", "intro", 2, "unknown kind of output (no extension)"},
        Refusal{"NoKey", "-o {out}", "intro.gif", 2, "needs --key-at N or --seconds S"},
        Refusal{"NegativeSeconds", "-o {out} --seconds -1", "intro.gif", 2, "--seconds -1: expected a time from 0 to"},
        Refusal{"TooManySeconds", "-o {out} --seconds 1e10", "intro.gif", 2,
                "--seconds 1e+10: expected a time from 0 to 57072"},
        Refusal{"ShorterThanTheIntroCanBe", "-o {out} --seconds 0.5", "intro.gif", 2,
                "--seconds 0.5: the shortest recording of this intro lasts 1.85 s (130 refreshes: its entry "
                "transition, one pass of the frame loop, then the exit's 64); expected at least that"},
        Refusal{"PngWithoutNumber", "-o {out} --key-at 5", "intro.png", 2, "need %d in the file name"},
        Refusal{"ScaledPngFrames", "-o {dir}/f%d.png --scale 2 --key-at 5", "f1.png", 2, "320 x 200 exactly"},
        Refusal{"GifRateForVideo", "-o {out} --gif-rate 35 --key-at 5", "intro.mkv", 2, "applies to .gif"},
        Refusal{"LosslessForGif", "-o {out} --lossless --key-at 5", "intro.gif", 2, "--lossless applies to .mp4 only"},
        Refusal{"OddGifRate", "-o {out} --gif-rate 30 --key-at 5", "intro.gif", 2, "expected 50"},
        Refusal{"TooLarge", "-o {out} --scale 4 --aspect --key-at 5", "intro.webp", 2,
                "a frame of 6400 x 4800: expected at most 5120 x 3840"},
        Refusal{"TooLargeScale", "-o {out} --scale 17 --key-at 5", "intro.gif", 2, "17"},
        Refusal{"SizeNotFourByThree", "-o {out} --size 1000x700 --key-at 5", "intro.mkv", 2,
                "--size 1000x700: not 4:3, the shape of the monitor's picture; expected a width 4/3 of the height, "
                "such as 1000x750"},
        Refusal{"SizeNotASize", "-o {out} --size 1000 --key-at 5", "intro.mkv", 2, "--size 1000: expected WIDTHxHEIGHT"},
        Refusal{"SizeBelowTheScreen", "-o {out} --size 160x120 --key-at 5", "intro.gif", 2,
                "--size 160x120: smaller than the screen; expected at least 320 x 240"},
        Refusal{"HeightNotAMultipleOfThree", "-o {out} --height 500 --key-at 5", "intro.gif", 2,
                "--height 500: expected a multiple of 3, so that the width, 4/3 of it, is whole (498 or 501)"},
        Refusal{"OddMp4", "-o {out} --height 243 --key-at 5", "intro.mp4", 2, "needs an even width and height"},
        Refusal{"SquarePixelsWithASize", "-o {out} --square-pixels --size 640x480 --key-at 5", "intro.gif", 2,
                "--size excludes --square-pixels"},
        Refusal{"DaysOfGif", "-o {out} --seconds 1000000", "intro.gif", 2,
                "this recording would be about 258.4 GB (70086303 refreshes of 320 x 240); more than 4.0 GB is "
                "recorded only with --force"},
        Refusal{"AKeyThatNeverComes", "-o {out} --key-at 4294967295", "intro.mkv", 2, "recorded only with --force"},
        Refusal{"AnHourOfWebp", "-o {out} --seconds 3600", "intro.webp", 2,
                "a .webp is put together in memory, about twice its size, before it is written, so more than 500 MB "
                "is recorded only with --force; a .gif or a video is written as it goes"},
        Refusal{"MissingBlock", "{dir}/none.block -o {out} --key-at 5", "intro.gif", 2, "none.block: cannot be read"},
        Refusal{"ShortBlock", "{out} -o {dir}/x.gif --key-at 5", "short.block", 2,
                "expected an intro block of exactly 105885 bytes"},
        Refusal{"DirectoryThatIsAFile", "-o {out}/x.gif --key-at 5", "plain", 1, "cannot write in"},
        Refusal{"NoFfmpeg", "-o {out} --key-at 5", "intro.mp4", 1, "apt-get install ffmpeg", ""},
        Refusal{"FfmpegThatFails", "-o {out} --key-at 5", "intro.mp4", 1, "ffmpeg failed (exit code 3)",
                "cat >/dev/null; echo broken >&2; exit 3"},
        Refusal{"FfmpegThatReadsNothing", "-o {out} --key-at 200", "intro.webm", 1,
                "ffmpeg stopped reading frames (exit code 4)", "exit 4"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(RecordTest, FfmpegsMessagesNameTheOutputNotItsHiddenTemporary) {
  std::filesystem::create_directories(path("bin"));
  // As ffmpeg says it when the disk fills: the file it was given, which is the temporary one.
  write_text(path("bin/ffmpeg"), "#!/bin/sh\nfor a; do last=$a; done\ncat >/dev/null\n"
                                 "echo \"[mp4 @ 0x55d0] Error writing trailer of $last: No space left on device\" >&2\n"
                                 "exit 1\n");
  std::filesystem::permissions(path("bin/ffmpeg"), std::filesystem::perms::owner_all);
  const std::string out = path("my.mp4");
  const RunResult r = run("/usr/bin/env PATH=" + path("bin") + ":/usr/bin:/bin " + introkit() + " record -o " + out +
                          " --key-at 5");
  EXPECT_EQ(r.code, 1) << r.output;
  EXPECT_NE(r.output.find("[mp4 @ 0x55d0] Error writing trailer of " + out + ": No space left on device\n"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(r.output.find(".my.mp4"), std::string::npos) << "the hidden name: " << r.output;
  EXPECT_FALSE(std::filesystem::exists(out));
}

// Gives one broken block to the player and to the recorder and compares what they print, so a
// change to the wording or the checks of one program alone fails here.
TEST_F(RecordTest, ABlockBreakingALimitIsRefusedAsThePlayerRefusesIt) {
  auto block = kit::make_block();
  std::copy(data::builtin().begin(), data::builtin().end(), block->begin());
  // IntroData works on the block it is given, so this zero is in the bytes written to the file
  // below. The rest of the block stays as in the built-in intro, which leaves one limit to
  // complain about.
  IntroData(*block).window_width(1) = 0;
  const std::string bad = path("bad.block");
  // An empty string means that the file was written; other text would be the error.
  ASSERT_EQ(base::write_output_file(bad, *block), "");
  const RunResult player = run(std::string(INTRO_PLAYER) + " --headless --key-at 5 --block " + bad);
  const RunResult recorder = record(bad + " -o " + path("x.gif") + " --key-at 5");
  EXPECT_EQ(recorder.code, 1);
  EXPECT_EQ(player.code, 1);
  // The same lines, each after its program's name.
  auto without = [](std::string text, const std::string& prefix) {
    // Removes the prefix wherever it occurs, since each line of a message carries it. The search
    // goes on from the place of the cut, where the following text now stands. The prefix must not
    // be empty, or the loop would not end.
    for (auto at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at)) text.erase(at, prefix.size());
    return text;
  };
  EXPECT_EQ(without(recorder.output, "introkit record: "), without(player.output, "intro: "));
  EXPECT_NE(recorder.output.find("window_width (1)"), std::string::npos) << recorder.output;
  EXPECT_FALSE(std::filesystem::exists(path("x.gif")));
}

TEST_F(RecordTest, OnATerminalTheCountingRunShowsItsProgressAsTheRecordingDoes) {
  const RunResult r = run("script -qec '" + introkit() + " record --key-at 3000 -o " + path("x.gif") + "' /dev/null");
  EXPECT_EQ(r.code, 0) << r.output;
  // Refresh 3000 and the 64 of the fade-out.
  EXPECT_NE(r.output.find("counting [########################################] 3064/3064 refreshes"), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("recording [####"), std::string::npos) << r.output;
}

// Two recordings started at once into the same new folder: one takes it,
// the other is refused, and the frames are those of one run.
TEST_F(RecordTest, TwoRecordingsOfFramesIntoOneNewFolderDoNotMix) {
  // Which run wins, and how far it is when the other looks at the folder, depends on timing. Five
  // rounds, each with a folder of its own, give different interleavings a chance.
  for (int round = 0; round < 5; ++round) {
    const std::string frames = path("frames" + std::to_string(round));
    const std::string one = introkit() + " record --key-at 150 --frames " + frames;
    // Each run is in a background subshell that prints its exit code under its own letter, since
    // the shell would not return both codes. wait keeps the command from ending before the two
    // have finished.
    const RunResult r = run("{ (" + one + "; echo \"a=$?\") & (" + one + "; echo \"b=$?\") & wait; } 2>&1");
    const bool a = r.output.find("a=0") != std::string::npos, b = r.output.find("b=0") != std::string::npos;
    // Two flags that differ mean one success and one refusal; both succeeding and both failing are
    // errors.
    EXPECT_NE(a, b) << "exactly one takes the folder: " << r.output;
    // The loser meets the folder either while the winner is still writing or after it has
    // finished, and the message differs accordingly.
    EXPECT_TRUE(r.output.find("another recording is writing frames into it") != std::string::npos ||
                r.output.find("already holds files") != std::string::npos)
        << r.output;
    std::size_t count = 0;
    for (const auto& e : std::filesystem::directory_iterator(frames)) count += e.path().extension() == ".png";
    // A key at 150 gives 214 refreshes with the fade out. Fewer files would mean that the refused
    // run had removed frames of the other one while cleaning up.
    EXPECT_EQ(count, 214u) << "the frames of one run";
  }
}

// The run can write frames 1 to 4 before it meets the directory at f5.png, so there is something
// to clean up. The directory has content, so a plain remove cannot delete it, and it must be the
// one entry left.
TEST_F(RecordTest, AFailedRunLeavesNoPngFramesBehind) {
  // The fifth frame's name is taken by a directory (and --force lets the frames go beside it).
  std::filesystem::create_directories(path("f5.png/inside"));
  const RunResult r = record("-o " + path("f%d.png") + " --key-at 5 --force");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(files(), std::vector<std::string>{"f5.png"}) << r.output;
}

}  // namespace
}  // namespace intro::record::testing

namespace intro::record::testing {
namespace {

// One signal sent to a running recording. The old file lies at a path the recording itself writes
// to, so that a replacement made too early is noticed.
struct Interruption {
  const char* what;
  const char* signal;
  int code;          // 128 + the signal's number
  const char* args;  // {dir} the test's directory
  const char* old;   // the previous output, which must stay as it was
};

void PrintTo(const Interruption& c, std::ostream* os) { *os << c.what; }

class InterruptionTest : public RecordTest, public ::testing::WithParamInterface<Interruption> {};

// Starts a recording that cannot finish in a second, lets timeout send the signal, and then checks
// that the run ended by its own cleanup with the directory as it was before.
TEST_P(InterruptionTest, LeavesThePreviousOutputAndNoTemporaryFile) {
  if (!have_program("timeout")) GTEST_SKIP() << "needs timeout(1)";
  const Interruption c = GetParam();
  // For the PNG case this is f1.png, the name of the first frame, so a frame written over it must
  // not outlast the interrupted run.
  write_text(path(c.old), kOld);
  // Ten minutes of intro take far longer than the second they are given.
  // Killed if it has not ended 10 s after the signal.
  const RunResult r = run(std::string("timeout -k 10 --preserve-status -s ") + c.signal + " 1 " + introkit() +
                          " record " + expand(c.args, dir_.string(), "") +
                          (std::string(c.args).find("--key-at") == std::string::npos ? " --seconds 600" : ""));
  // --preserve-status makes timeout return the code of introkit instead of its own 124. A run that
  // ignored the signal would be killed after 10 s and give 137, which is 128 + 9, and fail here.
  EXPECT_EQ(r.code, c.code) << r.output;
  EXPECT_NE(r.output.find("interrupted"), std::string::npos) << r.output;
  // The one name allowed is that of the old file: no temporary file, and no frames already written
  // under their final names.
  EXPECT_EQ(files(), std::vector<std::string>{c.old});
  EXPECT_EQ(read_text(path(c.old)), kOld);
}

// The codes are 128 plus 1 for HUP, 2 for INT, 3 for QUIT and 15 for TERM. The last case brings
// its own --key-at, so the test adds no --seconds; a count to 4294967295 is still going on when
// the signal comes. The descriptions contain spaces, which googletest does not take in names, so
// case_name has to turn them into valid ones.
INSTANTIATE_TEST_SUITE_P(
    Signals, InterruptionTest,
    ::testing::Values(Interruption{"Ctrl C", "INT", 130, "--force -o {dir}/long.webp", "long.webp"},
                      Interruption{"SIGTERM", "TERM", 143, "-o {dir}/long.gif", "long.gif"},
                      Interruption{"A hang up", "HUP", 129, "--force -o {dir}/long.webp", "long.webp"},
                      Interruption{"A hang up during PNG frames", "HUP", 129, "--force -o {dir}/f%d.png", "f1.png"},
                      Interruption{"SIGQUIT", "QUIT", 131, "-o {dir}/long.gif", "long.gif"},
                      Interruption{"SIGTERM while counting a run without end", "TERM", 143,
                                   "--force --key-at 4294967295 -o {dir}/long.gif", "long.gif"}),
    intro::testing::case_name<Interruption>);

}  // namespace
}  // namespace intro::record::testing
