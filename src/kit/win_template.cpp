// The intro_player.exe that introkit export --win starts from: embedded by
// the Windows build (src/platform/windows/windows_player.cmake, or the
// Windows build's own), or none.
#include <cstddef>
#include <cstdint>
#include <span>

namespace intro::kit {

#ifdef INTRO_HAVE_WIN_PLAYER
namespace win_exe {
extern const std::size_t intro_player_size;
extern const std::uint8_t intro_player[];
}  // namespace win_exe

std::span<const std::uint8_t> win_exe_template() { return {win_exe::intro_player, win_exe::intro_player_size}; }
#else
std::span<const std::uint8_t> win_exe_template() { return {}; }
#endif

}  // namespace intro::kit
