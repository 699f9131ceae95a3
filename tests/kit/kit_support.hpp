// Helpers for the introkit tests: file writing, running introkit (the scratch
// folder and reading files back are in command.hpp).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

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
