// A page opened in the browser: $BROWSER, else xdg-open.
#include "base/desktop.hpp"

#include <cstdlib>

#include "base/child_process.hpp"
#include "base/signals.hpp"

namespace intro::base {

const char* const kChooseABrowser = "set BROWSER";

bool open_in_browser(const std::filesystem::path& page) {
  std::string program;
  // An empty BROWSER counts as unset and falls through to the display check.
  if (const char* b = std::getenv("BROWSER"); b != nullptr && *b != '\0') {
    program = b;
  } else if (std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr) {
    program = "xdg-open";
  } else {
    return false;
  }
  std::string error;
  const pid_t pid = spawn_child({program, page.string()}, -1, -1, error);
  // A negative pid means the spawn failed and is never waited for; otherwise this blocks until the
  // program ends, and how it ended decides the result.
  return pid >= 0 && wait_child(pid)->ok();
}

}  // namespace intro::base
