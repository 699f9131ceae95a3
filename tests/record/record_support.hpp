// Helpers for the tests of introkit record: running programs, the trace a
// recording must match, and reading frames back through ffmpeg and ImageMagick.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "builtin_block.hpp"
#include "command.hpp"
#include "platform/sim/headless.hpp"
#include "support.hpp"

namespace intro::record::testing {

inline constexpr double kHz = vga::kRefreshHz;
inline constexpr std::size_t kFrameBytes = vga::kScreenBytes * 3;

struct RunResult {
  int code = -1;
  std::string output;  // stdout and stderr together
};

// Runs a shell command line and collects what it prints.
inline RunResult run(const std::string& command) {
  intro::testing::CommandResult r = intro::testing::run_command(command);
  return RunResult{r.exit_code, std::move(r.output)};
}

using intro::testing::have_program;

inline std::string introkit() { return INTRO_KIT; }

// "key=value" lines, as ffprobe -of default=noprint_wrappers=1 prints them.
inline std::map<std::string, std::string> key_values(const std::string& text) {
  std::map<std::string, std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq != std::string::npos && out.count(line.substr(0, eq)) == 0) out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

inline double fraction(const std::string& s) {
  const auto slash = s.find('/');
  if (slash == std::string::npos) return std::stod(s);
  return std::stod(s.substr(0, slash)) / std::stod(s.substr(slash + 1));
}

// The snapshots of the built-in intro with a key at `key_at`, as RGB.
struct Trace {
  std::vector<std::vector<std::uint8_t>> rgb;

  explicit Trace(std::uint32_t key_at) {
    intro::testing::Recorder recorder;
    platform::sim::run_headless(data::builtin(), key_at, {&recorder});
    for (const auto& f : recorder.frames) {
      std::vector<std::uint8_t> px(kFrameBytes);
      for (std::size_t i = 0; i < f.screen.size(); ++i) {
        for (std::size_t c = 0; c < 3; ++c) {
          const std::uint8_t v = f.dac[f.screen[i] * 3u + c];
          px[i * 3 + c] = vga::dac_to_8bit(v);
        }
      }
      rgb.push_back(std::move(px));
    }
  }
  std::size_t size() const { return rgb.size(); }
  double seconds() const { return static_cast<double>(rgb.size()) / kHz; }
};

// Snapshot `rgb` enlarged by (sx, sy), nearest neighbour.
inline std::vector<std::uint8_t> enlarge(const std::vector<std::uint8_t>& rgb, int sx, int sy) {
  const std::size_t row_bytes = vga::kWidth * 3 * static_cast<std::size_t>(sx);
  std::vector<std::uint8_t> out(row_bytes * 200 * static_cast<std::size_t>(sy));
  std::uint8_t* o = out.data();
  for (std::size_t y = 0; y < 200; ++y) {
    std::uint8_t* row = o;
    for (std::size_t x = 0; x < 320; ++x) {
      const std::uint8_t* px = &rgb[(y * 320 + x) * 3];
      for (int r = 0; r < sx; ++r, o += 3) std::memcpy(o, px, 3);
    }
    for (int r = 1; r < sy; ++r, o += row_bytes) std::memcpy(o, row, row_bytes);
  }
  return out;
}

// Frames of `bytes` each from a decoder's raw RGB output on a pipe.
class RawFrames {
 public:
  RawFrames(const std::string& command, std::size_t bytes) : bytes_(bytes), pipe_(::popen(command.c_str(), "r")) {}
  ~RawFrames() {
    if (pipe_ != nullptr) ::pclose(pipe_);
  }
  RawFrames(const RawFrames&) = delete;
  RawFrames& operator=(const RawFrames&) = delete;

  bool next(std::vector<std::uint8_t>& frame) {
    frame.resize(bytes_);
    return pipe_ != nullptr && std::fread(frame.data(), 1, bytes_, pipe_) == bytes_;
  }

 private:
  std::size_t bytes_;
  std::FILE* pipe_;
};

inline std::string ffmpeg_decode(const std::string& file) {
  return "ffmpeg -v error -i '" + file + "' -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -";
}

inline int max_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size()) return 256;
  int worst = 0;
  for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

// A fresh directory per test, removed afterwards.
class RecordTest : public ::testing::Test {
 protected:

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  RunResult record(const std::string& args) const { return run(introkit() + " record " + args); }
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  intro::testing::ScratchDir scratch_{"introkit-record"};
  const std::filesystem::path& dir_ = scratch_.path();
};

}  // namespace intro::record::testing
