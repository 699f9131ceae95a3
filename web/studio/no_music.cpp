// The studio built without libopenmpt: a manifest's [music] is refused with
// the reason, everything else builds as introkit builds it.
#include "audio/music_render.hpp"

namespace intro::audio {

ModuleInfo describe_module(std::span<const std::uint8_t>) {
  throw ModuleError("this studio was built without libopenmpt, so it cannot read a module (tools/web_libs.sh builds it)");
}

}  // namespace intro::audio
