// intro_player.exe: an intro as a Windows program, the window player with
// the intro that introkit export --win appended to it.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/signals.hpp"
#include "core/block_report.hpp"
#include "platform/win32/window_player.hpp"
#include "platform/windows/appended_intro.hpp"
#include "platform/windows/parent_console.hpp"
#include "version.hpp"

namespace {

namespace win = intro::platform::windows;

constexpr const char* kUsage =
    "Plays an intro in a window: any key or a click ends it, F11 or Alt+Enter switches to full screen.\n"
    "usage: %s        (takes no arguments; /? prints this)\n";

// The program's own name, for its usage line.
std::string own_name(const char* argv0) {
  const std::string_view path(argv0 != nullptr ? argv0 : "intro.exe");
  const auto slash = path.find_last_of("\\/");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// A message for the person who started it: on the console, else in a box.
void tell(bool console, const std::string& text, bool error) {
  if (console) {
    std::fputs(text.c_str(), error ? stderr : stdout);
    std::fflush(error ? stderr : stdout);
  } else {
    win::show_message_box("intro", text.c_str(), error);
  }
}

}  // namespace

int main(int argc, char** argv) {
  intro::base::install_signal_handlers();
  const bool console = win::attach_parent_console();
  const std::string name = own_name(argc > 0 ? argv[0] : nullptr);
  char usage[512];
  std::snprintf(usage, sizeof usage, kUsage, name.c_str());
  if (argc > 1) {
    const std::string_view arg = argv[1];
    const bool help = arg == "/?" || arg == "-?" || arg == "-h" || arg == "--help" || arg == "/h";
    if (help && argc == 2) {
      tell(console, usage, false);
      return 0;
    }
    if (arg == "--version" && argc == 2) {
      tell(console, std::string("intro ") + intro::kVersion + "\n", false);
      return 0;
    }
    tell(console, name + ": " + std::string(arg) + ": takes no arguments\n" + usage, true);
    return 2;
  }

  std::string why;
  const std::optional<win::AppendedIntro> intro = win::read_appended_intro(why);
  if (!intro) {
    tell(console, name + ": cannot play: " + why + "\n", true);
    return 1;
  }
  const std::span<const std::uint8_t, intro::kBlockBytes> block(intro->block);
  if (const std::vector<std::string> broken = intro::block_violations(block); !broken.empty()) {
    std::string text = name + ": cannot play: its intro breaks a limit:\n";
    for (const std::string& line : broken) text += "  " + line + "\n";
    tell(console, text, true);
    return 1;
  }
  intro::platform::win32::WindowOptions options;
  options.music = intro->music ? &*intro->music : nullptr;
  // For the tests: every presented refresh and key, as intro --present-log writes them.
  if (const char* log = std::getenv("INTRO_PRESENT_LOG"); log != nullptr) options.present_log = log;
  const std::optional<int> code = intro::platform::win32::play_in_window(block, options, why);
  if (!code) {
    tell(console, name + ": cannot open a window: " + why + "\n", true);
    return 1;
  }
  return *code;
}
