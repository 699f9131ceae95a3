// introkit watch: builds the manifest, plays it with the player (`intro`, as
// a child process), and on every save of a file the build read builds again
// and restarts the show. A build error is printed and the show that is
// playing goes on. When a show ends, watch stays: the next save, or a key in
// its terminal, plays it again (--once: watch ends with the show).
#include "introkit/watch_command.hpp"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "allow_outside.hpp"
#include "base/child_process.hpp"
#include "base/console_keys.hpp"
#include "base/files.hpp"
#include "base/output_file.hpp"
#include "base/signals.hpp"
#include "kit/manifest.hpp"
#include "kit/picture_memo.hpp"
#include "kit/source_error.hpp"
#include "kit/terminal_text.hpp"

namespace intro::kit {
namespace {

struct WatchOptions {
  std::string manifest;
  std::string player;
  std::vector<std::string> player_args;
  std::optional<std::uint32_t> from;
  int poll_ms = 250;
  bool allow_outside = false;
  bool once = false;
};

WatchOptions& options() {
  static WatchOptions o;
  return o;
}

void say(const std::string& text) { std::fprintf(stderr, "introkit: %s\n", terminal_text(text).c_str()); }

// What tells a saved file from the one before (base::FileStamp), by file.
using Stamps = std::map<std::string, base::FileStamp>;

Stamps stamps(const std::vector<std::filesystem::path>& files) {
  Stamps out;
  for (const auto& f : files) out[f.string()] = base::file_stamp(f);
  return out;
}

// The player: `intro` beside this program, or else on PATH.
std::string find_player() {
  const std::optional<std::filesystem::path> self = base::this_program();
  if (self) {
    const std::optional<std::filesystem::path> sibling = base::find_program((self->parent_path() / "intro").string());
    if (sibling) return sibling->string();
  }
  return "intro";
}

class Show {
 public:
  ~Show() { stop(); }

  // The player ends with this program, however it ends (SIGKILL too).
  bool start(const std::string& player, const std::string& block, const std::vector<std::string>& extra,
             std::string& error) {
    std::vector<std::string> args{player, "--block", block};
    args.insert(args.end(), extra.begin(), extra.end());
    pid_ = base::spawn_child(args, -1, -1, error);
    if (pid_ > 0) on_signal_ = base::SignalCleanup::stop_child(pid_);
    return pid_ > 0;
  }

  // The player's exit code once it has ended by itself, or -1 while it runs.
  int poll() {
    if (pid_ <= 0) return -1;
    const std::optional<base::ChildEnd> end = base::wait_child(pid_, std::chrono::milliseconds(0));
    if (!end) return -1;
    ended();
    return end->shell_code();
  }

  // Ends the show: the player is asked to close its window (SIGTERM;
  // WM_CLOSE on Windows), and ended at once after 2 s.
  void stop() {
    if (pid_ <= 0) return;
    base::stop_child(pid_, std::chrono::seconds(5));
    ended();
  }

  bool running() const { return pid_ > 0; }

 private:
  void ended() {
    pid_ = -1;
    on_signal_.release();
  }

  pid_t pid_ = -1;
  base::SignalCleanup on_signal_;
};

// One watch: the folder of blocks, the show that plays, the files to look at.
class Watch {
 public:
  explicit Watch(const WatchOptions& o) : o_(o), player_(o.player.empty() ? find_player() : o.player) {}

  // The exit code watch ends with.
  int run() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "introkit-watch-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) {
      say("cannot make a temporary folder for the blocks");
      return 1;
    }
    dir_ = tmpl;
    // A signal ends the loop below, which stops the show and removes the
    // folder; one that comes a second or more later does both from the handler.
    const base::StopBySignal stop_by_signal;
    const base::SignalCleanup folder_on_signal = base::SignalCleanup::remove_folder(dir_.string());
    const int code = watch();
    show_.stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    return code;
  }

 private:
  // Plays, and builds again on every save, until a signal, the player
  // failing, or (with --once) the show's end.
  int watch() {
    if (build() && !play()) return 1;
    std::optional<base::ConsoleKeys> keys;  // after a show ended by itself, until the next plays
    while (true) {
      if (const int signal = base::stop_requested(); signal != 0) return 128 + signal;
      if (const int code = show_.poll(); code >= 0) {
        // A player that failed would fail again: watch ends with its code.
        if (o_.once || code != 0) return code;
        say(o_.manifest + ": the show ended; save a file or press a key to play it again (Ctrl+C ends watch)");
        keys.emplace();
      }
      bool key = false;
      if (keys) {
        key = keys->wait(o_.poll_ms);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(o_.poll_ms));
      }
      // A good build plays at once; a key plays the last good build again.
      const bool built = changed() && build();
      if (!built && !(key && !show_.running())) continue;
      keys.reset();
      if (!play(!built)) return 1;
    }
  }

  // True once a file the build read differs from when it was read; an
  // editor may write a file in more than one step, so it is given a moment.
  bool changed() {
    if (stamps(inputs_) == seen_) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return true;
  }

  // Starts the newest good build (`again`: the one that played before);
  // false when the player cannot be started.
  bool play(bool again = false) {
    if (playing_.empty()) return true;
    show_.stop();
    std::string error;
    if (!show_.start(player_, playing_.string(), player_args_, error)) {
      say("cannot start the player: " + error);
      return false;
    }
    say(o_.manifest + (again ? ": playing build " + std::to_string(builds_) + " again"
                             : ": built, playing (build " + std::to_string(builds_) + ")"));
    return true;
  }

  // Builds the manifest into a block file of the folder (its music beside
  // it) for the next show, and stops the show that played the one before.
  // False on an error: it is printed, and the last good build stays.
  bool build() {
    // The files as the build is about to read them: a save while it runs,
    // or before the stamps after it are taken, is a change still to build.
    const Stamps read = stamps(inputs_);
    BuildNotes notes;
    bool built = false;
    try {
      const std::unique_ptr<Block> block = build_block(o_.manifest, BuildOptions{o_.allow_outside, &picture_}, &notes);
      for (const std::string& w : notes.warnings) say(w);
      const std::filesystem::path file = dir_ / ("show" + std::to_string(builds_ + 1) + ".block");
      if (const std::string err = base::write_output_file(file.string(), *block); !err.empty()) {
        say(err);
      } else {
        ++builds_;
        show_.stop();  // the block it plays goes now
        forget(playing_);
        playing_ = file;
        player_args_ = player_args(notes);
        built = true;
      }
    } catch (const SourceError& e) {
      say(e.what());
      if (show_.running()) say("the last good build goes on playing");
    }
    inputs_ = notes.inputs;
    seen_ = stamps(inputs_);
    for (auto& [name, stamp] : seen_) {
      if (const auto it = read.find(name); it != read.end()) stamp = it->second;
    }
    return built;
  }

  // The player's options: --from, the music beside the block, what was given after --.
  std::vector<std::string> player_args(const BuildNotes& notes) {
    std::vector<std::string> args = o_.player_args;
    if (o_.from) args.insert(args.begin(), {"--from", std::to_string(*o_.from)});
    if (!notes.music) return args;
    // The block file holds no music: its [music] goes beside it.
    const std::filesystem::path tune = std::filesystem::path(playing_).replace_extension(".module");
    const std::filesystem::path music = std::filesystem::path(playing_).replace_extension(".music.toml");
    std::string text = "[music]\nfile = \"" + tune.filename().string() + "\"\nvolume = " +
                       std::to_string(notes.music->volume) + "\nloop = " + (notes.music->loop ? "true" : "false") + "\n";
    if (notes.music->start_order) text += "start_order = " + std::to_string(*notes.music->start_order) + "\n";
    std::string err = base::write_output_file(tune.string(), notes.music->module);
    if (err.empty()) {
      err = base::write_output_file(music.string(), std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                                    base::OutputRules{.binary = false});
    }
    if (!err.empty()) {
      say(err + "; the show plays without music");
      return args;
    }
    args.insert(args.begin(), {"--music", music.string()});
    return args;
  }

  static void forget(const std::filesystem::path& block) {
    if (block.empty()) return;
    std::error_code ignored;
    for (const char* extension : {".block", ".module", ".music.toml"}) {
      std::filesystem::remove(std::filesystem::path(block).replace_extension(extension), ignored);
    }
  }

  const WatchOptions& o_;
  const std::string player_;
  std::filesystem::path dir_;
  Show show_;
  std::filesystem::path playing_;  // the newest good block; the only one kept
  std::vector<std::string> player_args_;
  int builds_ = 0;
  Stamps seen_;
  std::vector<std::filesystem::path> inputs_{std::filesystem::path(o_.manifest)};
  PictureMemo picture_;  // an edit of a text or a setting reuses the last picture placed
};

}  // namespace

void add_watch_command(CLI::App& app, std::function<int()>& action) {
  WatchOptions& o = options();
  auto* watch = app.add_subcommand(
      "watch", "play a manifest in the window player and, each time a file it uses is saved, build it again and "
               "restart the show; a build error is printed and the show that plays goes on; when a show ends, the "
               "next save or a key in this terminal plays it again; ends on Ctrl+C (130), or with --once when the "
               "show ends (its exit code)");
  watch->add_option("MANIFEST", o.manifest, "the manifest (.toml)")->required()->check(CLI::ExistingFile);
  watch->add_option("PLAYER_OPTIONS", o.player_args, "after --: options for the player, e.g. -- --scale 2");
  watch->add_option("--from", o.from,
                    "restart every show at refresh N (run unseen up to it, then shown), to look at one moment again "
                    "after each save")
      ->type_name("N");
  watch->add_flag("--once", o.once, "end when the show ends, with its exit code, instead of waiting to play it again");
  cli::add_allow_outside(*watch, o.allow_outside);
  watch->add_option("--player", o.player, "the player to run (default: intro beside introkit, else on PATH)")
      ->group("");
  watch->add_option("--poll-ms", o.poll_ms, "how often the files are looked at, in ms")->check(CLI::Range(20, 5000))->group("");
  watch->callback([&action] { action = [] { return Watch(options()).run(); }; });
}

}  // namespace intro::kit
