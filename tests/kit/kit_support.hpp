// Helpers for the introkit tests: file writing, running introkit (the scratch
// folder and reading files back are in command.hpp).
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "command.hpp"
#include "kit/source_error.hpp"

namespace intro::testing {

// What `f` was refused with: the message of the SourceError it threw, or
// "(accepted)" when it threw none.
template <typename F>
std::string refusal(F&& f) {
  try {
    f();
  } catch (const kit::SourceError& e) {
    return e.what();
  }
  return "(accepted)";
}

inline void write_text(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
}

// A program run with a pipe to its standard input and one from its standard
// output and error together, whose output a test waits for as it comes
// (poll on the pipe, no fixed sleep); killed and reaped when it goes.
class Running {
 public:
  explicit Running(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env = {}) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      ::dup2(out[1], STDERR_FILENO);
      for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~Running() {
    if (to_ >= 0) ::close(to_);
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (from_ >= 0) ::close(from_);
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

  pid_t pid() const { return pid_; }
  const std::string& output() const { return output_; }

  // Waits up to `limit` until `text` comes in the output after what the
  // waits before took; true when it came (the output up to it is taken).
  bool wait_for(std::string_view text, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (true) {
      if (const std::size_t at = output_.find(text, taken_); at != std::string::npos) {
        taken_ = at + text.size();
        return true;
      }
      if (!read_some(until)) return false;
    }
  }

  // Waits up to `limit` until `text` is anywhere in the output, whatever
  // the waits before took: for lines whose order against others is not fixed.
  bool wait_for_anywhere(std::string_view text, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (output_.find(text) == std::string::npos) {
      if (!read_some(until)) return false;
    }
    return true;
  }

  // Whether `text` came since the last wait_for, without waiting.
  bool came(std::string_view text) const { return output_.find(text, taken_) != std::string::npos; }

  // Bytes to its standard input.
  void type(std::string_view bytes) { (void)!::write(to_, bytes.data(), bytes.size()); }

  // Waits up to `limit` for its output to end (it and every child that
  // shares the pipe have gone), then for it: its wait status.
  std::optional<int> wait_end(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (read_some(until)) {
    }
    if (!ended_) return std::nullopt;
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) return std::nullopt;
    status_ = status;
    return status;
  }

 private:
  // Appends what the pipe has, waiting for it until `until`; false at the
  // end of the output or at `until`.
  bool read_some(std::chrono::steady_clock::time_point until) {
    if (ended_) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{from_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buf[4096];
    const ssize_t n = ::read(from_, buf, sizeof buf);
    if (n <= 0) {
      ended_ = true;
      return false;
    }
    output_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  std::string output_;
  std::size_t taken_ = 0;
  bool ended_ = false;
  std::optional<int> status_;
};

// Runs introkit with `args` (already quoted for the shell).
inline CommandResult run_introkit(const std::string& args) {
  return run_command(std::string("'") + INTRO_KIT + "' " + args);
}

// An Impulse Tracker module of one empty pattern, played once: libopenmpt
// reads it; INTRO.EXE has no IT player.
inline std::vector<std::uint8_t> small_it() {
  std::vector<std::uint8_t> b(0xC0, 0);
  std::memcpy(b.data(), "IMPM", 4);
  std::memcpy(b.data() + 4, "it tune", 7);
  auto u16 = [&b](std::size_t at, unsigned v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  u16(0x20, 2);       // orders: 0 and the end mark
  u16(0x26, 1);       // one pattern
  u16(0x28, 0x0214);  // made with, and for, version 2.14
  u16(0x2A, 0x0214);
  u16(0x2C, 9);       // stereo, linear slides
  b[0x30] = 128;      // global volume
  b[0x31] = 48;       // mixing volume
  b[0x32] = 6;        // speed
  b[0x33] = 125;      // tempo
  b[0x34] = 128;      // separation
  for (std::size_t i = 0; i < 64; ++i) b[0x40 + i] = 32, b[0x80 + i] = 64;
  b.push_back(0);
  b.push_back(255);
  const std::uint32_t pattern = static_cast<std::uint32_t>(b.size()) + 4;
  for (int k = 0; k < 4; ++k) b.push_back(static_cast<std::uint8_t>(pattern >> (8 * k)));
  const std::uint8_t head[8] = {64, 0, 64, 0, 0, 0, 0, 0};  // 64 bytes of 64 rows, each only its end mark
  b.insert(b.end(), head, head + 8);
  b.resize(b.size() + 64, 0);
  return b;
}

}  // namespace intro::testing
