// The limits check's findings as text, for every host that refuses a block:
// the player, introkit and the web page.
//
// Hosted (strings on the heap), so not part of the freestanding engine; it
// only formats what check_block finds.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/block_limits.hpp"
#include "core/intro_data.hpp"

namespace intro {

// `v` as "0x" and `digits` upper-case hex digits, as offsets and values are
// written in every message about a block: hex_text(0x5075, 4) is "0x5075".
std::string hex_text(std::uint32_t v, int digits);

// "window_width (1) at offset 0x5075: value 0, expected at least 1"
std::string describe_violation(const Violation& v);

// Every violation of the block, described.
std::vector<std::string> block_violations(ConstBlockSpan block);

}  // namespace intro
