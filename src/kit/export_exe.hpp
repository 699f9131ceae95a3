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
// header says it lies, and `module` (if not empty) appended for the program to
// play. Refuses a file whose header or records do not hold, a module the
// program cannot play and one that does not fit in its memory.
MadeExe make_exe(std::span<const std::uint8_t> exe, std::span<const std::uint8_t, kBlockBytes> block,
                 std::span<const std::uint8_t> module = {});

// Why `name` (the file name of a DOS program to write) will not be run by
// that name under DOS; empty when it is a DOS 8.3 name ending in .EXE.
std::string dos_name_warning(const std::string& name);

// Writes `block` (and `module`, the intro's music, if not empty) as a DOS
// program to `out`; warns on a name DOS cannot run by. Returns the exit code:
// 0 written, 1 not written (error printed), 2 the module is refused (nothing
// written).
int export_exe(const std::filesystem::path& out, std::span<const std::uint8_t, kBlockBytes> block,
               std::span<const std::uint8_t> module = {});

}  // namespace intro::kit
