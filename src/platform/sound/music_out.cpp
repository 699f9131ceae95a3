// The music alone on SDL's sound device, as the window and the terminal play it.
#include "platform/sound/music_out.hpp"

#include "platform/sound/sound_device.hpp"

namespace intro::platform::sound {

std::unique_ptr<MusicOut> open_music_out(const audio::Music& music, std::uint32_t from, std::uint32_t exit_refreshes) {
  return std::make_unique<SoundDevice>(&music, from, exit_refreshes);
}

}  // namespace intro::platform::sound
