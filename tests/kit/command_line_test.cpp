// The command lines of intro and introkit: options outside their mode, typos, one prefix, the same exit codes.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/intro_data.hpp"
#include "exit_codes.hpp"
#include "introkit/block_commands.hpp"
#include "kit/kit_support.hpp"

namespace intro::kit {
namespace {

struct LineCase {
  const char* program;  // "intro" or "introkit"
  const char* args;
  int exit_code;
  const char* message;  // the first line of stderr starts with this
};

TEST(CommandLineTest, OptionsOutsideTheirModeTyposAndMissingFilesAreRefusedWithOnePrefixAndOneCode) {
  const std::vector<LineCase> cases = {
      {"intro", "--key-at 100", 2, "intro: --key-at applies to --headless only; in a window or the terminal, press a key"},
      {"intro", "--trace t.bin", 2, "intro: --trace applies to --headless only"},
      {"intro", "--digest", 2, "intro: --digest applies to --headless only"},
      {"intro", "--headless --scale 2 --key-at 5", 2, "intro: --scale is a window option; it does not apply with --headless"},
      {"intro", "--terminal --fullscreen", 2, "intro: --fullscreen is a window option; it does not apply with --terminal"},
      {"intro", "--headless --from 50 --key-at 100", 2, "intro: --from applies to a window or the terminal"},
      {"intro", "--headless --terminal --key-at 5", 2, "intro: --terminal does not go with --headless"},
      {"intro", "--bogus", 2, "intro: The following argument was not expected: --bogus"},
      {"intro", "--headless --key-at 5 /nonexistent.block", 2, "intro: /nonexistent.block: cannot be read"},
      {"introkit", "bild x", 2, "introkit: unknown command 'bild'; did you mean 'build'?"},
      {"introkit", "shwo b", 2, "introkit: unknown command 'shwo'; did you mean 'show'?"},
      {"introkit", "frobnicate", 2, "introkit: unknown command 'frobnicate' (the commands:"},
      {"introkit", "build", 2, "introkit build: MANIFEST is required"},
      {"introkit", "dump /nonexistent.block d", 2, "introkit: /nonexistent.block: cannot be read"},
      {"introkit", "show /nonexistent.block", 2, "introkit: /nonexistent.block: cannot be read"},
      {"introkit", "check /nonexistent.block", 2, "introkit: /nonexistent.block: cannot be read"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.args);
    const std::string program = std::string(c.program) == "intro" ? INTRO_PLAYER : INTRO_KIT;
    const testing::CommandResult r = testing::run_command("{ '" + program + "' " + c.args + " </dev/null >/dev/null; }");
    EXPECT_EQ(r.exit_code, c.exit_code) << r.output;
    EXPECT_EQ(r.output.rfind(c.message, 0), 0u) << r.output;
    EXPECT_EQ(r.output.find("limit"), std::string::npos) << "a missing file is not about limits";
  }
}

TEST(CommandLineTest, ShowDumpAndCheckGiveTheSameCodeForABlockThatBreaksALimit) {
  testing::ScratchDir dir;
  std::vector<std::uint8_t> block(intro::kBlockBytes, 0);  // window widths of 0 break limits
  testing::write_bytes(dir / "bad.block", block);
  for (const std::string args : {"check", "show", "dump"}) {
    const std::string extra = args == "dump" ? " '" + (dir / "out").string() + "'" : "";
    const testing::CommandResult r = testing::run_introkit(args + " '" + (dir / "bad.block").string() + "'" + extra);
    EXPECT_EQ(r.exit_code, cli::kExitRefused) << args << ": " << r.output;
  }
}

TEST(CommandLineTest, ATypoIsMatchedWithinTwoEditsAndNoFurther) {
  const std::vector<std::string> names = {"build", "check", "show", "dump", "record", "watch", "new"};
  EXPECT_EQ(nearest_name("bulid", names), "build");
  EXPECT_EQ(nearest_name("recrod", names), "record");
  EXPECT_EQ(nearest_name("nwe", names), "new");
  EXPECT_EQ(nearest_name("xyzzy", names), "");
}

}  // namespace
}  // namespace intro::kit
