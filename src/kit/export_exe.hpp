// introkit export --exe: an intro as a DOS program, INTRO.EXE with its block.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/intro_data.hpp"

namespace intro::kit {

// INTRO.EXE as this introkit was built with it; empty when it was built
// without the DOS build.
std::span<const std::uint8_t> dos_exe_template();

struct MadeExe {
  std::vector<std::uint8_t> bytes;  // empty when refused
  std::string error;
};

// `exe` with `block` in place of its own, where the block record in its
// header says it lies. Refuses a file whose header or record does not hold.
MadeExe make_exe(std::span<const std::uint8_t> exe, std::span<const std::uint8_t, kBlockBytes> block);

// Writes `block` as a DOS program to `out`. Returns the exit code: 0 written,
// 1 not written (error printed).
int export_exe(const std::filesystem::path& out, std::span<const std::uint8_t, kBlockBytes> block);

}  // namespace intro::kit
