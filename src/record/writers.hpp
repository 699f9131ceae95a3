// The encoders introkit record writes with, one per kind of output.
//
// Each receives the snapshots of one run in order, exactly as the display
// took them, and writes nothing where the user can see it until finish()
// succeeds: files are written as base::OutputFile writes them, regular ones
// under temporary names beside their destinations, renamed into place at the end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/sim/sim_pc.hpp"
#include "record/frame_image.hpp"

namespace intro::record {

class FrameWriter {
 public:
  virtual ~FrameWriter() = default;
  // The next snapshot; false once anything failed (see error()).
  virtual bool add(const platform::sim::Snapshot& snapshot) = 0;
  // Completes the output and puts it in place; false on failure.
  virtual bool finish() = 0;
  const std::string& error() const { return error_; }

 protected:
  std::string error_;
};

// What every writer is told before the run.
struct Recording {
  std::uint32_t snapshots = 0;  // refreshes the run shows, counted beforehand
  FrameSize size;
  bool lossless = false;        // .mp4: H.264 4:4:4 at crf 0 instead of yuv420p for every player
  // Video only: a 48 kHz WAV of the run's music, muxed as AAC (.mp4) or Opus
  // (.webm, .mkv), both streams from 0; empty for none. GIF, WebP and PNG
  // frames have no sound.
  std::string audio_wav;
};

// Names of PNG frames: a pattern with one %d (flags 0 and a width allowed,
// %% for a percent sign), filled with the refresh number.
class FrameNames {
 public:
  // Refuses a pattern without exactly one %d in its file name.
  static std::optional<FrameNames> parse(const std::string& pattern, std::string& why);
  std::string name(std::uint32_t refresh) const;
  // The folder of the frames ("." or ending in '/'), and whether a file name
  // in it is one of the pattern's frame names.
  std::string folder() const;
  bool matches(const std::string& file_name) const;

 private:
  std::string prefix_;
  std::string suffix_;
  int width_ = 0;
  bool zeros_ = false;
};

std::unique_ptr<FrameWriter> make_png_frames_writer(FrameNames names);
std::unique_ptr<FrameWriter> make_webp_writer(std::filesystem::path out, const Recording& recording);
std::unique_ptr<FrameWriter> make_gif_writer(std::filesystem::path out, const Recording& recording,
                                             std::uint32_t rate);

enum class VideoContainer { mp4, webm, mkv };

// The ffmpeg program on PATH, if there is one.
std::optional<std::filesystem::path> find_ffmpeg();
std::unique_ptr<FrameWriter> make_video_writer(std::filesystem::path out, const Recording& recording,
                                               VideoContainer container, const std::filesystem::path& ffmpeg);

}  // namespace intro::record
