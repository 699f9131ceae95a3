// introkit watch: builds the manifest, plays it with the player (`intro`, as
// a child process), and on every save of a file the build read builds again
// and restarts the show. A build error is printed and the show that is
// playing goes on.
#include "introkit/watch_command.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "allow_outside.hpp"
#include "base/output_file.hpp"
#include "base/signals.hpp"
#include "kit/manifest.hpp"
#include "kit/picture_memo.hpp"
#include "kit/source_error.hpp"

namespace intro::kit {
namespace {

struct WatchOptions {
  std::string manifest;
  std::string player;
  std::vector<std::string> player_args;
  std::optional<std::uint32_t> from;
  int poll_ms = 250;
  bool allow_outside = false;
};

WatchOptions& options() {
  static WatchOptions o;
  return o;
}

// What tells a saved file from the one before: modification time, size, inode.
using Stamp = std::tuple<std::int64_t, std::int64_t, std::int64_t, std::uint64_t>;

std::map<std::string, Stamp> stamps(const std::vector<std::filesystem::path>& files) {
  std::map<std::string, Stamp> out;
  for (const auto& f : files) {
    struct stat st {};
    if (::stat(f.c_str(), &st) != 0) {
      out[f.string()] = {-1, -1, -1, 0};
      continue;
    }
    out[f.string()] = {st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_size, st.st_ino};
  }
  return out;
}

// The player: `intro` beside this program, or else on PATH.
std::string find_player() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const std::filesystem::path sibling = self.parent_path() / "intro";
    if (::access(sibling.c_str(), X_OK) == 0) return sibling.string();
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
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return -1;
    ended();
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  }

  // Ends the show: SIGTERM (the player closes its window), SIGKILL after 2 s.
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 200; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        ended();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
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

int run_watch() {
  const WatchOptions& o = options();
  const std::string player = o.player.empty() ? find_player() : o.player;
  std::string tmpl = (std::filesystem::temp_directory_path() / "introkit-watch-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) {
    std::fprintf(stderr, "introkit: cannot make a temporary folder for the blocks\n");
    return 1;
  }
  const std::filesystem::path dir = tmpl;
  // A signal ends the loop below, which stops the show and removes the
  // folder; one that comes a second or more later does both from the handler.
  const base::StopBySignal stop_by_signal;
  const base::SignalCleanup folder_on_signal = base::SignalCleanup::remove_folder(dir.string());

  Show show;
  std::filesystem::path playing;  // the block the show plays; the only one kept
  int builds = 0;
  int result = 0;
  std::map<std::string, Stamp> seen;
  std::vector<std::filesystem::path> inputs{o.manifest};
  bool dirty = true;
  PictureMemo picture;  // an edit of a text or a setting reuses the last picture placed
  while (true) {
    if (dirty) {
      dirty = false;
      // The files as the build is about to read them: a save while it runs,
      // or before the stamps after it are taken, is a change still to build.
      const std::map<std::string, Stamp> read = stamps(inputs);
      BuildNotes notes;
      try {
        const std::unique_ptr<Block> block = build_block(o.manifest, BuildOptions{o.allow_outside, &picture}, &notes);
        for (const std::string& w : notes.warnings) std::fprintf(stderr, "introkit: %s\n", w.c_str());
        const std::filesystem::path file = dir / ("show" + std::to_string(++builds) + ".block");
        if (const std::string err = base::write_output_file(file.string(), *block); !err.empty()) {
          std::fprintf(stderr, "introkit: %s\n", err.c_str());
        } else {
          show.stop();
          std::error_code ignored;
          if (!playing.empty()) {
            for (const char* extension : {".block", ".module", ".music.toml"}) {
              std::filesystem::remove(std::filesystem::path(playing).replace_extension(extension), ignored);
            }
          }
          playing = file;
          std::vector<std::string> args = o.player_args;
          if (o.from) args.insert(args.begin(), {"--from", std::to_string(*o.from)});
          if (notes.music) {
            // The block file holds no music: its [music] goes beside it.
            const std::filesystem::path tune = dir / ("show" + std::to_string(builds) + ".module");
            const std::filesystem::path music = dir / ("show" + std::to_string(builds) + ".music.toml");
            std::string text = "[music]\nfile = \"" + tune.filename().string() + "\"\nvolume = " +
                               std::to_string(notes.music->volume) + "\nloop = " + (notes.music->loop ? "true" : "false") + "\n";
            if (notes.music->start_order) text += "start_order = " + std::to_string(*notes.music->start_order) + "\n";
            std::string music_err = base::write_output_file(tune.string(), notes.music->module);
            if (music_err.empty()) {
              music_err = base::write_output_file(music.string(), std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                                            base::OutputRules{.binary = false});
            }
            if (music_err.empty()) {
              args.insert(args.begin(), {"--music", music.string()});
            } else {
              std::fprintf(stderr, "introkit: %s; the show plays without music\n", music_err.c_str());
            }
          }
          if (std::string error; !show.start(player, file.string(), args, error)) {
            std::fprintf(stderr, "introkit: cannot start the player: %s\n", error.c_str());
            result = 1;
            break;
          }
          std::fprintf(stderr, "introkit: %s: built, playing (build %d)\n", o.manifest.c_str(), builds);
        }
      } catch (const SourceError& e) {
        std::fprintf(stderr, "introkit: %s\n%s", e.what(),
                     show.running() ? "introkit: the last good build goes on playing\n" : "");
      }
      inputs = notes.inputs;
      seen = stamps(inputs);
      for (auto& [file, stamp] : seen) {
        if (const auto it = read.find(file); it != read.end()) stamp = it->second;
      }
    }
    if (base::stop_requested() != 0) {
      result = 128 + base::stop_requested();
      break;
    }
    if (const int code = show.poll(); code >= 0) {
      result = code;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(o.poll_ms));
    if (stamps(inputs) != seen) {
      // An editor may write a file in more than one step; let it finish.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      dirty = true;
    }
  }
  show.stop();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return result;
}

}  // namespace

void add_watch_command(CLI::App& app, std::function<int()>& action) {
  WatchOptions& o = options();
  auto* watch = app.add_subcommand(
      "watch", "play a manifest in the window player and, each time a file it uses is saved, build it again and "
               "restart the show; a build error is printed and the show that plays goes on; ends when the show "
               "ends (its exit code) or on Ctrl+C (130)");
  watch->add_option("MANIFEST", o.manifest, "the manifest (.toml)")->required()->check(CLI::ExistingFile);
  watch->add_option("PLAYER_OPTIONS", o.player_args, "after --: options for the player, e.g. -- --scale 2");
  watch->add_option("--from", o.from,
                    "restart every show at refresh N (run unseen up to it, then shown), to look at one moment again "
                    "after each save")
      ->type_name("N");
  cli::add_allow_outside(*watch, o.allow_outside);
  watch->add_option("--player", o.player, "the player to run (default: intro beside introkit, else on PATH)")
      ->group("");
  watch->add_option("--poll-ms", o.poll_ms, "how often the files are looked at, in ms")->check(CLI::Range(20, 5000))->group("");
  watch->callback([&action] { action = run_watch; });
}

}  // namespace intro::kit
