// An X server of a test's own and the tools that drive it: Xvfb on a display
// number it picks itself (-displayfd), so that tests run side by side;
// xdotool to find windows and type; ImageMagick's import for screenshots;
// and a player started on it with its output in files.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifdef INTRO_HAVE_X11
#include <X11/Xlib.h>
#endif

#include "command.hpp"

namespace intro::testing {

// Under AddressSanitizer the player's own memory errors are still caught,
// but its leak check at exit would report what the system's graphics stack
// (Mesa's JIT, D-Bus) keeps, in modules that suppressions cannot name.
inline void disable_leak_check_of_graphics_libraries() {
#if defined(__SANITIZE_ADDRESS__)
  const char* old = std::getenv("ASAN_OPTIONS");
  const std::string options = std::string(old ? old : "") + (old && *old ? ":" : "") + "detect_leaks=0";
  ::setenv("ASAN_OPTIONS", options.c_str(), 1);
#endif
}

// The tools an XServer needs; the first one missing, or empty.
inline std::string missing_x_tool() {
  for (const char* tool : {"Xvfb", "xdotool", "import"}) {
    if (!have_program(tool)) return tool;
  }
  return {};
}

class XServer {
 public:
  XServer() = default;
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  ~XServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // Starts Xvfb with one 1280 x 1024 screen; false if it did not say its
  // display within 20 s.
  bool start() {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    pid_ = ::fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      ::close(fds[0]);
      const int quiet = ::open("/dev/null", O_WRONLY);
      ::dup2(quiet, STDERR_FILENO);
      const std::string fd = std::to_string(fds[1]);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[16];
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      number.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos) return false;
    display_ = ":" + number.substr(0, number.find('\n'));
    return true;
  }

  const std::string& display() const { return display_; }

  // Runs a shell command against the display; returns its stdout.
  std::string run(const std::string& command) const {
    const std::string full = "DISPLAY=" + display_ + " " + command + " 2>/dev/null";
    std::string out;
    if (std::FILE* pipe = ::popen(full.c_str(), "r")) {
      char buf[256];
      while (std::fgets(buf, sizeof buf, pipe)) out += buf;
      ::pclose(pipe);
    }
    return out;
  }

  // The id of the visible window named `name` (a regular expression), once
  // it is mapped; empty after 20 s without one.
  std::string find_window(const std::string& name) const {
    std::string id = run("timeout 20 xdotool search --sync --onlyvisible --name '" + name + "'");
    if (const auto end = id.find('\n'); end != std::string::npos) id.resize(end);
    return id;
  }

  // The window's pixels, 8-bit RGB, row 0 first, shot through `scratch`;
  // empty if the shot failed or has another size.
  std::vector<std::uint8_t> screenshot(const std::string& window, int width, int height,
                                       const std::filesystem::path& scratch) const {
    run("import -silent -window " + window + " -depth 8 rgb:" + scratch.string());
    const std::string bytes = read_file(scratch);
    if (bytes.size() != static_cast<std::size_t>(width) * height * 3) return {};
    return {bytes.begin(), bytes.end()};
  }

  // Focuses the window and types `keys` (xdotool's key names).
  void press(const std::string& window, const std::string& keys) const {
    run("xdotool windowfocus --sync " + window + " key " + keys);
  }

#ifdef INTRO_HAVE_X11
  // Asks the window to close as a window manager's close button does.
  void send_close_request(const std::string& window) const {
    Display* x = XOpenDisplay(display_.c_str());
    ASSERT_NE(x, nullptr);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = static_cast<Window>(std::stoul(window));
    e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, e.xclient.window, False, NoEventMask, &e);
    XCloseDisplay(x);
  }
#endif

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// Starts `args` (the program first) on `x`'s display with SDL left to
// choose its drivers, but for SDL_RENDER_DRIVER when `render_driver` is
// given and SDL_AUDIODRIVER when `audio_driver` is (the disk driver writing
// into `dir`/sound.raw); stdout and stderr go to `dir`/stdout and `dir`/stderr.
inline Child start_on_display(const XServer& x, std::vector<std::string> args, const std::filesystem::path& dir,
                              const std::string& render_driver = {}, const std::string& audio_driver = {}) {
  Child child;
  child.pid = ::fork();
  if (child.pid == 0) {
    ::setenv("DISPLAY", x.display().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("SDL_VIDEODRIVER");
    ::unsetenv("SDL_FRAMEBUFFER_ACCELERATION");
    if (render_driver.empty()) {
      ::unsetenv("SDL_RENDER_DRIVER");
    } else {
      ::setenv("SDL_RENDER_DRIVER", render_driver.c_str(), 1);
    }
    if (!audio_driver.empty()) {
      ::setenv("SDL_AUDIODRIVER", audio_driver.c_str(), 1);
      ::setenv("SDL_DISKAUDIOFILE", (dir / "sound.raw").c_str(), 1);
    }
    disable_leak_check_of_graphics_libraries();
    const int out = ::open((dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open((dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return child;
}

}  // namespace intro::testing
