// The Windows programs under wine, for the tests: a wine prefix of each
// test's own, the programs the build made, and one started on an X server
// with its output in files.
//
// A new prefix takes wine ten seconds and 700 MB to make, so one is made
// once per build folder (INTRO_WINE_TEMPLATE, under a lock, made again when
// wine's version changes) and each test's prefix is a copy of it made of
// hard links, with its registry files copied whole (wineserver writes
// them); the test's prefix is its own, and its wineserver is ended by the
// test (wineserver -k) before its folder goes.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "command.hpp"
#include "window/x_server.hpp"

namespace intro::testing {

namespace fs = std::filesystem;

// Why the Windows tests cannot run here (what to install or build), or empty.
inline std::string missing_wine() {
  const std::string wine = INTRO_WINE;
  if (wine.empty() || wine.find("NOTFOUND") != std::string::npos || !fs::exists(wine)) {
    return "wine is not installed (Debian's wine and wine64, tools/packages/test.txt)";
  }
  return {};
}

// intro.exe or introkit.exe of the windows preset's build, or empty.
inline fs::path windows_program(const std::string& name) {
  const fs::path p = fs::path(INTRO_WINDOWS_BUILD) / "apps" / name;
  return fs::exists(p) ? p : fs::path();
}

inline std::string windows_build_missing(const std::string& name) {
  return name + " is not built: cmake --preset windows && cmake --build --preset windows (after the ci preset; "
                "needs g++-mingw-w64-x86-64-posix and tools/win_libs.sh)";
}

// The environment every wine command of a prefix runs with: no Mono or
// Gecko installer asked for, no debug channels.
inline std::string wine_env(const fs::path& prefix) {
  return "WINEPREFIX='" + prefix.string() + "' WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' ";
}

class WinePrefix {
 public:
  // A prefix in `dir`/prefix, copied from the build's template.
  explicit WinePrefix(const fs::path& dir) : path_(dir / "prefix"), home_(dir / "home") {
    fs::create_directories(home_);
    const fs::path tmpl = INTRO_WINE_TEMPLATE;
    fs::create_directories(tmpl.parent_path());
    const int lock = ::open((tmpl.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock >= 0) ::flock(lock, LOCK_EX);
    const std::string version = run_command(std::string(INTRO_WINE) + " --version").output;
    if (read_file(tmpl / ".made-by") != version) {
      std::error_code ignored;
      fs::remove_all(tmpl, ignored);
      run_command(wine_env(tmpl) + "wineboot -i && " + wine_env(tmpl) + "wineserver -w");
      std::ofstream(tmpl / ".made-by") << version;
    }
    run_command("cp -al '" + tmpl.string() + "' '" + path_.string() + "' && for f in '" + tmpl.string() +
                "'/*.reg; do cp --remove-destination \"$f\" '" + path_.string() + "'/; done");
    if (lock >= 0) ::close(lock);
    ok_ = fs::exists(path_ / "system.reg");
  }
  ~WinePrefix() { run_command(wine_env(path_) + "wineserver -k"); }
  WinePrefix(const WinePrefix&) = delete;
  WinePrefix& operator=(const WinePrefix&) = delete;

  bool ok() const { return ok_; }
  const fs::path& path() const { return path_; }
  // The HOME and working folder of what runs in the prefix.
  const fs::path& home() const { return home_; }

  // A command line run under wine in this prefix, without a display.
  CommandResult run(const std::string& arguments) const {
    return run_command("cd '" + home_.string() + "' && HOME='" + home_.string() + "' DISPLAY= " + wine_env(path_) +
                       INTRO_WINE + " " + arguments);
  }

 private:
  fs::path path_;
  fs::path home_;
  bool ok_ = false;
};

// Starts `args` (a Windows program first) under wine in `prefix` on `x`'s
// display, with `env` (NAME=VALUE) added; stdout and stderr go to
// `dir`/stdout and `dir`/stderr. Wine becomes the program: the child's
// exit status is the program's.
inline Child start_under_wine(const WinePrefix& prefix, const XServer& x, std::vector<std::string> args,
                              const fs::path& dir, const std::vector<std::string>& env = {}) {
  Child child;
  child.pid = ::fork();
  if (child.pid == 0) {
    ::setenv("DISPLAY", x.display().c_str(), 1);
    ::setenv("WINEPREFIX", prefix.path().c_str(), 1);
    ::setenv("WINEDEBUG", "-all", 1);
    ::setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
    ::setenv("HOME", prefix.home().c_str(), 1);
    for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
    if (::chdir(prefix.home().c_str()) != 0) ::_exit(127);
    const int out = ::open((dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open((dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = ::open("/dev/null", O_RDONLY);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::dup2(in, STDIN_FILENO);
    args.insert(args.begin(), INTRO_WINE);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return child;
}

// `path` as a Windows user writes it: the drive wine maps / to, backslashes.
inline std::string windows_path(const fs::path& path) {
  std::string out = "Z:" + fs::absolute(path).string();
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

}  // namespace intro::testing
