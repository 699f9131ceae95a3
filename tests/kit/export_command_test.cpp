// introkit export with two outputs: both or neither.
#include <string>

#include <gtest/gtest.h>

#include "kit/export_exe.hpp"
#include "kit/export_html.hpp"
#include "kit_support.hpp"

namespace intro::testing {
namespace {

// Each case runs one export from the same start, an A.EXE holding "old program" and no b.html,
// then holds both files to the one `written` flag, so an export that leaves just one output fails.
TEST(ExportCommandTest, TwoOutputsAreWrittenTogetherOrNeitherAndAnOldFileStaysAsItWas) {
  if (kit::dos_exe_template().empty()) GTEST_SKIP() << "built without the DOS build";
  if (kit::web_page_template().empty()) GTEST_SKIP() << "built without the web page (emscripten)";
  ScratchDir dir;
  write_text(dir / "fine/intro.toml", "[message]\ntext = \"fine\"\n");
  // A module INTRO.EXE has no player for (IT): the .EXE is refused, and the page with it.
  write_text(dir / "tune/intro.toml", "[music]\nfile = \"tune.it\"\n");
  write_bytes(dir / "tune/tune.it", small_it());
  struct Case {
    const char* what;
    std::string args;
    int exit_code;
    bool written;
  };
  const std::string exe = (dir / "A.EXE").string(), html = (dir / "b.html").string();
  // none/ is never created, so only the page's path is bad in the first case, and A.EXE must still
  // keep its old text. The same path given twice exits with 2, the other refusals with 1.
  const Case cases[] = {
      {"the page's folder is missing", "--exe '" + exe + "' --html '" + (dir / "none/b.html").string() + "' '" +
                                           (dir / "fine/intro.toml").string() + "'", 1, false},
      {"the program is refused", "--exe '" + exe + "' --html '" + html + "' '" + (dir / "tune/intro.toml").string() + "'",
       1, false},
      {"the same file twice", "--exe '" + exe + "' --html '" + exe + "' '" + (dir / "fine/intro.toml").string() + "'",
       2, false},
      {"both can be written", "--exe '" + exe + "' --html '" + html + "' '" + (dir / "fine/intro.toml").string() + "'",
       0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Reset in every round, so that no case is judged by files an earlier one left.
    write_text(dir / "A.EXE", "old program");
    std::filesystem::remove(dir / "b.html");
    const CommandResult r = run_introkit("export " + c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.output;
    // Compared by content, because A.EXE exists before every run and its presence would prove
    // nothing.
    EXPECT_EQ(read_file(dir / "A.EXE") != "old program", c.written) << r.output;
    EXPECT_EQ(std::filesystem::exists(dir / "b.html"), c.written) << r.output;
    if (!c.written) {
      EXPECT_NE(r.output.find("written"), std::string::npos) << "says that nothing was: " << r.output;
    }
  }
}

}  // namespace
}  // namespace intro::testing
