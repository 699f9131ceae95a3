// The man pages and the bash completion the build makes from the command
// lines: every command and option that --help lists is in them.
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/kit_support.hpp"

namespace intro {
namespace {

// The options a --help lists: every -x or --name on its lines that begin
// with one (CLI11 writes "  -o,--output OUT Excludes: --frames").
std::set<std::string> options_in_help(const std::string& help) {
  std::set<std::string> out;
  std::istringstream in(help);
  std::string line;
  const std::regex option("(^|[ ,])(--?[A-Za-z][-A-Za-z0-9]*)");
  while (std::getline(in, line)) {
    if (!std::regex_search(line, std::regex("^ +-"))) continue;
    for (auto it = std::sregex_iterator(line.begin(), line.end(), option); it != std::sregex_iterator(); ++it) {
      out.insert((*it)[2]);
    }
  }
  return out;
}

// The commands in introkit --help's "Subcommands:" section.
std::vector<std::string> commands_in_help(const std::string& help) {
  std::vector<std::string> out;
  std::istringstream in(help);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line.rfind("Subcommands:", 0) == 0) {
      inside = true;
    } else if (inside && line.rfind("  ", 0) == 0 && line.size() > 2 && line[2] != ' ') {
      out.push_back(line.substr(2, line.find(' ', 2) - 2));
    } else if (inside && !line.empty() && line[0] != ' ') {
      inside = false;
    }
  }
  return out;
}

// What bash offers for word `cword` of `words` (a bash array's contents),
// in folder `at`, one per line.
std::string offered(const std::string& program, const std::string& words, int cword,
                    const std::filesystem::path& at = std::filesystem::temp_directory_path()) {
  testing::ScratchDir dir("intro-completion");
  testing::write_text(dir / "ask.sh", "source '" + std::string(INTRO_CLI_DOCS_DIR) + "/completions/" + program +
                                          "'\ncd '" + at.string() + "'\nCOMP_WORDS=(" + words + ")\nCOMP_CWORD=" +
                                          std::to_string(cword) + "\n_" + program +
                                          "\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n");
  return testing::run_command("bash '" + (dir / "ask.sh").string() + "'").output;
}

std::set<std::string> completed(const std::string& program, const std::string& words, int cword,
                                const std::filesystem::path& at = std::filesystem::temp_directory_path()) {
  std::set<std::string> out;
  std::istringstream in(offered(program, words, cword, at));
  for (std::string line; std::getline(in, line);) out.insert(line);
  return out;
}

// `option` as the man page sets it in bold: \fB\-\-name\fR.
std::string in_roff(const std::string& option) {
  std::string s = "\\fB";
  for (const char c : option) s += c == '-' ? std::string("\\-") : std::string(1, c);
  return s + "\\fR";
}

// Every option of `help` is among `offered` and, but for help itself, in the man page `page`.
void expect_documented(const std::string& help, const std::set<std::string>& offered, const std::string& page) {
  const std::set<std::string> options = options_in_help(help);
  EXPECT_FALSE(options.empty()) << help;
  for (const std::string& o : options) {
    EXPECT_EQ(offered.count(o), 1u) << o << " is not completed";
    if (o != "-h" && o != "--help") {
      EXPECT_NE(page.find(in_roff(o)), std::string::npos) << o << " is not in the man page";
    }
  }
}

TEST(CliDocsTest, EveryCommandAndOptionInHelpIsCompletedAndInTheManPage) {
  const std::string kit_help = testing::run_command(std::string("'") + INTRO_KIT + "' --help").output;
  const std::vector<std::string> commands = commands_in_help(kit_help);
  ASSERT_GE(commands.size(), 8u) << kit_help;
  const std::set<std::string> first_words = completed("introkit", "introkit ''", 1);
  const std::string kit_page = testing::read_file(std::string(INTRO_CLI_DOCS_DIR) + "/introkit.6");
  for (const std::string& c : commands) {
    SCOPED_TRACE("introkit " + c);
    EXPECT_EQ(first_words.count(c), 1u);
    const std::string heading = in_roff("introkit " + c);  // "play-music" as roff writes it: "play\\-music"
    EXPECT_NE(kit_page.find(".SS " + heading), std::string::npos);
    expect_documented(testing::run_command(std::string("'") + INTRO_KIT + "' " + c + " --help").output,
                      completed("introkit", "introkit " + c + " -", 2), kit_page);
  }
  SCOPED_TRACE("intro");
  expect_documented(testing::run_command(std::string("'") + INTRO_PLAYER + "' --help").output,
                    completed("intro", "intro -", 1), testing::read_file(std::string(INTRO_CLI_DOCS_DIR) + "/intro.6"));
}

// What the starter's comments point to is in what is installed: the man
// page and introkit.md (share/doc/intro) explain the music and the fades.
TEST(CliDocsTest, TheManPageAndTheInstalledGuideExplainTheMusicAndTheFades) {
  const std::string page = testing::read_file(std::string(INTRO_CLI_DOCS_DIR) + "/introkit.6");
  for (const char* part : {".SH MUSIC\n", ".SH FADES\n", "start_order = 0", ".B introkit play\\-music"}) {
    EXPECT_NE(page.find(part), std::string::npos) << part;
  }
  const std::string guide = testing::read_file(INTRO_SOURCE_DIR "/docs/introkit.md");
  for (const char* part : {"### Music\n", "### The transitions\n", "\n[music]  ", "file = \"tune.mod\"",
                           "volume = 80", "loop = true", "start_order = 0", "introkit play-music"}) {
    EXPECT_NE(guide.find(part), std::string::npos) << part;
  }
}

TEST(CliDocsTest, AValueIsCompletedByWhatItIs) {
  testing::ScratchDir dir;
  std::filesystem::create_directories(dir / "shows");
  testing::write_text(dir / "shows.toml", "");
  using Words = std::set<std::string>;
  EXPECT_EQ(completed("introkit", "introkit record --format we", 3, dir.path()), (Words{"webm", "webp"}))
      << "a choice of words";
  EXPECT_EQ(completed("introkit", "introkit record --scale ''", 3, dir.path()), (Words{""})) << "a number: nothing";
  EXPECT_EQ(completed("introkit", "introkit new sh", 2, dir.path()), (Words{"shows"})) << "a folder, only folders";
  EXPECT_EQ(completed("intro", "intro sh", 1, dir.path()), (Words{"shows", "shows.toml"})) << "a file";
}

}  // namespace
}  // namespace intro
