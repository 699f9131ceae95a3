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

#include "data/builtin_block.hpp"
#include "command.hpp"
#include "platform/picture/screen_layout.hpp"
#include "platform/picture/sharp_picture.hpp"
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
  intro::testing::Recorder recorder;

  explicit Trace(std::uint32_t key_at) {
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

  // Snapshot `k` as the window shows it in a picture of `width` x `height`
  // (sharply scaled, platform/picture/sharp_picture.hpp), as RGB.
  std::vector<std::uint8_t> window_picture(std::size_t k, int width, int height) const {
    const auto& f = recorder.frames[k];
    const platform::picture::ScreenLayout layout = platform::picture::fit_screen(width, height, width * 3 == height * 4);
    platform::picture::SharpPicture picture;
    picture.resize(width, height, layout.intermediate_width, layout.intermediate_height);
    picture.update(std::span<const std::uint8_t, vga::kScreenBytes>(f.screen.data(), vga::kScreenBytes), f.dac);
    std::vector<std::uint32_t> argb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    picture.write_rows({0, height}, argb.data(), width * 4);
    std::vector<std::uint8_t> out;
    out.reserve(argb.size() * 3);
    for (const std::uint32_t p : argb) {
      out.push_back(static_cast<std::uint8_t>(p >> 16));
      out.push_back(static_cast<std::uint8_t>(p >> 8));
      out.push_back(static_cast<std::uint8_t>(p));
    }
    return out;
  }
};

// Snapshot `rgb` at 320 x 240 as a GIF shows it: each group of five screen
// rows as six, its third row twice, no row blended.
inline std::vector<std::uint8_t> gif_rows(const std::vector<std::uint8_t>& rgb) {
  const std::size_t row_bytes = vga::kWidth * 3;
  std::vector<std::uint8_t> out;
  for (std::size_t y = 0; y < 200; ++y) {
    for (int repeat = 0; repeat < (y % 5 == 2 ? 2 : 1); ++repeat) {
      out.insert(out.end(), rgb.begin() + static_cast<std::ptrdiff_t>(y * row_bytes),
                 rgb.begin() + static_cast<std::ptrdiff_t>((y + 1) * row_bytes));
    }
  }
  return out;
}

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

inline double mean_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 256;
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(a[i] - b[i]);
  return sum / static_cast<double>(a.size());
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
