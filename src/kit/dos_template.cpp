// The INTRO.EXE that introkit export --exe starts from: embedded by the DOS
// build (src/platform/dos/dos_build.cmake), or none.
#include <cstddef>
#include <cstdint>
#include <span>

namespace intro::kit {

#ifdef INTRO_HAVE_DOS_EXE
namespace dos_exe {
extern const std::size_t intro_exe_size;
extern const std::uint8_t intro_exe[];
}  // namespace dos_exe

std::span<const std::uint8_t> dos_exe_template() { return {dos_exe::intro_exe, dos_exe::intro_exe_size}; }
#else
std::span<const std::uint8_t> dos_exe_template() { return {}; }
#endif

}  // namespace intro::kit
