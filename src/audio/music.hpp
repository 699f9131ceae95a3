// The music that plays with an intro: a tracker module and how to play it.
//
// It travels beside the block, never in it: the block stays exactly what
// the engine reads. A manifest names it in [music], `intro --music FILE`
// adds it to a block file, and an exported page or a recording carries it
// along. The engine never sees it; the hosts play it on the display's
// timeline (music_timeline.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace intro::audio {

// The largest module file read: far more than any tune of this kind needs.
inline constexpr std::size_t kMaxModuleBytes = 16 << 20;

struct Music {
  std::string name;                        // the file it came from, for messages and introkit show
  std::vector<std::uint8_t> module;        // the module file's bytes, as read
  std::uint32_t volume = 100;              // 0 to 100: the module's samples times volume / 100
  bool loop = true;                        // false: silence once the song has ended
  std::optional<std::uint32_t> start_order;  // the order the song starts from; its own start when not given
};

}  // namespace intro::audio
