// introkit studio DIR: the folder's files put into a copy of the studio page,
// within bounds, and the page handed to the browser.
//
// introkit finds studio.html beside its build folder, so each case runs a
// copy of introkit in a scratch folder with a small page of its own there.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "build_parts.hpp"

#include "kit/kit_support.hpp"

namespace intro::kit {
namespace {

using testing::ScratchDir;
using testing::write_text;
namespace fs = std::filesystem;

constexpr const char* kPage = "<script id=\"studio-project\" type=\"application/json\">@STUDIO_PROJECT@</script>\n";

// A copy of introkit in dir/bin, with `page` (when given) as dir/studio.html.
std::string introkit_beside(const ScratchDir& dir, const char* page) {
  fs::create_directories(dir / "bin");
  fs::copy_file(INTRO_KIT, dir / "bin" / "introkit");
  if (page != nullptr) write_text(dir / "studio.html", page);
  return "'" + (dir / "bin" / "introkit").string() + "'";
}

// The page a run wrote: the path it printed, read back.
std::string shown_page(const testing::CommandResult& r) {
  const std::string path = r.output.substr(0, r.output.find('\n'));
  std::string page = testing::read_file(path);
  fs::remove_all(fs::path(path).parent_path());
  return page;
}

TEST(StudioCommandTest, TheFolderGoesIntoACopyOfThePageAndOnlyItsOwnVisibleFiles) {
  ScratchDir dir;
  const std::string introkit = introkit_beside(dir, kPage);
  const fs::path project = dir / "mine";
  write_text(project / "intro.toml", "[message]\ntext = \"hello\"\n");
  write_text(project / "texts" / "a<b.txt", "hello");
  write_text(project / ".git" / "HEAD", "secret");
  write_text(project / ".hidden.txt", "secret");
  fs::create_symlink("/etc/passwd", project / "passwd.txt");

  const testing::CommandResult r = testing::run_command("BROWSER=true " + introkit + " studio '" + project.string() + "'");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  const std::string page = shown_page(r);
  EXPECT_NE(page.find("\"intro.toml\":\"W21lc3NhZ2VdCnRleHQgPSAiaGVsbG8iCg==\""), std::string::npos) << page;
  // '<' is written as an escape: the object stands inside a script element.
  EXPECT_NE(page.find("\"texts/a\\u003Cb.txt\":\"aGVsbG8=\""), std::string::npos) << page;
  for (const char* left_out : {"HEAD", "hidden", "passwd", "@STUDIO_PROJECT@"}) {
    EXPECT_EQ(page.find(left_out), std::string::npos) << left_out;
  }
  // The page as built is unchanged: each run writes a copy in a folder of its own.
  EXPECT_EQ(testing::read_file(dir / "studio.html"), kPage);
}

TEST(StudioCommandTest, TooManyOrTooLargeFilesAndAMissingPageAreRefusedAndNoBrowserIsSaidPlainly) {
  struct Case {
    const char* what;
    const char* page;
    void (*fill)(const fs::path& project);
    const char* env;
    int exit_code;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"501 files", kPage,
       [](const fs::path& p) { for (int i = 0; i <= 500; ++i) write_text(p / ("f" + std::to_string(i) + ".txt"), "x"); },
       "BROWSER=true", 1, "holds more than 500 files"},
      {"a file over 16 MiB", kPage,
       [](const fs::path& p) {
         write_text(p / "big.png", "");
         fs::resize_file(p / "big.png", (16u << 20) + 1);
       },
       "BROWSER=true", 1, "big.png"},
      // A build without the studio says so and what brings it; one with it, where the page should be.
      {"no page beside introkit", nullptr, [](const fs::path&) {}, "BROWSER=true", 1,
       *build::kWithoutStudio != '\0' ? "this introkit was built without the studio: "
                                      : "studio.html is neither in this introkit's build folder nor in its installed "
                                        "share/intro"},
      {"a page without a place for a project", "<html></html>", [](const fs::path&) {}, "BROWSER=true", 1,
       "has no place for a project"},
      {"no browser", kPage, [](const fs::path&) {}, "-u BROWSER -u DISPLAY -u WAYLAND_DISPLAY", 0,
       "no browser to open it with (set BROWSER, or open the file above)"},
      {"a browser that fails", kPage, [](const fs::path&) {}, "BROWSER=false", 0, "no browser to open it with"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::string introkit = introkit_beside(dir, c.page);
    const fs::path project = dir / "mine";
    write_text(project / "intro.toml", "");
    c.fill(project);
    const testing::CommandResult r =
        testing::run_command("env " + std::string(c.env) + " " + introkit + " studio '" + project.string() + "'");
    EXPECT_EQ(r.exit_code, c.exit_code) << c.what << ": " << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.what << ": " << r.output;
    if (c.exit_code == 0) {
      EXPECT_NE(shown_page(r).find("intro.toml"), std::string::npos) << c.what;
    } else {
      EXPECT_EQ(r.output.find("studio.html\n"), std::string::npos) << c.what << ": a refused folder gives no page";
    }
  }
}

}  // namespace
}  // namespace intro::kit
