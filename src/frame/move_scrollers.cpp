// move_scrollers: the vertical bounce of both strips.
#include <cstdint>

#include "frame/frame.hpp"

namespace intro {
namespace {

void move_one(VerticalMotion m) {
  m.previous_top = m.top;
  const std::uint8_t direction = m.direction;
  if (direction == kDirectionStand) return;
  const std::uint16_t step = m.vertical_step;
  // The move is made first and tested afterwards, and only against the limit
  // on the side of travel; both tests are strict.
  if (direction == kDirectionUp) {
    m.top -= step;
    if (m.top < m.top_min) {
      m.direction = kDirectionDown;
      m.top += step;
    }
  } else {
    m.top += step;
    if (m.top > m.top_max) {
      m.direction = kDirectionUp;
      m.top -= step;
    }
  }
}

}  // namespace

void move_scrollers(Intro& intro) {
  move_one(intro.data.motion(1));
  move_one(intro.data.motion(2));
}

}  // namespace intro
