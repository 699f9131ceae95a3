// introkit.exe's watch, record, play-music and studio: not in the Windows
// introkit yet, said plainly by each, with what to use instead.
//
// PLATFORM: Windows.
// LIMITATIONS: watch, record and studio start other programs (the player,
//   ffmpeg, a browser) and wait for them the POSIX way (fork, waitpid,
//   signals); play-music and watch read the terminal's keys through POSIX
//   terminals. Their Windows side is still to be written. Every other
//   command works.
// DEPENDENCIES: CLI11.
#include <cstdio>
#include <functional>
#include <string>

#include <CLI/CLI.hpp>

#include "introkit/play_music_command.hpp"
#include "introkit/record_command.hpp"
#include "introkit/studio_command.hpp"
#include "introkit/watch_command.hpp"

namespace {

void add_missing(CLI::App& app, std::function<int()>& action, const char* name, const char* what,
                 const char* instead) {
  auto* cmd = app.add_subcommand(name, std::string(what) + " (not in the Windows introkit yet)");
  cmd->allow_extras();
  cmd->callback([&action, name, instead] {
    action = [name, instead] {
      std::fprintf(stderr, "introkit: %s is not in the Windows introkit yet; %s\n", name, instead);
      return 1;
    };
  });
}

}  // namespace

namespace intro::kit {

void add_watch_command(CLI::App& app, std::function<int()>& action) {
  add_missing(app, action, "watch", "play a manifest and play it again at every save",
              "play the manifest with intro.exe FILE.toml after each change, or use the studio page");
}

void add_play_music_command(CLI::App& app, std::function<int()>& action) {
  add_missing(app, action, "play-music", "hear a module or a manifest's [music] alone",
              "play the intro with its music: intro.exe FILE.toml");
}

void add_studio_command(CLI::App& app, std::function<int()>& action) {
  add_missing(app, action, "studio", "open the studio page",
              "open studio.html (beside introkit.exe in the zip) in your browser");
}

}  // namespace intro::kit

namespace intro::record {

void add_record_command(CLI::App& app, std::function<int()>& action) {
  add_missing(app, action, "record", "record the show as a GIF, WebP, video or PNG frames",
              "record with the Linux introkit, or open the studio page, which records a GIF");
}

}  // namespace intro::record
