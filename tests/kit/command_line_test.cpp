// The command lines of intro and introkit: options outside their mode, typos, one prefix, the same exit codes.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/intro_data.hpp"
#include "exit_codes.hpp"
#include "kit/nearest_name.hpp"
#include "kit/kit_support.hpp"

namespace intro::kit {
namespace {

// Runs the two built programs through the shell and holds them to agreed error messages and exit
// codes. Bad command lines sit in a table, and each row becomes one run whose code and output are
// compared. commands_that_read_an_intro hands the same list of commands to two tests, which put a
// file in place of {} and expect the same verdict on it from command after command. Tests that
// need files write them into a ScratchDir first, and the typo test calls nearest_name directly
// without starting a program.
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
    // Standard output is thrown away inside the braces, so r.output cannot hold what the program
    // prints there and the message must come by stderr. Input from /dev/null ends at once, so a
    // program that tries to read keys does not wait for them.
    const testing::CommandResult r = testing::run_command("{ '" + program + "' " + c.args + " </dev/null >/dev/null; }");
    EXPECT_EQ(r.exit_code, c.exit_code) << r.output;
    // rfind with position 0 tries no later place, so it gives 0 exactly when the output starts
    // with the message. The table can therefore stop in mid-line, as the 'frobnicate' row does
    // before the list of commands.
    EXPECT_EQ(r.output.rfind(c.message, 0), 0u) << r.output;
    EXPECT_EQ(r.output.find("limit"), std::string::npos) << "a missing file is not about limits";
  }
}

TEST(CommandLineTest, ShowDumpAndCheckGiveTheSameCodeForABlockThatBreaksALimit) {
  testing::ScratchDir dir;
  // The block has the full size, so it is not turned away for its length and the refusal has to
  // come from its values.
  std::vector<std::uint8_t> block(intro::kBlockBytes, 0);  // window widths of 0 break limits
  testing::write_bytes(dir / "bad.block", block);
  // Each word is turned into a std::string here, because == and + on bare literals would work on
  // pointers.
  for (const std::string args : {"check", "show", "dump"}) {
    // Only dump takes a second path, the folder it writes to; check and show get nothing after the
    // block.
    const std::string extra = args == "dump" ? " '" + (dir / "out").string() + "'" : "";
    const testing::CommandResult r = testing::run_introkit(args + " '" + (dir / "bad.block").string() + "'" + extra);
    EXPECT_EQ(r.exit_code, cli::kExitRefused) << args << ": " << r.output;
  }
}

// Every command that reads an intro, with {} where the file goes; outputs in `d`.
std::vector<std::string> commands_that_read_an_intro(const std::string& d) {
  // The program paths are macros that expand to string literals, so they join the quoted text
  // around them at compile time. Each entry holds {} once, and callers replace just the first one.
  // The output names under d must match those the fault test looks for at its end, or that check
  // would pass without testing anything.
  return {
      "'" INTRO_KIT "' build {} -o '" + d + "/out.block'",
      "'" INTRO_KIT "' check {}",
      "'" INTRO_KIT "' show {}",
      "'" INTRO_KIT "' dump {} '" + d + "/dumped'",
      "'" INTRO_KIT "' record {} -o '" + d + "/out.gif' --key-at 5",
      "'" INTRO_KIT "' export --html '" + d + "/out.html' {}",
      "'" INTRO_PLAYER "' --headless --key-at 5 {}",
  };
}

TEST(CommandLineTest, OneFaultGivesOneExitCodeInEveryCommandThatReadsAnIntro) {
  testing::ScratchDir dir;
  testing::write_text(dir / "broken.toml", "[settings]\nfade_in_steps = 300\n");
  std::vector<std::uint8_t> block(intro::kBlockBytes, 0);  // window widths of 0 break limits
  testing::write_bytes(dir / "limits.block", block);
  testing::write_bytes(dir / "short.block", std::vector<std::uint8_t>(10, 0));
  const std::string d = dir.path().string();
  const std::vector<std::string> commands = commands_that_read_an_intro(d);
  struct Fault {
    const char* file;
    int code;
  };
  // The two codes separate a file refused for what it holds from one that is no usable input. A
  // fade of 300 steps and a zeroed full-size block are refused, while a missing file and a 10-byte
  // block count as usage errors.
  for (const Fault f : {Fault{"broken.toml", cli::kExitRefused}, Fault{"missing.toml", cli::kExitUsage},
                        Fault{"limits.block", cli::kExitRefused}, Fault{"short.block", cli::kExitUsage}}) {
    // The command is copied, not referenced, because the {} is overwritten below and the next
    // fault needs the list intact.
    for (std::string command : commands) {
      const bool block_file = std::string(f.file).ends_with(".block");
      if (block_file && command.find(" build ") != std::string::npos) continue;  // build reads manifests only
      // The path goes in before SCOPED_TRACE, so a failure prints the command exactly as it ran.
      command.replace(command.find("{}"), 2, "'" + d + "/" + f.file + "'");
      SCOPED_TRACE(command);
      const testing::CommandResult r = testing::run_command(command);
      EXPECT_EQ(r.exit_code, f.code) << r.output;
    }
  }
  // One look after all the runs is enough, since every command writes into the same folder and no
  // run here may succeed. A leftover from any of them fails the test, though it does not tell
  // which fault caused it.
  EXPECT_FALSE(std::filesystem::exists(dir / "out.block") || std::filesystem::exists(dir / "out.gif") ||
               std::filesystem::exists(dir / "out.html") || std::filesystem::exists(dir / "dumped"));
}

TEST(CommandLineTest, CheckAndShowTakeAManifestAsTheBlockItBuildsAndCheckSaysInOneLineWhenAllIsWell) {
  testing::ScratchDir dir;
  const std::string manifest = INTRO_SOURCE_DIR "/data/intro.toml";
  const std::string block = (dir / "built.block").string();
  // An ASSERT, because every later comparison needs the built block file.
  ASSERT_EQ(testing::run_introkit("build '" + manifest + "' -o '" + block + "'").exit_code, 0);
  // The same block; only the music differs: the manifest names one, a block file holds none.
  auto without_music = [](std::string shown) { return shown.substr(0, shown.rfind("\nmusic: ")); };
  EXPECT_EQ(without_music(testing::run_introkit("show '" + manifest + "'").output),
            without_music(testing::run_introkit("show '" + block + "'").output));
  const testing::CommandResult checked = testing::run_introkit("check '" + manifest + "'");
  EXPECT_EQ(checked.exit_code, 0);
  // Equality, not a search, so any additional line of output fails the test. The wording tells a
  // manifest, which was built first, from a block that was read as it is.
  EXPECT_EQ(checked.output, manifest + ": builds; the block keeps every limit\n");
  EXPECT_EQ(testing::run_introkit("check '" + block + "'").output, block + ": a block that keeps every limit\n");
}

TEST(CommandLineTest, AllowOutsideLetsEveryCommandThatReadsAManifestReadBeyondItsFolder) {
  testing::ScratchDir dir;
  // One complete glyph, 16 rows of 8 cells, so that the font's place is the sole reason to refuse
  // it.
  std::string font = "glyph 0x41 A\n";
  for (int row = 0; row < 16; ++row) font += "#.#.#.#.\n";
  testing::write_text(dir / "font.txt", font);
  // The manifest sits in m/ and the font one level up, so ../ leaves the manifest's own folder but
  // stays in the scratch folder.
  testing::write_text(dir / "m/intro.toml", "[[fonts]]\nfile = \"../font.txt\"\n");
  const std::string d = dir.path().string();
  const std::vector<std::string> commands = commands_that_read_an_intro(d);
  for (std::string command : commands) {
    command.replace(command.find("{}"), 2, "'" + d + "/m/intro.toml'");
    SCOPED_TRACE(command);
    const testing::CommandResult refused = testing::run_command(command);
    EXPECT_EQ(refused.exit_code, cli::kExitRefused) << refused.output;
    EXPECT_NE(refused.output.find("m/intro.toml:2:8: file = \"../font.txt\" lies outside"), std::string::npos)
        << refused.output;
    const testing::CommandResult allowed = testing::run_command(command + " --allow-outside");
    // Checked for export as well, whose exit code is not tested below. An error that quoted
    // --allow-outside as an unknown option would contain the word too, and so fail here.
    EXPECT_EQ(allowed.output.find("outside"), std::string::npos) << allowed.output;
    // export's page needs the web build, which the source does not depend on.
    if (command.find(" export ") == std::string::npos) {
      EXPECT_EQ(allowed.exit_code, 0) << allowed.output;
    }
  }
}

TEST(CommandLineTest, ATypoIsMatchedWithinTwoEditsAndNoFurther) {
  const std::vector<std::string> names = {"build", "check", "show", "dump", "record", "watch", "new"};
  // Two swapped letters cost two single-letter edits, so "bulid", "recrod" and "nwe" lie right at
  // the bound. "xyzzy" shares no letter with any name, and the empty string stands for no match.
  EXPECT_EQ(nearest_name("bulid", names), "build");
  EXPECT_EQ(nearest_name("recrod", names), "record");
  EXPECT_EQ(nearest_name("nwe", names), "new");
  EXPECT_EQ(nearest_name("xyzzy", names), "");
}

}  // namespace
}  // namespace intro::kit
