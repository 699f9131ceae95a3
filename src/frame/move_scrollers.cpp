// move_scrollers: the vertical bounce of both strips.
#include <cstdint>

#include "frame/frame.hpp"

namespace intro {
namespace {

void move_one(IntroData d, int n) {
  d.previous_top(n) = d.top(n);
  const std::uint8_t direction = d.direction(n);
  if (direction == kDirectionStand) return;
  Word16 top = d.top(n);
  const std::uint16_t step = d.vertical_step(n);
  // The move is made first and tested afterwards, and only against the limit
  // on the side of travel; both tests are strict.
  if (direction == kDirectionUp) {
    top -= step;
    if (top < d.top_min(n)) {
      d.direction(n) = kDirectionDown;
      top += step;
    }
  } else {
    top += step;
    if (top > d.top_max(n)) {
      d.direction(n) = kDirectionUp;
      top -= step;
    }
  }
}

}  // namespace

void move_scrollers(Intro& intro) {
  move_one(intro.data, 1);
  move_one(intro.data, 2);
}

}  // namespace intro
