// INTRO.EXE under Bochs, which, unlike DOSBox, enforces the 64 KB segment
// limits of real mode: the run shows that start-up's unreal mode holds from
// the first moved byte of data to the exit. tests/dos/bochs/ has the boot
// sector and the stand-in for DOS (assembled by the build with nasm).
#include <gtest/gtest.h>

#include "data/builtin_block.hpp"
#include "dos/dos_support.hpp"

namespace intro::testing {
namespace {

constexpr const char* kBochsBios = "/usr/share/bochs/BIOS-bochs-latest";
constexpr const char* kVgaBios = "/usr/share/bochs/VGABIOS-lgpl-latest";
constexpr std::size_t kFloppyBytes = 1'474'560;

TEST(BochsRunTest, IntroExeRunsToItsMessageAndExitCodeZeroWithoutBreakingASegmentLimit) {
  if (dos_build_dir().empty()) GTEST_SKIP() << "built without the DOS build";
  if (std::string(INTRO_BOCHS).empty() || std::string(INTRO_BOCHS_LOADER_DIR).empty() ||
      !std::filesystem::exists(kBochsBios) || !std::filesystem::exists(kVgaBios)) {
    GTEST_SKIP() << "no bochs, bochsbios, vgabios or nasm (tools/setup.sh test)";
  }
  ScratchDir dir;
  std::vector<std::uint8_t> disk = read_bytes(std::filesystem::path(INTRO_BOCHS_LOADER_DIR) / "boot.bin");
  const std::vector<std::uint8_t> standin = read_bytes(std::filesystem::path(INTRO_BOCHS_LOADER_DIR) / "dos_standin.bin");
  const std::vector<std::uint8_t> exe = read_bytes(dos_build_dir() / "INTRO.EXE");
  ASSERT_EQ(disk.size(), 512u);
  disk.insert(disk.end(), standin.begin(), standin.end());
  disk.insert(disk.end(), exe.begin(), exe.end());
  ASSERT_LE(disk.size(), 512u * 401) << "boot.asm loads 400 sectors";
  disk.resize(kFloppyBytes);
  write_bytes(dir / "floppy.img", disk);
  std::ofstream(dir / "bochsrc") << "megs: 16\nromimage: file=" << kBochsBios << "\nvgaromimage: file=" << kVgaBios
                                 << "\nfloppya: 1_44=" << (dir / "floppy.img").string()
                                 << ", status=inserted\nboot: floppy\n"
                                 << "display_library: rfb, options=\"timeout=0\"\nport_e9_hack: enabled=1\n"
                                 << "log: " << (dir / "bochs.log").string()
                                 << "\npanic: action=fatal\nerror: action=report\ninfo: action=ignore\n"
                                 << "speaker: enabled=0\nsound: waveoutdrv=dummy, waveindrv=dummy, midioutdrv=dummy\n"
                                 << "cpu: ips=50000000\nclock: sync=none\n";
  std::ofstream(dir / "debugger") << "c\n";  // Debian's bochs starts in its debugger: continue
  const CommandResult r = run_command("cd '" + dir.path().string() + "' && timeout 120 '" + INTRO_BOCHS +
                                      "' -q -f bochsrc -rc debugger < /dev/null");
  const NativeRun native = run_natively(data::builtin(), 0);
  EXPECT_EQ(r.output.find("general protection"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(native.console), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("standin: exit code 00"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace intro::testing
