// The intro as a DOS program in headless DOSBox: pass for pass what the
// simulated PC shows, the closing message through DOS, exit code 0.
#include <gtest/gtest.h>

#include "data/builtin_block.hpp"
#include "dos/dos_support.hpp"
#include "kit/export_exe.hpp"
#include "regression_blocks.hpp"

namespace intro::testing {
namespace {

// Runs `exe` (INTROD.EXE with some block) in DOSBox with a key after
// `passes` passes, and checks it against the same run on the simulated PC.
void expect_same_passes(std::span<const std::uint8_t, kBlockBytes> block, const std::vector<std::uint8_t>& exe,
                        std::uint32_t passes = 300, int cycles = 30000) {
  ScratchDir dir;
  write_bytes(dir / "c" / "INTROD.EXE", exe);
  const DosboxRun dos = run_in_dosbox(dir, "INTROD.EXE /K:" + std::to_string(passes) + " /D", cycles);
  const NativeRun native = run_natively(block, passes);

  const std::vector<std::uint32_t> got = probe_digests(dos.probe);
  ASSERT_EQ(got.size(), passes) << dos.probe.substr(0, 200) << "\n" << dos.log;
  ASSERT_EQ(native.pass_digests.size(), passes);
  for (std::uint32_t k = 0; k < passes; ++k) {
    ASSERT_EQ(got[k], native.pass_digests[k]) << "pass " << k + 1;
    // What a pass leaves is what the display shows at the next refresh.
    if (k + 1 < passes) {
      ASSERT_EQ(got[k], native.refresh_digests.at(native.pass_refreshes[k] + 1)) << "pass " << k + 1;
    }
  }
  EXPECT_EQ(dos.console, native.console);
  EXPECT_FALSE(dos.console.empty());
  EXPECT_EQ(dos.errorlevel, "ZERO") << dos.log;
  EXPECT_EQ(native.exit_code, 0);
}

std::vector<std::uint8_t> probe_with(std::span<const std::uint8_t, kBlockBytes> block) {
  const kit::MadeExe made = kit::make_exe(read_bytes(dos_build_dir() / "INTROD.EXE"), block);
  EXPECT_TRUE(made.error.empty()) << made.error;
  return made.bytes;
}

TEST(DosboxRunTest, BuiltInIntroShowsTheNativeFramesPassForPassAndEndsOnTheStuffedKey) {
  INTRO_SKIP_WITHOUT_DOS();
  expect_same_passes(data::builtin(), read_bytes(dos_build_dir() / "INTROD.EXE"));
}

// At 3,000 cycles a pass takes longer than a refresh and the loop runs at its
// own pace, not the display's: the frames are the same.
TEST(DosboxRunTest, OnASlowMachineTheBuiltInIntroShowsTheSameFramesPassForPass) {
  INTRO_SKIP_WITHOUT_DOS();
  expect_same_passes(data::builtin(), read_bytes(dos_build_dir() / "INTROD.EXE"), 60, 3000);
}

TEST(DosboxRunTest, WipedIntroWithBothScrollersAndNoCyclingShowsTheNativeFramesPassForPass) {
  INTRO_SKIP_WITHOUT_DOS();
  const auto block = regression::wipes();
  expect_same_passes(*block, probe_with(*block));
}

TEST(DosboxRunTest, EveryTextCodeShowsTheNativeFramesPassForPass) {
  INTRO_SKIP_WITHOUT_DOS();
  const auto block = regression::codes();
  expect_same_passes(*block, probe_with(*block));
}

TEST(DosboxRunTest, IntroExeWithAKeyAlreadyWaitingMakesOnePassThenPrintsTheMessageAndExitsZero) {
  INTRO_SKIP_WITHOUT_DOS();
  ScratchDir dir;
  write_bytes(dir / "c" / "INTRO.EXE", read_bytes(dos_build_dir() / "INTRO.EXE"));
  write_bytes(dir / "c" / "ENTER.COM", kStuffEnterCom);
  const DosboxRun dos = run_in_dosbox(dir, "INTRO.EXE", 30000, "ENTER.COM\n");
  const NativeRun native = run_natively(data::builtin(), 0);
  EXPECT_EQ(native.pass_digests.size(), 1u);
  EXPECT_EQ(dos.console, native.console) << dos.log;
  EXPECT_EQ(dos.errorlevel, "ZERO") << dos.log;
}

}  // namespace
}  // namespace intro::testing
