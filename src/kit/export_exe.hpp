// introkit export --exe: an intro as a DOS program, INTRO.EXE with its block.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "audio/music.hpp"
#include "core/intro_data.hpp"
#include "kit/front_end.hpp"

namespace intro::kit {

// INTRO.EXE as this introkit was built with it; empty when it was built
// without the DOS build.
std::span<const std::uint8_t> dos_exe_template();

// Why INTRO.EXE will not play `music` (its format, what it lacks, what to do
// with the module instead), or empty when it will: the one rule for export
// --exe, check and the studio alike. The way to make INTRO.EXE without it
// is each front end's own (exe_without_music in kit/front_end.hpp), added
// after this as ", or ...".
std::string dos_music_refusal(const audio::Music& music);

// What INTRO.EXE's mixer will make of `music` on a slow PC, when it plays it
// (dos_music_refusal empty): a warning naming the DOSBox cycles below which
// it lowers its rate and interpolation and below which it falls silent, if
// the module needs more than a 10,000-cycle PC (a fast 386) for its full
// sound; empty otherwise. An estimate from the module's channels and
// tempo, as the program measures its mixer at start-up.
std::string dos_music_warning(const audio::Music& music);

struct MadeExe {
  std::vector<std::uint8_t> bytes;  // empty when refused
  std::string error;
};

// `exe` with `block` in place of its own, where the block record in its
// header says it lies, and `music` (if any) appended for the program to play,
// its volume, loop and start order in the module record. Refuses a file whose
// header or records do not hold, a module the program cannot play (saying
// how `front` makes INTRO.EXE without it) and one that does not fit in its
// memory.
MadeExe make_exe(std::span<const std::uint8_t> exe, std::span<const std::uint8_t, kBlockBytes> block,
                 const audio::Music* music = nullptr, FrontEnd front = FrontEnd::command_line);

// Why `name` (the file name of a DOS program to write) will not be run by
// that name under DOS; empty when it is a DOS 8.3 name ending in .EXE.
std::string dos_name_warning(const std::string& name);

// What export --exe makes of `block` (and `music`, if any): the program,
// or why there is none (no DOS build, the music refused; the whole message).
struct ExeExport {
  std::vector<std::uint8_t> bytes;  // empty when refused
  std::string error;
};
ExeExport make_exe_export(std::span<const std::uint8_t, kBlockBytes> block, const audio::Music* music = nullptr);

}  // namespace intro::kit
