// The intro program itself, headless: trace file, message, exit codes, bad input.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "data/builtin_block.hpp"
#include "command.hpp"
#include "kit/block_io.hpp"
#include "kit/defaults.hpp"
#include "platform/sim/trace.hpp"
#include "base/output_file.hpp"

namespace intro {
namespace {

namespace fs = std::filesystem;

// Each test runs the built player as a separate process through the shell and judges it by its
// exit code, its two captured streams and the files it leaves. The fixture's scratch folder holds
// those files and the blocks made as input. Expected values come from the kit and the built-in
// block where they can be computed, and are spelled out where the exact text or count matters.
struct Result {
  int exit_code = -1;
  std::string out, err;
};

class PlayerTest : public ::testing::Test {
 protected:
  // The shell parses args as they stand, so a quoted '' arrives as an empty argument. Each run
  // overwrites the out and err files of the one before, and input from /dev/null keeps the player
  // from waiting on a terminal.
  Result run(const std::string& args) {
    const std::string cmd = std::string(INTRO_PLAYER) + " " + args + " >" + (dir / "out").string() + " 2>" +
                            (dir / "err").string() + " </dev/null";
    const int status = std::system(cmd.c_str());
    // -1 stands for a run that did not exit normally, so it matches no expected code.
    return Result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, testing::read_file(dir / "out"), testing::read_file(dir / "err")};
  }
  testing::ScratchDir scratch{"intro-player"};
  // Must stay below scratch: members are initialised in order of declaration, and this one refers
  // into it.
  const fs::path& dir = scratch.path();
};

TEST_F(PlayerTest, HeadlessWritesOneRecordPerRefreshAndPrintsTheMessage) {
  const Result r = run("--headless --key-at 400 --trace " + (dir / "t.bin").string());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string trace = testing::read_file(dir / "t.bin");
  // A partial record at the end would be lost in the division below, so it fails here first.
  ASSERT_EQ(trace.size() % platform::sim::kTraceRecordBytes, 0u);
  const std::size_t records = trace.size() / platform::sim::kTraceRecordBytes;
  EXPECT_EQ(records, 464u);  // 66 entry refreshes, 334 passes, 64 fade-out steps
  // Samples records 0, 50, up to 450.
  for (std::size_t i = 0; i < records; i += 50) {
    const auto* rec = reinterpret_cast<const unsigned char*>(trace.data() + i * platform::sim::kTraceRecordBytes);
    // The first four bytes are the refresh number, low byte first and counted from 1: record 50
    // holds 51.
    EXPECT_EQ(rec[0] | rec[1] << 8 | rec[2] << 16 | rec[3] << 24, static_cast<int>(i + 1));
    for (int c = 0; c < 768; ++c) ASSERT_LT(rec[4 + c], 64);
  }
  auto block = kit::make_block();
  std::copy(data::builtin().begin(), data::builtin().end(), block->begin());
  EXPECT_EQ(r.out, kit::plain_exit_message(IntroData(*block)) + "\n");
}

TEST_F(PlayerTest, DumpBlockWritesTheBuiltInBlock) {
  ASSERT_EQ(run("--dump-block " + (dir / "b.bin").string()).exit_code, 0);
  const std::string bytes = testing::read_file(dir / "b.bin");
  // The comparison below takes its length from bytes alone, so the size has to be right before it.
  ASSERT_EQ(bytes.size(), kBlockBytes);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), data::builtin().begin(),
                         [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
}

TEST_F(PlayerTest, PlaysABlockFileAndPrintsItsMessageThroughCodePage437) {
  auto block = kit::make_block();
  // d works on the block itself: what is set through it is in *block when that is written out.
  IntroData d(*block);
  kit::apply_built_defaults(d);
  kit::set_exit_message(d, "Caf\x82 \x01 ok\r\nbye");
  ASSERT_EQ(base::write_output_file(dir / "b.bin", *block), "");
  const Result r = run("--headless --key-at 0 " + (dir / "b.bin").string());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // 0x82 becomes é and 0x01 becomes ☺, both in UTF-8, and the carriage return is dropped. The
  // message is 14 bytes as stored, CR and LF included, so 37 - 14 = 23 spaces follow it.
  EXPECT_EQ(r.out, "Caf\xC3\xA9 \xE2\x98\xBA ok\nbye" + std::string(37 - 14, ' ') + "\n");
}

TEST_F(PlayerTest, BadBlocksAndBadArgumentsAreRefusedWithTheirExitCodes) {
  auto block = kit::make_block();
  IntroData d(*block);
  kit::apply_built_defaults(d);
  // The defaults are applied first so that this is the one limit broken.
  d.window_width(1) = 0;
  ASSERT_EQ(base::write_output_file(dir / "bad.bin", *block), "");
  std::ofstream(dir / "short.bin") << "too short";
  struct Case {
    std::string args, message;
    int code = 2;  // a wrong command line, a file that is not a block at all; 1: a block that breaks a limit
  };
  for (const Case& c : {Case{"--headless --key-at 1 --block " + (dir / "bad.bin").string(),
                             "bad.bin: window_width (1) at offset 0x5075: value 0, expected at least 1", 1},
                        Case{"--headless --key-at 1 " + (dir / "short.bin").string(),
                             "short.bin: size 9 bytes, expected an intro block of exactly 105885 bytes"},
                        Case{"--headless --key-at 1 " + (dir / "missing.bin").string(), "missing.bin: cannot be read"},
                        Case{"--headless --key-at 1 --block ''", "an empty file name; expected an intro block file"},
                        Case{"--headless --key-at 1 " + dir.string(), ": is a directory; expected an intro block"},
                        Case{"--headless", "--headless needs --key-at N"},
                        Case{"--headless --key-at x", "key-at"},
                        Case{"--no-such-option", "no-such-option"}}) {
    SCOPED_TRACE(c.args);
    const Result r = run(c.args);
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // A refusal goes to standard error alone.
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(PlayerTest, HelpAndVersionExitZero) {
  EXPECT_EQ(run("--help").exit_code, 0);
  const Result v = run("--version");
  EXPECT_EQ(v.exit_code, 0);
  EXPECT_NE(v.out.find("intro "), std::string::npos);
}

}  // namespace
}  // namespace intro
