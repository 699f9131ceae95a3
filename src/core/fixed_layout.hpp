// The check every fixed layout of the project makes at compile time: its
// fields, in order, tile exactly `total` bytes from byte 0 without a gap or
// an overlap. Used by the data block's table and the DOS program's header.
#pragma once

#include <cstdint>

namespace intro {

// `fields` is a sequence of records with `offset` and `bytes`, in order.
template <typename Fields>
constexpr bool tiles_exactly(const Fields& fields, std::uint32_t total) {
  std::uint32_t next = 0;
  for (const auto& f : fields) {
    if (f.offset != next || f.bytes == 0) return false;
    next += f.bytes;
  }
  return next == total;
}

}  // namespace intro
