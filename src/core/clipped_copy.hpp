// Block moves that stay inside their buffers whatever the offsets say.
//
// With a block inside its limits every move below lies wholly inside its
// buffers and is one memmove. A block outside the limits can ask for moves
// that run past the block, the back buffer or the screen; those bytes are
// left out, so the engine stays memory-safe on any block. What such a block
// shows is not defined, only that nothing outside the buffers is touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace intro {

// Moves `count` bytes from src[src_at] to dst[dst_at] as memmove does
// (overlap allowed when dst and src are the same buffer); bytes whose source
// or destination falls outside its span are not moved.
inline void move_clipped(std::span<std::uint8_t> dst, std::size_t dst_at, std::span<const std::uint8_t> src,
                         std::size_t src_at, std::size_t count) {
  if (dst_at >= dst.size() || src_at >= src.size()) return;
  std::size_t n = count;
  if (n > dst.size() - dst_at) n = dst.size() - dst_at;
  if (n > src.size() - src_at) n = src.size() - src_at;
  if (n != 0) std::memmove(dst.data() + dst_at, src.data() + src_at, n);
}

}  // namespace intro
