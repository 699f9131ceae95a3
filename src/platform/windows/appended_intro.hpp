// The intro that introkit export --win appended to the Windows player: its
// block and its music, read from the program's own file where the record
// in its ".intro" section says they lie (player_record.hpp).
//
// PLATFORM: Windows.
// LIMITATIONS: reads the file the program was started from; a copy that was
//   cut short or changed after export is refused, never played in part.
// DEPENDENCIES: Windows' kernel32, the music description (audio/music.hpp).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "audio/music.hpp"
#include "core/intro_data.hpp"

namespace intro::platform::windows {

struct AppendedIntro {
  std::array<std::uint8_t, kBlockBytes> block{};
  std::optional<audio::Music> music;
};

// The appended intro, or nullopt with `why` set: nothing appended (the
// template itself), or a file that does not hold what its record says.
std::optional<AppendedIntro> read_appended_intro(std::string& why);

}  // namespace intro::platform::windows
