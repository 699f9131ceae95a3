// The limits a block must respect, checked before a block from outside is played.
//
// The engine itself tests none of them, as the original does not; hosts and
// tools check a block here first. Every limit is tested and each violation is
// reported on its own, with the field, its offset, the value found and the
// limit, so that a person can mend the block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/intro_data.hpp"

namespace intro {

struct Violation {
  const char* field = "";       // field name as in the layout table
  int scroller = 0;             // 1 or 2 for a scroller's field, else 0
  std::uint32_t offset = 0;     // byte offset in the block
  std::int32_t value = 0;       // the value found (or reached)
  const char* limit = "";       // what is allowed
  std::int32_t text_at = -1;    // for limits reached by the text codes: the code's byte in its text
};

// Checks every limit; writes up to `capacity` violations to `out` (tables,
// cycling, then scroller 1 and 2) and returns how many there are in all.
std::size_t check_block(IntroData data, Violation* out, std::size_t capacity);

}  // namespace intro
