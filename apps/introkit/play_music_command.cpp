// introkit play-music: a module, or a manifest's [music] with its volume,
// loop and start order, played through the sound device on the display's
// timeline exactly as a show plays it (the window's and the terminal's
// sound natively, the Windows player's on Windows: sound::open_music_out,
// told of each refresh and of the exit as the paced sink tells it), with no
// picture. A key fades it out over the exit
// transition's refreshes, as the key that ends a show does; Ctrl+C stops it
// at once.
#include "introkit/play_music_command.hpp"

#include <cstdio>
#include <optional>
#include <string>

#include <unistd.h>

#include "audio/music_render.hpp"
#include "base/console_keys.hpp"
#include "base/read_file.hpp"
#include "base/signals.hpp"
#include "allow_outside.hpp"
#include "data/builtin_block.hpp"
#include "exit_codes.hpp"
#include "kit/intro_source.hpp"
#include "kit/music_description.hpp"
#include "kit/terminal_text.hpp"
#include "platform/realtime/pacer.hpp"
#include "platform/realtime/steady_clock_sink.hpp"
#include "platform/sim/exit_watch.hpp"
#include "platform/sound/music_out.hpp"
#include "transitions/exit_length.hpp"

namespace intro::kit {
namespace {

struct PlayOptions {
  std::string source;
  bool allow_outside = false;
};

void say(const std::string& text) { std::fprintf(stderr, "introkit play-music: %s\n", terminal_text(text).c_str()); }

// The tune and the block whose exit fades it: a manifest's [music] and
// block, or a module file beside the built-in intro's block. nullopt after
// saying why, with the exit code in `code`.
struct Tune {
  audio::Music music;
  Block block{};
};

std::optional<Tune> load_tune(const PlayOptions& o, int& code) {
  Tune tune;
  if (is_manifest(o.source)) {
    LoadedBlock built = load_intro_source(o.source, {o.allow_outside});
    for (const std::string& w : built.warnings) say(w);
    for (const std::string& e : built.errors) say(e);
    code = built.not_a_block ? cli::kExitUsage : cli::kExitRefused;
    if (!built.block) return std::nullopt;
    if (!built.music) {
      say(o.source + " has no [music]; name a module there (file = \"tune.mod\"), or give the module itself");
      return std::nullopt;
    }
    tune.music = std::move(*built.music);
    tune.block = *built.block;
    return tune;
  }
  code = cli::kExitUsage;
  base::ReadResult read = base::read_file_bounded(o.source, audio::kMaxModuleBytes, "a tracker module");
  if (!read.ok()) {
    say(o.source + ": " + read.error);
    return std::nullopt;
  }
  tune.music.name = o.source;
  tune.music.module = std::move(read.bytes);
  try {
    audio::describe_module(tune.music.module);
  } catch (const audio::ModuleError& e) {
    say(o.source + ": " + e.what());
    return std::nullopt;
  }
  const auto builtin = data::builtin();
  std::copy(builtin.begin(), builtin.end(), tune.block.begin());
  return tune;
}

std::string clock_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%d:%04.1f", static_cast<int>(seconds / 60), seconds - 60 * static_cast<int>(seconds / 60));
  return text;
}

int run_play_music(const PlayOptions& o) {
  int code = 0;
  const std::optional<Tune> tune = load_tune(o, code);
  if (!tune) return code;
  std::fputs(music_text(tune->music).c_str(), stdout);
  std::fflush(stdout);
  const double song_seconds = audio::describe_module(tune->music.module).seconds;
  const std::uint32_t exit = exit_refreshes(ConstIntroData(tune->block));
  const base::StopBySignal stop_by_signal;
  const std::unique_ptr<platform::sound::MusicOut> out = platform::sound::open_music_out(tune->music, 1, exit);
  platform::sound::MusicOut& sound = *out;
  if (!sound.playing()) {
    say("there is no sound device to play it on (the line above says why)");
    return cli::kExitRefused;
  }
  std::fprintf(stderr, "introkit play-music: playing; any key fades it out (over the exit's %u refreshes), Ctrl+C "
               "stops it\n", exit);
  const bool progress = ::isatty(STDERR_FILENO) == 1;
  base::ConsoleKeys keys;
  platform::realtime::Pacer pacer(platform::realtime::steady_now());
  pacer.rebase(1, platform::realtime::steady_now());
  std::optional<std::uint64_t> exit_from;  // the first refresh of the fade, once a key came
  for (std::uint64_t n = 1;; ++n) {
    const base::Nanos due = pacer.due(n);
    if (exit_from && n == *exit_from) {
      sound.exit_starts({static_cast<std::uint32_t>(n - 1), static_cast<std::uint32_t>(n), exit});
    }
    sound.due(n, due);
    if (exit_from && n + 1 >= *exit_from + exit) break;  // the fade's last refresh
    const double heard = static_cast<double>(n - 1) / vga::kRefreshHz;
    if (!tune->music.loop && !exit_from && heard >= song_seconds) break;  // a song that does not loop has ended
    if (progress && n % 7 == 1) {
      std::fprintf(stderr, "\r  %s of %s\x1b[K", clock_text(heard).c_str(), clock_text(song_seconds).c_str());
    }
    while (true) {
      if (base::stop_requested() != 0) {
        sound.stop();
        if (progress) std::fputc('\n', stderr);
        return 128 + base::stop_requested();
      }
      const base::Nanos left = due - platform::realtime::steady_now();
      if (left <= 0) break;
      if (keys.wait(static_cast<int>((left + 999'999) / 1'000'000)) && !exit_from) exit_from = n + 1;
    }
  }
  sound.play_out();
  if (progress) std::fputc('\n', stderr);
  return cli::kExitDone;
}

}  // namespace

void add_play_music_command(CLI::App& app, std::function<int()>& action) {
  static PlayOptions o;
  auto* cmd = app.add_subcommand(
      "play-music", "hear a tune alone, as the show plays it: a tracker module (MOD, S3M, XM, IT, ...), or a "
                    "manifest's [music] with its volume, loop and start order, through the sound device on the "
                    "display's timeline; any key fades it out over the exit transition, as in a show; a song that "
                    "does not loop ends at its end");
  cmd->add_option("SOURCE", o.source, "the module, or a manifest (.toml) whose [music] to play")
      ->required()
      ->type_name("MODULE|MANIFEST");
  cli::add_allow_outside(*cmd, o.allow_outside);
  cmd->callback([&action] { action = [] { return run_play_music(o); }; });
}

}  // namespace intro::kit
