// Helpers for the introkit tests: file writing, running introkit (the scratch
// folder and reading files back are in command.hpp).
#pragma once

#include <cstdint>
#include <cstdlib>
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

}  // namespace intro::testing
