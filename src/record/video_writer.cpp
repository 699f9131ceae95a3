// Video through the ffmpeg program: raw frames on a pipe, one a refresh, at
// exactly 25,175,000 / 359,200 frames a second.
//
// The frames are scaled here, before encoding, sharply as the window scales
// them (960 x 720 unless told otherwise), so that no chroma subsampling or
// filter can smear one-pixel text more than it must:
//   .mp4   H.264 High, crf 16, yuv420p: what every browser and phone plays;
//          colour is kept at half resolution, which at 960 x 720 is still
//          more than a screen pixel. --lossless: crf 0 (lossless mode), 4:4:4:
//          near-lossless, only the conversion of RGB to YUV rounds
//   .webm  VP9 lossless, 4:4:4: the same conversion
//   .mkv   FFV1 in RGB: exactly lossless
// ffmpeg writes to a temporary file beside OUT, renamed once it has finished,
// or straight into a stream (standard output, a pipe, a device) as its own
// standard output; an .mp4 cannot go to a stream, as ffmpeg seeks back in it.
// What ffmpeg says goes to a file of its own and is passed on once it has
// ended, with OUT where it names the temporary file, which the user never
// sees ("Error writing trailer of my.mp4: No space left on device").
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <unistd.h>

#include "base/child_process.hpp"
#include "base/output_file.hpp"
#include "base/signals.hpp"
#include "record/writers.hpp"

namespace intro::record {

std::optional<std::filesystem::path> find_ffmpeg() { return base::find_program("ffmpeg"); }

namespace {

std::vector<std::string> encoder_arguments(VideoContainer c, bool lossless) {
  // BT.709 for the conversion and the tags alike, so that players undo it exactly.
  auto yuv = [](const char* format) {
    return std::vector<std::string>{"-vf", std::string("scale=out_color_matrix=bt709:out_range=tv,format=") + format,
                                    "-colorspace", "bt709", "-color_primaries", "bt709",
                                    "-color_trc", "bt709", "-color_range", "tv"};
  };
  const std::vector<std::string> yuv444 = yuv("yuv444p");
  std::vector<std::string> args;
  switch (c) {
    case VideoContainer::mp4:
      if (lossless) {
        args = {"-c:v", "libx264", "-preset", "veryfast", "-crf", "0"};
        args.insert(args.end(), yuv444.begin(), yuv444.end());
      } else {
        args = {"-c:v", "libx264", "-preset", "medium", "-crf", "16", "-profile:v", "high"};
        const std::vector<std::string> yuv420 = yuv("yuv420p");
        args.insert(args.end(), yuv420.begin(), yuv420.end());
      }
      args.insert(args.end(), {"-movflags", "+faststart", "-f", "mp4"});
      break;
    case VideoContainer::webm:
      args = {"-c:v", "libvpx-vp9", "-lossless", "1", "-deadline", "realtime", "-cpu-used", "8", "-row-mt", "1"};
      args.insert(args.end(), yuv444.begin(), yuv444.end());
      args.insert(args.end(), {"-f", "webm"});
      break;
    case VideoContainer::mkv:
      args = {"-c:v", "ffv1", "-level", "3", "-g", "1", "-slicecrc", "1", "-pix_fmt", "bgr0", "-f", "matroska"};
      break;
  }
  return args;
}

base::OutputRules rules(VideoContainer c) {
  base::OutputRules r;
  if (c == VideoContainer::mp4) {
    r.needs_seek = "an .mp4 cannot be streamed (ffmpeg goes back to write its index); write a file, or stream .mkv "
                   "or .webm";
  }
  return r;
}

class VideoWriter final : public FrameWriter {
 public:
  VideoWriter(std::filesystem::path out, const Recording& recording, VideoContainer container,
              const std::filesystem::path& ffmpeg)
      : out_(std::move(out)), recording_(recording), staged_(out_.string(), rules(container)), frames_(recording.size) {
    if (staged_.file() == nullptr) {
      error_ = staged_.error();
      return;
    }
    old_sigpipe_ = std::signal(SIGPIPE, SIG_IGN);  // a dead ffmpeg shows as EPIPE, not as our death
    const std::string size = std::to_string(recording.size.width) + "x" + std::to_string(recording.size.height);
    // The frames' 0xFFRRGGBB words as they lie in memory: B, G, R, A.
    static_assert(std::endian::native == std::endian::little);
    std::vector<std::string> args = {ffmpeg.string(), "-hide_banner", "-loglevel", "error", "-nostats", "-y",
                                     "-f", "rawvideo", "-pix_fmt", "bgra", "-video_size", size,
                                     "-framerate", "25175000/359200", "-i", "pipe:0"};
    if (!recording.audio_wav.empty()) {
      // The music: its WAV as it lies, one sample of it at the same 0 as the first frame.
      const char* codec = container == VideoContainer::mp4 ? "aac" : "libopus";
      args.insert(args.end(), {"-i", recording.audio_wav, "-map", "0:v", "-map", "1:a", "-c:a", codec, "-b:a", "192k"});
    }
    const std::vector<std::string> enc = encoder_arguments(container, recording.lossless);
    args.insert(args.end(), enc.begin(), enc.end());
    args.push_back(staged_.streamed() ? "pipe:1" : staged_.temp_path());

    int fds[2];
    if (std::string why; !base::make_pipe(fds, why)) {
      error_ = why + " to ffmpeg";
      return;
    }
    // ffmpeg ends with this program, by whatever signal it ends.
    pid_ = base::spawn_child(args, fds[0], staged_.streamed() ? staged_.fd() : -1, error_, messages_.fd());
    ::close(fds[0]);
    if (pid_ < 0) {
      ::close(fds[1]);
      return;
    }
    pipe_ = fds[1];
  }

  ~VideoWriter() override {
    if (pipe_ >= 0) ::close(pipe_);
    wait_for_ffmpeg();
    if (old_sigpipe_ != SIG_ERR) std::signal(SIGPIPE, old_sigpipe_);
  }

  bool add(const platform::sim::Snapshot& s) override {
    if (!error_.empty()) return false;
    frames_.update(s);  // every refresh is a frame, also one that shows the same
    const auto* p = reinterpret_cast<const std::uint8_t*>(frames_.pixels().data());
    std::size_t left = frames_.pixels().size_bytes();
    while (left > 0) {
      // At most a frame of 2^26 pixels at a time: Windows' write takes an unsigned count.
      const ssize_t n = ::write(pipe_, p, static_cast<unsigned>(std::min<std::size_t>(left, 1u << 28)));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error_ = errno == EPIPE ? "ffmpeg stopped reading frames" : std::string("pipe to ffmpeg: ") + std::strerror(errno);
        if (const base::ChildEnd end = wait_for_ffmpeg(); !end.ok()) error_ += " (" + end.text() + ")";
        error_ = disk_full() ? base::OutputFile::write_error(out_.string(), folder(), ENOSPC) + " (" + error_ + ")"
                             : out_.string() + ": " + error_;
        return false;
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    return true;
  }

  bool finish() override {
    if (!error_.empty()) return false;
    ::close(pipe_);
    pipe_ = -1;
    if (const base::ChildEnd end = wait_for_ffmpeg(); !end.ok()) {
      error_ = disk_full() ? base::OutputFile::write_error(out_.string(), folder(), ENOSPC) + " (ffmpeg " +
                                 end.text() + ")"
                           : out_.string() + ": ffmpeg failed (" + end.text() + "); its messages are above";
      return false;
    }
    if (!staged_.commit()) {
      error_ = staged_.error();
      return false;
    }
    return true;
  }

 private:
  // How ffmpeg ended, once it has (waited for once).
  base::ChildEnd wait_for_ffmpeg() {
    if (pid_ < 0) return end_;
    end_ = *base::wait_child(pid_);
    pid_ = -1;
    pass_on_messages();
    return end_;
  }

  // What ffmpeg wrote to its standard error, its last 64 KiB, to ours, with
  // OUT for the temporary file's name.
  void pass_on_messages() {
    std::string text = messages_.tail(64 << 10);
    const std::string& temp = staged_.temp_path();
    if (!temp.empty()) {
      for (std::size_t at = text.find(temp); at != std::string::npos; at = text.find(temp, at + out_.string().size())) {
        text.replace(at, temp.size(), out_.string());
      }
    }
    // Its lines as they are, but no control byte other than a line break reaches the terminal.
    for (char& c : text) {
      const auto u = static_cast<unsigned char>(c);
      if ((u < 0x20 && c != '\n') || u == 0x7F) c = '?';
    }
    std::fputs(text.c_str(), stderr);
  }

  std::filesystem::path folder() const { return std::filesystem::path(staged_.temp_path()).parent_path(); }

  // ffmpeg writes the file itself; when it fails and the folder's disk has
  // no room left, that is why.
  bool disk_full() const {
    std::error_code ec;
    const std::filesystem::space_info space = std::filesystem::space(folder(), ec);
    return !staged_.streamed() && !ec && space.available == 0;
  }

  std::filesystem::path out_;
  Recording recording_;
  base::OutputFile staged_;
  pid_t pid_ = -1;
  int pipe_ = -1;
  base::ChildEnd end_;
  base::ScratchFile messages_;  // ffmpeg's standard error
  void (*old_sigpipe_)(int) = SIG_ERR;
  SharpFrames frames_;
};

}  // namespace

std::unique_ptr<FrameWriter> make_video_writer(std::filesystem::path out, const Recording& recording,
                                               VideoContainer container, const std::filesystem::path& ffmpeg) {
  return std::make_unique<VideoWriter>(std::move(out), recording, container, ffmpeg);
}

}  // namespace intro::record
