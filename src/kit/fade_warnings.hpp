// What check and build say about the fades' step counts: a fade-in that
// stops short of the picture, a fade-out that the text screen cuts off or
// that holds black for a while.
//
// A fade step takes one refresh and moves every palette component one unit
// towards its goal; the engine does exactly fade_in_steps (or
// fade_out_steps) of them, 0 meaning 256, whatever the picture. These are
// only advice to the maker: the counts stay as written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/intro_data.hpp"

namespace intro::kit {

// A black screen held this long or longer at the end of the fade-out is
// worth a word: a quarter of a second.
inline constexpr std::uint32_t kNoticeableBlackRefreshes = 18;

// The palette entries the show puts on screen: the picture's pixels, the
// initial strips' non-zero bytes, the row colours of the enabled scrollers
// and the {colours} codes in their texts.
std::array<bool, 256> shown_entries(ConstIntroData d);

// One sentence each, starting with the key ("fade_in_steps = 16: ..."),
// without a place: the caller puts the manifest's line or the block's
// offset in front.
struct FadeWarning {
  const Field* field = nullptr;  // fade_in_steps or fade_out_steps
  std::string text;
};
std::vector<FadeWarning> fade_warnings(ConstIntroData d);

}  // namespace intro::kit
