// The music alone on Windows' waveOut, as the Windows player plays it.
#include "platform/sound/music_out.hpp"

#include "platform/win32/wave_out_music.hpp"

namespace intro::platform::sound {

std::unique_ptr<MusicOut> open_music_out(const audio::Music& music, std::uint32_t from, std::uint32_t) {
  return std::make_unique<win32::WaveOutMusic>(&music, from);
}

}  // namespace intro::platform::sound
