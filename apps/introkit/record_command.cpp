// introkit record: plays a block on the headless timeline and writes what the
// display shows, refresh for refresh, as a GIF, WebP, video or PNG frames.
//
// The run is made twice: first with nobody watching, which costs only the
// engine's own work, to learn how many refreshes there will be (the progress
// bar and the GIF's timing need it); then with the writer watching. The
// timeline is deterministic, so both runs are the same run.
#include "introkit/record_command.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include <unistd.h>

#include "audio/wav_writer.hpp"
#include "base/child_process.hpp"
#include "base/files.hpp"
#include "base/output_file.hpp"
#include "base/signals.hpp"
#include "allow_outside.hpp"
#include "exit_codes.hpp"
#include "kit/block_io.hpp"
#include "kit/intro_or_builtin.hpp"
#include "kit/terminal_text.hpp"
#include "platform/sim/headless.hpp"
#include "platform/sim/music_track.hpp"
#include "record/timing.hpp"
#include "record/writers.hpp"
#include "transitions/exit_length.hpp"

namespace intro::record {
namespace {

namespace sim = platform::sim;

using cli::kExitRefused;
using cli::kExitUsage;
// The upper end of --scale: 16 times 320 x 240 is 5120 x 3840, exactly kLargest. With --aspect the
// size limit bites sooner, since 4 times 1600 is already 6400.
constexpr int kMaxScale = 16;
// Frame sizes: from the 4:3 picture of 320 x 240 to 16 times it.
constexpr FrameSize kSmallest{320, 240};
constexpr FrameSize kLargest{5120, 3840};
constexpr FrameSize kVideoSize{960, 720};

// Optional fields tell "not given" from a real value: --key-at 0 is a valid request, while a
// missing --key-at and --seconds is refused. For the strings, empty means not given.
struct Options {
  std::string block_file;
  std::string output;
  std::string frames_dir;
  std::optional<std::uint32_t> key_at;
  std::optional<double> seconds;
  std::optional<int> scale;
  std::optional<int> height;
  std::string size;
  bool square_pixels = false;
  bool aspect = false;
  bool lossless = false;
  bool no_audio = false;
  std::optional<std::uint32_t> gif_rate;
  std::string format;
  bool force = false;
  bool allow_outside = false;
};

enum class Kind { png_frames, webp, gif, video };

// Ctrl-C (or SIGTERM, a hang-up, SIGQUIT) stops the run: the sinks below
// press a key, the engine runs its exit at full speed with nobody watching,
// and the writer's destructor drops the temporary files, so an interrupted
// recording leaves nothing behind and the previous output stays.
void stop_on_signal(sim::SimPc& pc) {
  // Called at each snapshot of either run. The key_waiting test keeps it from pressing again while
  // a key is still pending, including the one planned with press_key_at.
  if (base::stop_requested() != 0 && !pc.key_waiting()) pc.press_key_now();
}

// `container` has a meaning for video alone, and `names` is set for PNG frames alone; record
// dereferences `names` after testing for that kind.
struct Target {
  Kind kind = Kind::gif;
  VideoContainer container = VideoContainer::mp4;
  std::optional<FrameNames> names;
};

void say(const std::string& message) {
  std::fprintf(stderr, "introkit record: %s\n", kit::terminal_text(message).c_str());
}

int refuse(const std::string& message) {
  say(message);
  return kExitUsage;
}

int failed(const std::string& message) {
  say(message);
  return kExitRefused;
}

std::string lower(std::string s) {
  // The parameter is unsigned char because std::tolower is undefined for negative values, which a
  // plain char above 127 can be.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::optional<Target> choose_target(const Options& o, std::string& why) {
  Target t;
  if (!o.frames_dir.empty()) {
    t.kind = Kind::png_frames;
    // Five digits with leading zeros keep the names in order when sorted as text: 00002.png comes
    // before 00010.png.
    t.names = FrameNames::parse((std::filesystem::path(o.frames_dir) / "%05d.png").string(), why);
    return t.names ? std::optional<Target>(std::move(t)) : std::nullopt;
  }
  // --format wins over the name's extension, and both are lowered, so OUT.GIF and --format GIF
  // each give ".gif". An output of "-" has no extension and therefore needs --format.
  const std::string ext = o.format.empty() ? lower(std::filesystem::path(o.output).extension().string())
                                           : "." + lower(o.format);
  // PNG is chosen by name alone, since the name must carry the %d pattern; --format png falls
  // through to the error below.
  if (ext == ".png" && o.format.empty()) {
    t.kind = Kind::png_frames;
    t.names = FrameNames::parse(o.output, why);
    return t.names ? std::optional<Target>(std::move(t)) : std::nullopt;
  }
  if (ext == ".gif") t.kind = Kind::gif;
  else if (ext == ".webp") t.kind = Kind::webp;
  else if (ext == ".mp4") t.container = VideoContainer::mp4, t.kind = Kind::video;
  else if (ext == ".webm") t.container = VideoContainer::webm, t.kind = Kind::video;
  else if (ext == ".mkv") t.container = VideoContainer::mkv, t.kind = Kind::video;
  else {
    why = o.output + ": unknown kind of output" + (ext.empty() ? std::string(" (no extension)") : " '" + ext + "'") +
          "; expected .gif, .webp, .mp4, .webm, .mkv, or .png with %d in the name" +
          (o.format.empty() ? " (or --format gif|webp|mp4|webm|mkv)" : "");
    return std::nullopt;
  }
  return t;
}

// The frames' size from --size, --height, --scale, --square-pixels and
// --aspect, or the format's default; nullopt after saying why in `why`.
std::optional<FrameSize> frame_size(const Options& o, const Target& t, std::string& why) {
  // Tells whether any size option was given at all, because PNG frames have one fixed size and
  // refuse even an option that would ask for it.
  const bool sized = o.scale || o.height || !o.size.empty() || o.square_pixels || o.aspect;
  if (t.kind == Kind::png_frames) {
    if (!sized) return FrameSize{};
    why = "PNG frames are 320 x 200 exactly (their pHYs chunk gives the pixel shape); --scale, --size, --height, "
          "--square-pixels and --aspect apply to .gif, .webp and video";
    return std::nullopt;
  }
  const int scale = o.scale.value_or(1);
  FrameSize size = t.kind == Kind::video ? kVideoSize : kSmallest;
  std::string given;
  // --square-pixels and --aspect may be combined with --scale, so they are tested before it; the
  // other way round, --scale would hide them.
  if (o.square_pixels) {
    size = {kWidth * scale, kHeight * scale};
  } else if (o.aspect) {
    // Each pixel becomes 5 wide and 6 high, so 320 x 200 gives 1600 x 1200, which is 4:3 with
    // whole-number factors.
    size = {kWidth * 5 * scale, kHeight * 6 * scale};
  } else if (o.scale) {
    size = {kSmallest.width * scale, kSmallest.height * scale};
  } else if (o.height) {
    given = "--height " + std::to_string(*o.height);
    // The message offers the multiples on either side: --height 1000 is answered with 999 or 1002.
    if (*o.height % 3 != 0) {
      why = given + ": expected a multiple of 3, so that the width, 4/3 of it, is whole (" +
            std::to_string(*o.height / 3 * 3) + " or " + std::to_string(*o.height / 3 * 3 + 3) + ")";
      return std::nullopt;
    }
    size = {*o.height / 3 * 4, *o.height};
  } else if (!o.size.empty()) {
    given = "--size " + o.size;
    int w = 0, h = 0;
    char x = 0, rest = 0;
    // Three conversions mean number, letter, number and nothing after; the fourth exists to catch
    // leftovers, so 1440x1080p gives 4 and is refused.
    if (std::sscanf(o.size.c_str(), "%d%c%d%c", &w, &x, &h, &rest) != 3 || (x != 'x' && x != 'X') || w <= 0 || h <= 0) {
      why = given + ": expected WIDTHxHEIGHT in pixels, such as 1440x1080";
      return std::nullopt;
    }
    // Compared in long long because a large width or height times 3 or 4 could overflow an int;
    // the upper limit is not tested until later.
    if (static_cast<long long>(w) * 3 != static_cast<long long>(h) * 4) {
      // The suggestion rounds the width down to a multiple of 4: a width of 1442 gives 360 units,
      // so 1440x1080.
      why = given + ": not 4:3, the shape of the monitor's picture; expected a width 4/3 of the height, such as " +
            std::to_string(w / 4 * 4) + "x" + std::to_string(w / 4 * 3) + " (--square-pixels for the screen's own "
            "320 x 200 pixels)";
      return std::nullopt;
    }
    size = {w, h};
  }
  // Sizes from --scale, --aspect, --square-pixels or the default have no wording of their own yet;
  // the messages below then name the resulting frame.
  if (given.empty()) {
    given = "a frame of " + std::to_string(size.width) + " x " + std::to_string(size.height);
  }
  const FrameSize least = o.square_pixels ? FrameSize{kWidth, kHeight} : kSmallest;
  // A zero or negative --height that is a multiple of 3 gets this far and is stopped here.
  if (size.width < least.width || size.height < least.height) {
    why = given + ": smaller than the screen; expected at least " + std::to_string(least.width) + " x " +
          std::to_string(least.height);
    return std::nullopt;
  }
  if (size.width > kLargest.width || size.height > kLargest.height) {
    why = given + ": expected at most " + std::to_string(kLargest.width) + " x " + std::to_string(kLargest.height);
    return std::nullopt;
  }
  // yuv420p keeps one colour sample for each 2 x 2 pixels, so an odd side does not fit. --height
  // 723 gives 964 x 723 and is refused, unless --lossless selects 4:4:4, which has no such limit.
  if (t.kind == Kind::video && t.container == VideoContainer::mp4 && !o.lossless &&
      (size.width % 2 != 0 || size.height % 2 != 0)) {
    why = given + ": an .mp4 in yuv420p needs an even width and height";
    return std::nullopt;
  }
  return size;
}

// Refreshes done of refreshes to do, redrawn on stderr when the percentage
// moves: for the counting run and for the recording.
class Progress {
 public:
  // `what` is kept as a pointer, not copied, so it has to outlive the object; the callers here
  // pass string literals.
  Progress(const char* what, std::uint64_t total, bool shown)
      : what_(what), total_(total), shown_(shown), start_(std::chrono::steady_clock::now()) {}

  void step() {
    // Counted even when nothing is shown, because done() supplies the number of refreshes that
    // record compares between the two runs.
    ++done_;
    if (!shown_ || done_ > total_) return;  // the counting run's exit transition, beyond the key it expects
    const std::uint64_t percent = total_ == 0 ? 100 : std::min<std::uint64_t>(100, 100 * done_ / total_);
    // Limits drawing to about a hundred lines a run instead of one a refresh; the last step is
    // drawn regardless, so that its elapsed time appears.
    if (percent == last_percent_ && done_ != total_) return;
    last_percent_ = percent;
    constexpr int kBar = 40;
    const int filled = static_cast<int>(percent * kBar / 100);
    // Time left from the pace so far, once there is a pace to go by.
    const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    char left[32] = "";
    if (done_ == total_) {
      std::snprintf(left, sizeof left, ", done in %.0f s", spent);
    } else if (done_ >= 10 && spent >= 0.5 && done_ < total_) {
      // Assumes the pace holds: 100 of 400 refreshes in 10 seconds leave 300, so 30 seconds, shown
      // as 0:30. The 0.5 rounds to the nearest second, and the wait for 10 refreshes and half a
      // second avoids wild first guesses.
      const auto secs = static_cast<long>(spent * static_cast<double>(total_ - done_) / static_cast<double>(done_) + 0.5);
      std::snprintf(left, sizeof left, ", %ld:%02ld left", secs / 60, secs % 60);
    }
    // The precision cuts the string of # to the filled part and the width pads the rest, so the
    // bar stays 40 wide. \r returns to the start of the line and \x1b[K erases what a longer
    // earlier line left behind.
    std::fprintf(stderr, "\r%s [%.*s%*s] %llu/%llu refreshes%s\x1b[K", what_, filled,
                 "########################################", kBar - filled, "",
                 static_cast<unsigned long long>(done_), static_cast<unsigned long long>(total_), left);
    std::fflush(stderr);
  }

  void end() {
    // Ends the bar's line only if one was drawn, so that a hidden bar leaves no blank line.
    if (shown_ && last_percent_ != kNone) std::fputc('\n', stderr);
  }
  std::uint64_t done() const { return done_; }

 private:
  // Lies outside 0 to 100, so the first step always differs from it and is drawn.
  static constexpr std::uint64_t kNone = 1000;
  const char* what_;
  std::uint64_t total_;
  bool shown_;
  std::uint64_t done_ = 0;
  std::uint64_t last_percent_ = kNone;
  std::chrono::steady_clock::time_point start_;
};

// The counting run: how many refreshes the display shows.
class Counter final : public sim::SnapshotSink {
 public:
  Counter(sim::SimPc& pc, std::uint64_t expected, bool shown) : pc_(pc), progress_("counting", expected, shown) {}
  void on_snapshot(const sim::Snapshot&) override {
    stop_on_signal(pc_);
    progress_.step();
  }
  void end() { progress_.end(); }
  std::uint32_t snapshots() const { return static_cast<std::uint32_t>(progress_.done()); }

 private:
  sim::SimPc& pc_;
  Progress progress_;
};

// The recording run: every snapshot to the writer.
class Recorder final : public sim::SnapshotSink {
 public:
  // Holds references to the machine and the writer, so both must outlive it; record declares them
  // earlier for that reason.
  Recorder(sim::SimPc& pc, FrameWriter& writer, std::uint32_t total, bool shown)
      : pc_(pc), writer_(writer), progress_("recording", total, shown) {}

  void on_snapshot(const sim::Snapshot& s) override {
    stop_on_signal(pc_);
    // After a signal the run still has its exit to play, but none of those refreshes reach the
    // writer.
    if (base::stop_requested() != 0) ok_ = false;
    // Once false, ok_ stays false: after a failed add no more frames are offered. The run still
    // goes on to its end, and the refreshes are still counted.
    if (ok_) ok_ = writer_.add(s);
    progress_.step();
  }
  void end() { progress_.end(); }
  bool ok() const { return ok_; }
  std::uint64_t done() const { return progress_.done(); }

 private:
  sim::SimPc& pc_;
  FrameWriter& writer_;
  Progress progress_;
  bool ok_ = true;
};

// How large the output will be, roughly, from what the built-in intro
// takes in each form (its picture, two scrollers and a cycled range):
// bytes a refresh for each pixel of the frame.
double bytes_a_pixel(const Target& t, bool lossless, std::uint32_t gif_rate) {
  switch (t.kind) {
    case Kind::png_frames: return 0.12;
    case Kind::webp: return 0.21;
    // Evaluated from the left in floating point, so a rate below the default scales the estimate
    // instead of being cut to zero by integer division.
    case Kind::gif: return 0.048 * gif_rate / kDefaultGifRate;
    case Kind::video:
      switch (t.container) {
        case VideoContainer::mp4: return lossless ? 0.2 : 0.013;
        case VideoContainer::webm: return 0.125;
        case VideoContainer::mkv: return 0.23;
      }
  }
  return 0.25;
}

std::string megabytes(double bytes) {
  char text[32];
  // Decimal units, as the limits below are; small sizes are raised to 1 MB so that the text never
  // says 0 MB.
  if (bytes >= 1e9) std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
  else std::snprintf(text, sizeof text, "%.0f MB", std::max(1.0, bytes / 1e6));
  return text;
}

// Beyond these a recording needs --force: files of many gigabytes are
// seldom what was meant, and a .webp is put together in memory (about twice
// its size) before a byte of it is written.
constexpr double kMaxOutputBytes = 4e9;
constexpr double kMaxWebpBytes = 5e8;

// Why the recording is refused for its size without --force, or empty.
std::string too_large(const Target& t, const FrameSize& size, bool lossless, std::uint32_t gif_rate,
                      std::uint64_t refreshes) {
  const FrameSize pixels = t.kind == Kind::png_frames ? FrameSize{} : size;
  // A video of 960 x 720 with the key at 2100 is estimated for 2400 refreshes: 2400 x 691,200
  // pixels x 0.013 is about 22 MB, far under the limit. A .webp of 320 x 240 takes some 16 KB a
  // refresh and reaches its limit after about 31,000.
  const double estimate = static_cast<double>(refreshes) * pixels.width * pixels.height * bytes_a_pixel(t, lossless, gif_rate);
  const double bound = t.kind == Kind::webp ? kMaxWebpBytes : kMaxOutputBytes;
  if (estimate <= bound) return {};
  char what[200];
  std::snprintf(what, sizeof what, "this recording would be about %s (%llu refreshes of %d x %d)", megabytes(estimate).c_str(),
                static_cast<unsigned long long>(refreshes), pixels.width, pixels.height);
  if (t.kind == Kind::webp) {
    return std::string(what) + "; a .webp is put together in memory, about twice its size, before it is written, so " +
           "more than " + megabytes(bound) + " is recorded only with --force; a .gif or a video is written as it goes";
  }
  return std::string(what) + "; more than " + megabytes(bound) + " is recorded only with --force";
}

// PNG frames go into a folder of their own, or beside files that are not
// frames of the same pattern, unless --force; empty if so.
std::string mixing(const Options& o, const FrameNames& names) {
  namespace fs = std::filesystem;
  const fs::path folder = o.frames_dir.empty() ? fs::path(names.folder()) : fs::path(o.frames_dir);
  std::error_code ec;
  // One look: another recording may make the folder between two.
  const fs::file_status status = fs::status(folder, ec);
  if (!fs::is_directory(status)) {
    // A missing folder gives an empty answer, since nothing can be mixed there; something else
    // under that name is refused.
    return fs::exists(status) ? folder.string() + ": is not a folder, so it cannot hold frames" : std::string();
  }
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
    // With --frames any entry in the folder counts, whatever its name. With -o and a pattern,
    // unrelated files may stay and only names that the pattern could produce are refused.
    if (!o.frames_dir.empty() || names.matches(e.path().filename().string())) {
      return (o.frames_dir.empty() ? e.path().string() + ": a file of that name pattern is already there"
                                   : o.frames_dir + ": already holds files") +
             "; frames are not mixed with others (use another folder, or --force to write them among them)";
    }
  }
  return {};
}

// The folder for --frames, this recording's alone while it runs: made if
// missing (and removed again if the recording does not complete), locked
// so that a second recording cannot write into it at the same time, and
// refused when it holds files (unless --force), looked at once it is locked.
class FramesFolder {
 public:
  FramesFolder(const std::string& dir, bool force, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path folder(dir);
    if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), ec);
    const bool made = fs::create_directory(folder, ec);
    if (!made && ec) {
      error = dir + ": cannot make the folder: " + ec.message();
      return;
    }
    lock_.emplace(folder);
    if (!lock_->error().empty()) {
      error = lock_->error();
      return;
    }
    if (!lock_->held()) {
      error = dir + ": another recording is writing frames into it";
      return;
    }
    // Only a folder made here and held is ours to remove.
    if (made) {
      made_ = dir;
      on_signal_ = base::SignalCleanup::remove_folder(dir);
    }
    if (!made && !force && !fs::is_empty(folder, ec)) {
      error = dir + ": already holds files; frames are not mixed with others (use another folder, or --force to "
                    "write them among them)";
    }
  }
  ~FramesFolder() {
    std::error_code ignored;
    if (!made_.empty()) std::filesystem::remove_all(made_, ignored);
  }
  FramesFolder(const FramesFolder&) = delete;
  FramesFolder& operator=(const FramesFolder&) = delete;
  void keep() {
    made_.clear();
    on_signal_.release();
  }

 private:
  std::string made_;
  std::optional<base::FolderLock> lock_;
  base::SignalCleanup on_signal_;
};

// The run's music for ffmpeg: a WAV in the temporary folder, gone with
// this (and with a signal).
struct ScratchWav {
  // Members are initialised in the order they are declared, and each needs the one before: the
  // path, its removal on a signal, the open file, then the WAV writer on that file. Moving a
  // declaration would break this.
  explicit ScratchWav(std::string& error)
      : path(make_path()), cleanup(base::SignalCleanup::remove_file(path)), file(path), wav(file) {
    if (file.file() == nullptr) error = file.error();
  }
  ~ScratchWav() { std::filesystem::remove(path, ignored); }
  ScratchWav(const ScratchWav&) = delete;
  ScratchWav& operator=(const ScratchWav&) = delete;

  static std::string make_path() {
    std::string pattern = (std::filesystem::temp_directory_path() / "introkit-music-XXXXXX.wav").string();
    // mkstemps fills in the six X and creates the file, which reserves the name; 4 is the length
    // of ".wav", the part it must leave alone. The descriptor is closed because OutputFile opens
    // the path itself.
    const int fd = ::mkstemps(pattern.data(), 4);
    if (fd >= 0) ::close(fd);
    return pattern;
  }

  std::string path;
  base::SignalCleanup cleanup;
  base::OutputFile file;
  audio::WavWriter wav;
  std::error_code ignored;
};

// The keystroke's refresh is a 32-bit count.
constexpr double kMaxRefreshes = 4.0e9;

// What a request is refused for before anything is read: options that do
// not fit the output or each other. Each rule says why, or nothing; the
// first that says something is told.
using OptionRule = std::string (*)(const Options&, const Target&);
const OptionRule kOptionRules[] = {
    [](const Options& o, const Target&) -> std::string {
      return o.key_at || o.seconds ? "" : "needs --key-at N or --seconds S: without a keystroke the intro never ends";
    },
    [](const Options& o, const Target&) -> std::string {
      if (!o.seconds || (*o.seconds >= 0 && *o.seconds * vga::kRefreshHz < kMaxRefreshes)) return {};
      char text[160];
      std::snprintf(text, sizeof text, "--seconds %g: expected a time from 0 to %.0f seconds (about %.0f days)",
                    *o.seconds, std::floor(kMaxRefreshes / vga::kRefreshHz),
                    std::floor(kMaxRefreshes / vga::kRefreshHz / 86400));
      return text;
    },
    [](const Options& o, const Target& t) -> std::string {
      std::string why;
      return frame_size(o, t, why) ? "" : why;
    },
    [](const Options& o, const Target& t) -> std::string {
      return t.kind == Kind::png_frames && (o.output == "-" || o.frames_dir == "-")
                 ? "PNG frames are files, one a refresh, and cannot go to standard output"
                 : "";
    },
    [](const Options& o, const Target& t) -> std::string {
      return t.kind == Kind::png_frames && !o.force ? mixing(o, *t.names) : "";
    },
    [](const Options& o, const Target& t) -> std::string {
      return o.gif_rate && t.kind != Kind::gif ? "--gif-rate applies to .gif output only" : "";
    },
    [](const Options& o, const Target& t) -> std::string {
      return o.no_audio && t.kind != Kind::video
                 ? "--no-audio applies to .mp4, .webm and .mkv; GIF, WebP and PNG frames have no sound anyway"
                 : "";
    },
    [](const Options& o, const Target& t) -> std::string {
      return o.lossless && !(t.kind == Kind::video && t.container == VideoContainer::mp4)
                 ? "--lossless applies to .mp4 only (.webm, .mkv, .webp, .gif and PNG frames are lossless already)"
                 : "";
    },
    [](const Options& o, const Target&) -> std::string {
      const std::uint32_t rate = o.gif_rate.value_or(kDefaultGifRate);
      const std::string bad = check_gif_rate(rate);
      return bad.empty() ? "" : "--gif-rate " + std::to_string(rate) + ": " + bad;
    },
};

// The refresh at which the keystroke waits, and how many refreshes the
// display will show: --key-at as given; --seconds S the recording's length,
// so the key comes the exit transition's refreshes before its end.
struct KeyPlan {
  std::uint32_t key_at = 0;
  std::optional<std::uint64_t> length;  // --seconds: the refreshes the recording must hold
  std::uint64_t expected = 0;           // what the display shows at least, for the size and the progress
};

KeyPlan plan_key(const Options& o, ConstIntroData d) {
  const std::uint32_t exit = exit_refreshes(d);
  KeyPlan plan;
  if (o.key_at) {
    plan.key_at = *o.key_at;
  } else {
    const auto length = static_cast<std::uint64_t>(std::llround(*o.seconds * vga::kRefreshHz));
    plan.length = length;
    plan.key_at = static_cast<std::uint32_t>(length > exit ? length - exit : 0);
  }
  plan.expected = std::uint64_t{plan.key_at} + exit;
  return plan;
}

std::string seconds_text(std::uint64_t refreshes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(refreshes) / vga::kRefreshHz);
  return text;
}

// What is recorded, and how, once the options have passed.
struct Request {
  Target target;
  FrameSize size;
  std::uint32_t gif_rate = kDefaultGifRate;
  std::optional<std::filesystem::path> ffmpeg;
};

// The request the options make, or nullopt after saying why (`code`: the
// exit code) when they do not fit each other or what the machine has.
std::optional<Request> make_request(const Options& o, int& code) {
  code = kExitUsage;
  if (o.output.empty() && o.frames_dir.empty()) {
    refuse("needs -o OUT (.gif, .webp, .mp4, .webm, .mkv, frame%d.png) or --frames DIR");
    return std::nullopt;
  }
  std::string why;
  std::optional<Target> target = choose_target(o, why);
  if (!target) {
    refuse(why);
    return std::nullopt;
  }
  for (const OptionRule rule : kOptionRules) {
    if (const std::string refused = rule(o, *target); !refused.empty()) {
      refuse(refused);
      return std::nullopt;
    }
  }
  Request r{*target, *frame_size(o, *target, why), o.gif_rate.value_or(kDefaultGifRate), std::nullopt};
  if (target->kind == Kind::video) {
    r.ffmpeg = find_ffmpeg();
    if (!r.ffmpeg) {
      code = failed("writing " + std::filesystem::path(o.output).extension().string() + " needs " +
                    base::program_missing("ffmpeg", "ffmpeg") + " or record a .gif, .webp or PNG frames");
      return std::nullopt;
    }
  }
  return r;
}

int interrupted(const Options& o) {
  say("interrupted; " + (o.output.empty() ? o.frames_dir : o.output) + " not written");
  return 128 + base::stop_requested();
}

// The counting run, with nobody watching: how many refreshes the display
// shows, into `snapshots`, and the music (if any) into `sound`. 0, or the
// exit code after saying why.
int count_run(const Options& o, std::span<const std::uint8_t, kBlockBytes> block, const KeyPlan& plan,
              const std::optional<audio::Music>& music, bool shown, std::optional<ScratchWav>& sound,
              std::uint32_t& snapshots) {
  sim::SimPc pc;
  pc.press_key_at(plan.key_at);
  Counter counter(pc, plan.expected, shown);
  pc.add_sink(&counter);
  // The music is made in this first run, into a WAV that ffmpeg reads beside the frames.
  std::unique_ptr<sim::MusicTrack> track;
  const std::uint32_t exit = exit_refreshes(ConstIntroData(block));
  if (music) {
    std::string err;
    sound.emplace(err);
    if (!err.empty()) return failed(err);
    track = std::make_unique<sim::MusicTrack>(pc, *music, ConstIntroData(block),
                                                [&wav = sound->wav](std::span<const std::int16_t> f) { wav.add(f); });
    pc.add_sink(track.get());
  }
  sim::run_headless(block, pc);
  counter.end();
  if (base::stop_requested() != 0) return interrupted(o);
  snapshots = counter.snapshots();
  // A key during the entry transition is read only after the frame loop's
  // first pass: no recording of this intro is shorter than that and the exit.
  if (plan.length && snapshots != *plan.length) {
    char given[32];
    std::snprintf(given, sizeof given, "%g", *o.seconds);
    return refuse("--seconds " + std::string(given) + ": the shortest recording of this intro lasts " +
                  seconds_text(snapshots) + " s (" + std::to_string(snapshots) +
                  " refreshes: its entry transition, one pass of the frame loop, then the exit's " +
                  std::to_string(exit) + "); expected at least that");
  }
  if (sound && !sound->wav.finish()) return failed(sound->wav.error());
  return 0;
}

// The recording run: every refresh to the writer. The exit code.
int recording_run(const Options& o, const Request& r, std::span<const std::uint8_t, kBlockBytes> block,
                  std::uint32_t key_at, const Recording& recording, bool shown) {
  std::optional<FramesFolder> folder;
  if (r.target.kind == Kind::png_frames && !o.frames_dir.empty()) {
    std::string err;
    folder.emplace(o.frames_dir, o.force, err);
    if (!err.empty()) return failed(err);
  }
  std::unique_ptr<FrameWriter> writer;
  switch (r.target.kind) {
    case Kind::png_frames: writer = make_png_frames_writer(*r.target.names); break;
    case Kind::webp: writer = make_webp_writer(o.output, recording); break;
    case Kind::gif: writer = make_gif_writer(o.output, recording, r.gif_rate); break;
    case Kind::video: writer = make_video_writer(o.output, recording, r.target.container, *r.ffmpeg); break;
  }
  if (!writer->error().empty()) return failed(writer->error());
  sim::SimPc pc;
  Recorder recorder(pc, *writer, recording.snapshots, shown);
  pc.press_key_at(key_at);
  pc.add_sink(&recorder);
  sim::run_headless(block, pc);
  recorder.end();
  if (base::stop_requested() != 0) return interrupted(o);
  if (recorder.done() != recording.snapshots) {
    return failed("the run showed " + std::to_string(recorder.done()) + " refreshes, not the " +
                  std::to_string(recording.snapshots) + " counted before; nothing written");
  }
  if (!recorder.ok() || !writer->finish()) return failed(writer->error());
  if (folder) folder->keep();
  return 0;
}

int record(const Options& o) {
  int code = 0;
  const std::optional<Request> request = make_request(o, code);
  if (!request) return code;
  kit::LoadedBlock chosen =
      kit::load_intro_or_builtin(o.block_file.empty() ? std::nullopt : std::optional(o.block_file), {o.allow_outside});
  for (const std::string& w : chosen.warnings) say(w);
  if (!chosen.block) {
    for (const std::string& e : chosen.errors) say(e);
    return chosen.not_a_block ? kExitUsage : kExitRefused;
  }
  const std::span<const std::uint8_t, kBlockBytes> block = *chosen.block;
  const KeyPlan plan = plan_key(o, ConstIntroData(block));
  if (const std::string large = too_large(request->target, request->size, o.lossless, request->gif_rate,
                                          plan.length.value_or(plan.expected));
      !large.empty() && !o.force) {
    return refuse(large);
  }
  std::optional<audio::Music> music = std::move(chosen.music);
  if (request->target.kind != Kind::video || o.no_audio) music.reset();
  const base::StopBySignal stop_by_signal;
  const bool shown = ::isatty(STDERR_FILENO) == 1;
  std::optional<ScratchWav> sound;
  Recording recording;
  if (const int counted = count_run(o, block, plan, music, shown, sound, recording.snapshots); counted != 0) {
    return counted;
  }
  recording.size = request->size;
  recording.lossless = o.lossless;
  if (sound) recording.audio_wav = sound->path;
  return recording_run(o, *request, block, plan.key_at, recording, shown);
}

}  // namespace

void add_record_command(CLI::App& app, std::function<int()>& action) {
  auto o = std::make_shared<Options>();
  CLI::App* cmd = app.add_subcommand(
      "record",
      "play the built-in intro, or SOURCE, headless with a keystroke at a given refresh and write every refresh the "
      "display shows to OUT: an animated .gif or .webp, an .mp4, .webm or .mkv video (through ffmpeg), or PNG frames. "
      "Frames are 4:3, the picture a monitor shows: 960x720 for video, 320x240 for .gif and .webp, or --size, "
      "--height, --scale; --square-pixels for the screen's own 320x200.");
  cmd->add_option("SOURCE", o->block_file,
                  "a block file, or a manifest (.toml) built in memory, to record instead of the built-in intro")
      ->type_name("BLOCK|MANIFEST");
  auto* out = cmd->add_option("-o,--output", o->output,
                              "the file to write, - for standard output; its extension chooses the format: .gif, "
                              ".webp, .mp4, .webm, .mkv, or .png with %d in the name (one PNG a refresh, %d the "
                              "refresh number)")
                 ->type_name("OUT");
  auto* frames = cmd->add_option("--frames", o->frames_dir, "write one PNG a refresh into DIR (00001.png, ...)")
                     ->type_name("DIR");
  out->excludes(frames);
  auto* key = cmd->add_option("--key-at", o->key_at, "refresh from which a keystroke is waiting (70.086 a second)")
                  ->type_name("N");
  auto* secs = cmd->add_option("--seconds", o->seconds,
                               "instead: a recording S seconds long, the exit transition included (the key comes "
                               "that long before its end: 0.91 s for a 64-step fade, 1.07 s for the wipe)")
                   ->type_name("S");
  key->excludes(secs);
  cmd->add_option("--format", o->format,
                  "gif, webp, mp4, webm or mkv, when OUT's name does not say (-, /dev/fd/N, a FIFO)")
      ->type_name("gif|webp|mp4|webm|mkv");
  cli::add_allow_outside(*cmd, o->allow_outside);
  cmd->add_flag("--force", o->force,
                "PNG frames: write them beside files already there, replacing frames of the same names; any "
                "output: record it though it is estimated at more than 4 GB (500 MB for a .webp, which is put "
                "together in memory)");
  auto* size = cmd->add_option("--size", o->size,
                               "the frames' size, any 4:3 from 320x240 to 5120x3840, such as 1440x1080 (default: "
                               "960x720 for .mp4, .webm and .mkv, 320x240 for .gif and .webp); scaled sharply, as "
                               "the window scales the picture")
                   ->type_name("WxH");
  auto* height = cmd->add_option("--height", o->height, "the frames' height; the width is 4/3 of it (H a multiple of 3)")
                     ->type_name("H");
  auto* scale = cmd->add_option("--scale", o->scale, "frames of 320x240 times N (320x200 times N with --square-pixels)")
                    ->check(CLI::Range(1, kMaxScale))
                    ->type_name("N");
  size->excludes(height)->excludes(scale);
  height->excludes(scale);
  auto* square = cmd->add_flag("--square-pixels", o->square_pixels,
                               "the screen's own 320x200 pixels, square (16:10, as PNG frames are), times --scale");
  auto* aspect = cmd->add_flag("--aspect", o->aspect, "each pixel exactly 5x6: 1600x1200, times --scale");
  square->excludes(size)->excludes(height)->excludes(aspect);
  aspect->excludes(size)->excludes(height);
  cmd->add_flag("--no-audio", o->no_audio,
                ".mp4, .webm, .mkv: leave the music out (by default it is in: AAC in .mp4, Opus in .webm and .mkv; "
                "GIF, WebP and PNG frames never have sound)");
  cmd->add_flag("--lossless", o->lossless,
                ".mp4: H.264 4:4:4 at crf 0 (near-lossless; few browsers and phones play it) instead of yuv420p");
  cmd->add_option("--gif-rate", o->gif_rate,
                  "GIF frames a second: 50 (default, every 2 cs), 25, 20, 10, ... or 35 (every second refresh)")
      ->type_name("N");
  cmd->callback([o, &action] { action = [o] { return record(*o); }; });
}

}  // namespace intro::record
