// intro: plays an intro block in a window, in the terminal or headless.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "audio/music_render.hpp"
#include "audio/wav_writer.hpp"
#include "base/read_file.hpp"
#include "allow_outside.hpp"
#include "cli_docs.hpp"
#include "exit_codes.hpp"
#include "data/builtin_block.hpp"
#include "kit/block_io.hpp"
#include "kit/intro_or_builtin.hpp"
#include "kit/intro_source.hpp"
#include "base/cp437.hpp"
#include "platform/sim/headless.hpp"
#include "platform/sim/music_track.hpp"
#include "platform/sdl/window_player.hpp"
#include "platform/sim/trace.hpp"
#include "platform/terminal/terminal_player.hpp"
#include "version.hpp"
#include "base/output_file.hpp"
#include "base/signals.hpp"

namespace {

// Turns the command line into one Options, refuses options that do not fit the chosen mode, and
// then does one thing: writes the built-in block, or plays an intro in a window, in the terminal
// or on the simulated PC. The order in main matters: parsing fills Options, misplaced_option
// checks the mode, and only then are the block and its music loaded. The players borrow that block
// and music, so both stay in main until the show is over. Whatever the chosen path returns becomes
// the exit code of the program.
constexpr const char* kUsage =
    "usage: intro [FILE] [--scale N] [--fullscreen] ...\n"
    "       intro --terminal [FILE]\n"
    "       intro --headless --key-at N [FILE] [--trace T] [--digest] [--audio OUT.wav]\n"
    "       intro --dump-block FILE\n";
using intro::cli::kExitUsage;

// An option given in a mode it does not apply to, named with the mode; empty if none.
std::string misplaced_option(const CLI::App& app, bool headless, bool terminal, bool dump) {
  // Counts what was typed rather than comparing values, so --scale 3 is noticed although 3 is the
  // default. CLI11 throws for a name it does not know, so each name in the lists below must be an
  // option that main has defined.
  auto given = [&app](const char* name) { return app.count(name) > 0; };
  // --from, --mute and --music are absent because the terminal player takes them too.
  const char* window_only[] = {"--scale", "--no-aspect", "--fullscreen", "--vsync", "--pacing-report", "--present-log",
                               "--sound-log"};
  const char* headless_only[] = {"--key-at", "--trace", "--digest", "--audio"};
  if (headless && given("--from")) {
    return "--from applies to a window or the terminal; --headless always plays from refresh 0 (the trace has them all)";
  }
  // The first match wins, but the order never hides a clash: --dump-block with --headless or
  // --terminal, and --headless with --terminal, are refused before this name is used in a message.
  const char* mode = dump ? "--dump-block" : headless ? "--headless" : terminal ? "--terminal" : "";
  if (dump) {
    // The positional is registered as "file", without dashes, so its message says "a FILE to play"
    // instead. --key-at, --trace, --digest and --audio need no entry here: headless is false once
    // this loop has passed, so the last check catches them.
    for (const char* name : {"--headless", "--terminal", "--block", "file", "--from", "--music", "--mute", "--allow-outside"}) {
      if (given(name)) return std::string(name == std::string("file") ? "a FILE to play" : name) + " does not go with --dump-block, which only writes the built-in block";
    }
  }
  if (headless && terminal) return "--terminal does not go with --headless: choose one way to play";
  if (headless && given("--mute")) return "--mute applies to a window or the terminal; --headless plays no sound (--audio writes it)";
  if (headless || terminal || dump) {
    for (const char* name : window_only) {
      if (given(name)) return std::string(name) + " is a window option; it does not apply with " + mode;
    }
  }
  if (!headless) {
    for (const char* name : headless_only) {
      if (!given(name)) continue;
      // The advice depends on the option: --key-at without --headless probably means the user
      // wants to end a show, which a real key does; the other three only make sense once a
      // headless run is asked for.
      return std::string(name) + " applies to --headless only" +
             (std::string(name) == "--key-at" ? "; in a window or the terminal, press a key to end the show"
                                              : "; add --headless --key-at N");
    }
  }
  return {};
}

// main binds these fields to CLI11 options by reference, so they hold their defaults until
// app.parse has run, and the object must outlive the parse.
struct Options {
  bool headless = false;
  // Written by both --block and the positional FILE; the two exclude each other, so one cannot
  // overwrite the other.
  std::string block_file;
  bool allow_outside = false;
  std::string music_file;
  std::string audio_file;
  bool mute = false;
  // Optional because 0 is a usable refresh: only an empty value means that no key was given, which
  // --headless refuses.
  std::optional<std::uint32_t> key_at;
  std::string trace_file;
  std::string dump_block_file;
  bool digest = false;
  bool terminal = false;
  // Handed to the window player as it is; the terminal player takes just its from field, which is
  // why --from is stored here.
  intro::platform::sdl::WindowOptions window;
};

// The window player's own options.
void add_window_options(CLI::App& app, intro::platform::sdl::WindowOptions& options) {
  // A value outside 1 to 16 fails the parse and ends with exit code 2, so the player never sees
  // it. For example, --scale 2 gives 640x480, or 640x400 with --no-aspect.
  app.add_option("--scale", options.scale, "window size: 320x240 times N (320x200 with --no-aspect); default 3")
      ->check(CLI::Range(1, 16))
      ->type_name("N");
  app.add_flag("--no-aspect", options.no_aspect,
               "square pixels (16:10) instead of the VGA monitor's 4:3, where pixels are 1.2 times as tall as wide");
  app.add_flag("--fullscreen", options.fullscreen, "start in fullscreen (F11 or Alt+Enter toggles it)");
  app.add_flag("--vsync", options.vsync,
               "present in step with the monitor: no tearing, but each refresh waits up to one monitor frame "
               "longer, and a monitor that is not at 70 Hz makes some refreshes show longer than others");
  app.add_flag("--pacing-report", options.pacing_report,
               "window: at the end, print the mean and spread of the intervals between presented refreshes to stderr");
  // An empty group keeps an option out of --help while it still parses; misplaced_option lists
  // both hidden options like the others.
  app.add_option("--present-log", options.present_log, "window: log every presented refresh and key to FILE (tests)")
      ->group("");
  app.add_option("--sound-log", options.sound_log, "window: log the sound's drift from the picture to FILE (benchmarks)")
      ->group("");
}

// --music FILE: a module read with the manifest's bound and checked, or a
// manifest's [music] with its settings.
std::optional<intro::audio::Music> read_music_file(const std::string& path, std::string& why) {
  if (std::filesystem::path(path).extension() == ".toml") {
    intro::kit::LoadedBlock manifest = intro::kit::load_intro_source(path);
    // Only the first error is passed on, as `why` holds one message. A manifest that builds but
    // names no module is refused too, since its music is all that is wanted here; its block is
    // dropped.
    if (!manifest.errors.empty()) {
      why = manifest.errors.front();
    } else if (!manifest.music) {
      why = path + ": has no [music]; expected a manifest that names a module";
    }
    // A member of a local is not moved by a plain return, so without std::move the whole module
    // would be copied. With no [music] this returns an empty optional, and `why` is already set.
    return std::move(manifest.music);
  }
  intro::base::ReadResult read = intro::base::read_file_bounded(path, intro::audio::kMaxModuleBytes, "a tracker module");
  if (!read.ok()) {
    why = path + ": " + read.error;
    return std::nullopt;
  }
  intro::audio::Music music;
  music.name = path;
  music.module = std::move(read.bytes);
  // Called only for the exception it throws: a file that is not a usable module is refused here,
  // before any window opens or any output file is created.
  try {
    intro::audio::describe_module(music.module);
  } catch (const intro::audio::ModuleError& e) {
    why = path + ": " + e.what();
    return std::nullopt;
  }
  return music;
}

// Needs no block or music from the command line, so main calls it before loading either. An empty
// string from write_output_file means success.
int dump_block(const std::string& path) {
  const std::string err = intro::base::write_output_file(path, intro::data::builtin());
  if (!err.empty()) {
    std::fprintf(stderr, "intro: %s\n", err.c_str());
    return 1;
  }
  return 0;
}

// True when `out` goes straight to what standard output is.
bool is_stdout(const intro::base::OutputFile& out) {
  // Two descriptors are the same file when device and inode both agree, whatever path was used to
  // open them. If either fstat fails the answer is false, and the closing message stays on
  // standard output.
  struct stat file{}, std_out{};
  return out.streamed() && ::fstat(out.fd(), &file) == 0 && ::fstat(STDOUT_FILENO, &std_out) == 0 &&
         file.st_dev == std_out.st_dev && file.st_ino == std_out.st_ino;
}

// The run's music as a WAV file (--audio).
struct AudioOut {
  // The order of the members matters: they are destroyed from last to first, so the track goes
  // before the writer its callback uses, and the writer before the file it was made with.
  std::unique_ptr<intro::base::OutputFile> file;
  std::unique_ptr<intro::audio::WavWriter> wav;
  std::unique_ptr<intro::platform::sim::MusicTrack> track;
};

// Attaches the wanted sinks to the simulated PC, runs the show once, then completes each output
// and prints the text the intro left on its console. Sinks are passed as plain pointers, so they
// have to live until the run is over.
int play_headless(std::span<const std::uint8_t, intro::kBlockBytes> block, const std::optional<intro::audio::Music>& music,
                  const Options& o) {
  namespace sim = intro::platform::sim;
  sim::SimPc pc;
  // Dereferenced without a test: main has already refused a headless run without --key-at.
  pc.press_key_at(*o.key_at);
  // With the trace or the music on standard output, the closing message goes beside it, not into it.
  bool stream_on_stdout = false;
  AudioOut audio;
  if (!o.audio_file.empty()) {
    if (!music) {
      std::fprintf(stderr, "intro: --audio: this intro has no music (a block file has none; add --music FILE)\n");
      return kExitUsage;
    }
    // The run lasts at least to the key and the exit after it: a WAV that cannot hold that is refused first.
    const std::uint64_t last_refresh = std::uint64_t{*o.key_at} + intro::exit_refreshes(intro::ConstIntroData(block));
    // Asked before the output file is opened. The sum is made in 64 bits because --key-at may be
    // as high as 4,294,967,295, where adding even one refresh in 32 bits would wrap to 0 and let
    // an impossible length through.
    if (const std::string why = intro::audio::WavWriter::refusal(o.audio_file, last_refresh); !why.empty()) {
      std::fprintf(stderr, "intro: %s\n", why.c_str());
      return 1;
    }
    audio.file = std::make_unique<intro::base::OutputFile>(o.audio_file);
    if (audio.file->file() == nullptr) {
      std::fprintf(stderr, "intro: %s\n", audio.file->error().c_str());
      return 1;
    }
    stream_on_stdout = is_stdout(*audio.file);
    audio.wav = std::make_unique<intro::audio::WavWriter>(*audio.file);
    // The capture binds to the writer itself, not to the pointer that owns it, so it stays valid
    // for as long as `audio` holds the writer.
    audio.track = std::make_unique<sim::MusicTrack>(
        pc, *music, intro::ConstIntroData(block),
        [&wav = *audio.wav](std::span<const std::int16_t> frames) { wav.add(frames); });
    pc.add_sink(audio.track.get());
  }
  std::unique_ptr<intro::base::OutputFile> trace_out;
  std::unique_ptr<sim::TraceWriter> trace;
  sim::TraceDigest digest;
  if (!o.trace_file.empty()) {
    trace_out = std::make_unique<intro::base::OutputFile>(o.trace_file);
    if (trace_out->file() == nullptr) {
      std::fprintf(stderr, "intro: %s\n", trace_out->error().c_str());
      return 1;
    }
    trace = std::make_unique<sim::TraceWriter>(trace_out->file());
    pc.add_sink(trace.get());
    // Keeps the answer from --audio: one stream on standard output is enough to send the closing
    // message to stderr.
    stream_on_stdout = stream_on_stdout || is_stdout(*trace_out);
  }
  if (o.digest) pc.add_sink(&digest);
  const sim::HeadlessResult result = sim::run_headless(block, pc);
  // A trace that cannot be committed ends the program here with 1, before the WAV is finished and
  // before the digest or the closing message is printed.
  if (trace) {
    if (!trace_out->commit()) {
      std::fprintf(stderr, "intro: %s\n", trace_out->error().c_str());
      return 1;
    }
  }
  if (audio.wav && !audio.wav->finish()) {
    std::fprintf(stderr, "intro: %s\n", audio.wav->error().c_str());
    return 1;
  }
  // Goes to stderr so that it cannot mix with a trace or WAV on standard output. The digest is
  // padded to 16 digits: 0x2a prints as 000000000000002a, so two runs compare as text.
  if (o.digest) {
    std::fprintf(stderr, "trace digest %016llx, %llu refreshes\n", static_cast<unsigned long long>(digest.value()),
                 static_cast<unsigned long long>(digest.records()));
  }
  const std::string text = intro::base::console_text_to_utf8(result.console);
  std::fwrite(text.data(), 1, text.size(), stream_on_stdout ? stderr : stdout);
  return result.exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  // Ctrl+C, SIGTERM, a hang-up or SIGQUIT leaves no half-written file and no terminal in raw mode behind.
  intro::base::install_signal_handlers();
  CLI::App app{"Plays a 320x200 VGA intro: the one built into this program, a block file or a manifest (.toml)."};
  app.set_version_flag("--version", std::string("intro ") + intro::kVersion, "print the version and exit");
  Options o;
  app.add_flag("--headless", o.headless, "play on the simulated PC without a screen (needs --key-at)");
  auto* block_opt = app.add_option("--block", o.block_file, "play this block file, or the manifest FILE.toml built in memory, instead of the built-in intro")
                        ->type_name("FILE");
  auto* file_opt =
      app.add_option("file", o.block_file, "the same as --block FILE")->excludes(block_opt)->type_name("FILE");
  intro::cli::add_allow_outside(app, o.allow_outside);
  app.add_option("--key-at", o.key_at, "refresh from which a keystroke is waiting (70.086 refreshes a second)")
      ->type_name("N");
  app.add_option("--trace", o.trace_file, "headless: write every refresh the display shows to FILE, or - for standard output (see README)")
      ->type_name("FILE");
  app.add_flag("--digest", o.digest, "headless: print a digest of the trace to stderr");
  app.add_option("--audio", o.audio_file,
                 "headless: write the music as the window plays it, 48 kHz stereo 16-bit WAV, to FILE (- for standard "
                 "output)")
      ->type_name("OUT.wav");
  app.add_option("--music", o.music_file,
                 "play this tracker module (MOD, S3M, XM, IT, ...) with the intro, in place of its own music; or "
                 "the [music] of a manifest (.toml), with its volume, loop and start_order")
      ->type_name("FILE");
  app.add_flag("--mute", o.mute, "window or terminal: play without sound");
  app.add_option("--dump-block", o.dump_block_file, "write the built-in block (105,885 bytes) to FILE (- for standard output) and exit")
      ->type_name("FILE");
  app.add_flag("--terminal", o.terminal, "play in this terminal with coloured half-block characters");
  app.add_option("--from", o.window.from,
                 "window or terminal: show the intro from refresh N on; the refreshes before it run unseen at full "
                 "speed (70.086 refreshes a second)")
      ->type_name("N");
  add_window_options(app, o.window);
  app.footer(intro::cli::exit_codes_help(intro::cli::kIntroExitCodes));
  // Must come after every option and the footer are defined, because the documents are made from
  // them, and before the parse, which would reject the options that ask for them as unknown.
  if (intro::cli::print_generated_docs(app, "intro", intro::cli::kIntroExitCodes, argc, argv)) return 0;
  try {
    // CLI11 reports --help and --version by throwing types derived from ParseError. They are
    // caught first, or asking for help would print an error and exit with 2.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "intro: %s\n%s", e.what(), kUsage);
    return kExitUsage;
  }
  if (const std::string why = misplaced_option(app, o.headless, o.terminal, !o.dump_block_file.empty()); !why.empty()) {
    std::fprintf(stderr, "intro: %s\n%s", why.c_str(), kUsage);
    return kExitUsage;
  }
  if (!o.dump_block_file.empty()) return dump_block(o.dump_block_file);

  // Given, even as "", a block file (or a manifest) is what plays.
  std::optional<std::filesystem::path> source;
  if (block_opt->count() > 0 || file_opt->count() > 0) source = o.block_file;
  intro::kit::LoadedBlock chosen = intro::kit::load_intro_or_builtin(source, {o.allow_outside});
  // Warnings are printed whether or not the block loaded, and do not stop the show.
  for (const std::string& w : chosen.warnings) std::fprintf(stderr, "intro: %s\n", w.c_str());
  if (!chosen.block) {
    for (const std::string& e : chosen.errors) std::fprintf(stderr, "intro: %s\n", e.c_str());
    // A file that is no block at all counts as a wrong command line, 2; a block or manifest that
    // was understood but refused gives 1.
    return chosen.not_a_block ? kExitUsage : intro::cli::kExitRefused;
  }
  std::optional<intro::audio::Music> music = std::move(chosen.music);
  // Replaces the intro's own music in every playing mode. Testing the count makes --music "" an
  // error instead of quietly keeping the old music.
  if (app.count("--music") > 0) {
    std::string why;
    music = read_music_file(o.music_file, why);
    if (!music) {
      std::fprintf(stderr, "intro: %s\n", why.c_str());
      return kExitUsage;
    }
  }
  // A view, not a copy: `chosen` owns the bytes and must stay alive until the player returns.
  const std::span<const std::uint8_t, intro::kBlockBytes> block = *chosen.block;
  if (!o.headless) {
    namespace term = intro::platform::terminal;
    // Null means silence, either because there is no music or because of --mute. Otherwise it
    // points into `music`, which outlives both players.
    const intro::audio::Music* sound = music && !o.mute ? &*music : nullptr;
    o.window.music = sound;
    if (o.terminal) return term::play_in_terminal(block, o.window.from, sound);
    std::string why;
    // A value is the exit code of a show that ran; an empty result means no window could be
    // opened. In that case the terminal is tried with the same start and sound, provided standard
    // output is a terminal that can show it.
    if (const std::optional<int> code = intro::platform::sdl::play_in_window(block, o.window, why)) return *code;
    if (::isatty(STDOUT_FILENO) && term::terminal_available()) return term::play_in_terminal(block, o.window.from, sound);
    std::fprintf(stderr, "intro: cannot open a window (%s) and %s; use --headless --key-at N\n", why.c_str(),
                 ::isatty(STDOUT_FILENO) ? "this terminal (TERM=dumb) cannot show colours" : "stdout is not a terminal");
    return 1;
  }
  // Tested after the block is loaded, so a bad file is reported before a missing key.
  if (!o.key_at) {
    std::fprintf(stderr, "intro: --headless needs --key-at N, or the intro would never end\n%s", kUsage);
    return kExitUsage;
  }
  return play_headless(block, music, o);
}
