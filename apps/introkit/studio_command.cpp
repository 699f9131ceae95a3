// introkit studio: opens the studio page (studio.html, built with introkit)
// in the default browser, with a folder's sources in it when one is named.
#include "introkit/studio_command.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "base/child_process.hpp"
#include "base/desktop.hpp"
#include "base/output_file.hpp"
#include "build_parts.hpp"
#include "exit_codes.hpp"
#include "introkit/block_commands.hpp"
#include "kit/block_text.hpp"
#include "kit/export_html.hpp"
#include "kit/project_limits.hpp"
#include "kit/source_error.hpp"

namespace intro::kit {
namespace {

using cli::kExitDone;
using cli::kExitRefused;

namespace fs = std::filesystem;

// Where the page takes a project's files: a JSON object from path to base64.
constexpr std::string_view kProjectSlot = "@STUDIO_PROJECT@";

// studio.html beside this program (as the Windows zip has it), in its build
// folder, or where it is installed.
std::optional<fs::path> studio_page() {
  const std::optional<fs::path> self = base::this_program();
  if (!self) return std::nullopt;
  const fs::path exe = *self;
  std::error_code ec;
  for (const fs::path& p : {exe.parent_path() / "studio.html", exe.parent_path().parent_path() / "studio.html",
                            exe.parent_path().parent_path() / "share" / "intro" / "studio.html"}) {
    if (fs::is_regular_file(p, ec)) return p;
  }
  return std::nullopt;
}

// Every regular file under `dir` (hidden ones and links left out), each read
// with the bound of a picture, as the page's project object.
std::string project_json(const fs::path& dir) {
  std::string json = "{";
  std::size_t files = 0, total = 0;
  std::error_code ec;
  fs::recursive_directory_iterator it(dir, fs::directory_options::none, ec), end;
  if (ec) throw SourceError(dir.string(), "cannot be read: " + ec.message());
  for (; it != end; it.increment(ec)) {
    if (ec) throw SourceError(dir.string(), "cannot be read: " + ec.message());
    const fs::path rel = it->path().lexically_relative(dir);
    if (rel.filename().string().starts_with(".")) {
      if (it->is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    if (it->is_symlink(ec) || !it->is_regular_file(ec)) continue;
    if (++files > kMaxProjectFiles) {
      throw SourceError(dir.string(), "holds more than " + std::to_string(kMaxProjectFiles) + " files; expected an intro's folder");
    }
    const std::vector<std::uint8_t> bytes = read_source(it->path(), kMaxPictureFileBytes, "a source file");
    total += bytes.size();
    if (total > kMaxProjectBytes) {
      throw SourceError(dir.string(), "its files add up to more than " + std::to_string(kMaxProjectBytes >> 20) + " MiB");
    }
    if (files > 1) json += ',';
    json += json_string(rel.generic_string());
    json += ':';
    json += '"' + base64(bytes) + '"';
  }
  return json + "}";
}

int run_studio(const std::string& dir) {
  const std::optional<fs::path> page = studio_page();
  if (!page) {
    if (*build::kWithoutStudio != '\0') {
      std::fprintf(stderr, "introkit: this introkit was built without the studio: %s\n", build::kWithoutStudio);
    } else {
      std::fprintf(stderr, "introkit: studio.html is neither in this introkit's build folder nor in its "
                           "installed share/intro (cmake --install puts it there)\n");
    }
    return kExitRefused;
  }
  fs::path shown = *page;
  if (!dir.empty()) {
    try {
      const std::vector<std::uint8_t> bytes = read_source(*page, 64u << 20, "the studio page");
      std::string text(bytes.begin(), bytes.end());
      const std::size_t at = text.find(kProjectSlot);
      if (at == std::string::npos) throw SourceError(page->string(), "has no place for a project");
      text.replace(at, kProjectSlot.size(), project_json(dir));
      // A folder of its own, so that no other user's file is replaced.
      std::string folder = (fs::temp_directory_path() / "introkit-studio-XXXXXX").string();
      if (::mkdtemp(folder.data()) == nullptr) throw SourceError(folder, "cannot be made");
      shown = fs::path(folder) / "studio.html";
      const std::string err = base::write_output_file(
          shown.string(), std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), {.binary = false});
      if (!err.empty()) throw SourceError(shown.string(), err);
    } catch (const SourceError& e) {
      std::fprintf(stderr, "introkit: %s\n", e.what());
      return kExitRefused;
    }
  }
  std::printf("%s\n", shown.string().c_str());
  std::fflush(stdout);
  if (!base::open_in_browser(shown)) {
    std::fprintf(stderr, "introkit: no browser to open it with (%s, or open the file above)\n", base::kChooseABrowser);
  }
  return kExitDone;
}

}  // namespace

void add_studio_command(CLI::App& app, std::function<int()>& action) {
  // Static because the parser fills it and the action reads it after this function has returned.
  static std::string dir;
  auto* cmd = app.add_subcommand(
      "studio", "open the studio, a page that makes an intro in the browser (editor, controls, live preview, "
                "exports), with the sources of DIR in it; prints the page's path, and opens it in $BROWSER or "
                "the desktop's browser when there is one");
  cmd->add_option("DIR", dir, "an intro's folder (intro.toml and the files it names)")
      ->check(CLI::ExistingDirectory)
      ->type_name("DIR");
  cmd->callback([&action] { action = [] { return run_studio(dir); }; });
}

}  // namespace intro::kit
