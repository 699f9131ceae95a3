// introkit export --win: an intro as a Windows program, intro_player.exe
// with the intro's block and music appended.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "audio/music.hpp"
#include "kit/front_end.hpp"
#include "core/intro_data.hpp"

namespace intro::kit {

// intro_player.exe as this introkit was built with it; empty when it was
// built without the Windows player (no mingw-w64 or tools/win_libs.sh).
std::span<const std::uint8_t> win_exe_template();

struct MadeWinExe {
  std::vector<std::uint8_t> bytes;  // empty when refused
  std::string error;
};

// `player` with `block` and `music` (if any) appended and the record in its
// ".intro" section saying where they lie. Refuses a file that is not a PE
// program with an empty record and nothing appended yet.
MadeWinExe make_win_exe(std::span<const std::uint8_t> player, std::span<const std::uint8_t, kBlockBytes> block,
                        const audio::Music* music = nullptr);

// What export --win makes of `block` (and `music`, if any): the program, or
// why there is none (no Windows player in this build; the whole message).
struct WinExport {
  std::vector<std::uint8_t> bytes;  // empty when refused
  std::string error;
};
// A refused module's message ends with `front`'s own way to leave it out.
WinExport make_win_export(std::span<const std::uint8_t, kBlockBytes> block, const audio::Music* music = nullptr,
                          FrontEnd front = FrontEnd::command_line);
// The same from `player` (intro_player.exe as the studio holds it) in place
// of the one built into this program; `player` is not empty.
WinExport make_win_export(std::span<const std::uint8_t> player, std::span<const std::uint8_t, kBlockBytes> block,
                          const audio::Music* music, FrontEnd front = FrontEnd::command_line);

// Why `name` (the file name of a Windows program to write) will not run as
// a program; empty when it ends in .exe.
std::string win_name_warning(const std::string& name);

}  // namespace intro::kit
