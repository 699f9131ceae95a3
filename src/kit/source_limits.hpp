// The block's broken limits told where the manifest and its texts set them.
//
// Used by introkit build once a manifest's block is made: a limit that only
// the whole block can break (a window whose three parts do not add up to
// 320, a {faster} that takes speed_index past 3) is named at the value that
// was written, or at the text code, with the sum or the value reached.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/intro_data.hpp"
#include "kit/source_warnings.hpp"

namespace intro::kit {

// One place and sentence for each limit the block breaks, in check_block's
// order; empty when it breaks none. `manifest` is the file for fields that no
// key of it set (they keep the value of the block as built).
std::vector<std::pair<SourcePlace, std::string>> limits_at_sources(ConstIntroData d, const BuildSources& sources,
                                                                   const std::string& manifest);

// "file:line:column" (or less, as far as it is known).
std::string place_text(const SourcePlace& place);

}  // namespace intro::kit
