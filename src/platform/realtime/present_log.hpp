// The present log (--present-log): what a real-time player showed and when
// keys came, for the tests that hold a window to the headless timeline.
//
// PLATFORM: any real-time host with files (the SDL window, the Win32 window).
// LIMITATIONS: written at the end (commit), as every output is; a show
//   ended by a signal writes none, and the log before stays.
// DEPENDENCIES: the output module, the trace digest.
//
// One line per event, refresh numbers of the timeline:
//   present R D   refresh R was presented; D is the trace digest of its record alone
//   key R C       keystroke C (hex) reached the keyboard buffer during refresh R
//   close R       the window was closed during refresh R
// A headless run with the same keys at the same refreshes takes, for every
// presented R, a snapshot whose record has digest D.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "base/output_file.hpp"
#include "platform/sim/sim_pc.hpp"

namespace intro::platform::realtime {

class PresentLog {
 public:
  // No log when `path` is empty.
  explicit PresentLog(const std::string& path);
  // Empty, or why the log cannot be written.
  std::string error() const { return out_ && !out_->file() ? out_->error() : std::string(); }
  void present(const sim::Snapshot& s);
  void key(std::uint32_t refresh, std::uint16_t code);
  void close(std::uint32_t refresh);
  bool commit() { return !file() || out_->commit(); }
  std::string commit_error() const { return out_ ? out_->error() : std::string(); }

 private:
  std::FILE* file() const { return out_ ? out_->file() : nullptr; }
  std::unique_ptr<base::OutputFile> out_;
};

}  // namespace intro::platform::realtime
