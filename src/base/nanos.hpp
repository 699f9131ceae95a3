// Time on a host's steady clock in nanoseconds: the players' one unit of wall time.
#pragma once

#include <cstdint>

namespace intro::base {

using Nanos = std::int64_t;  // a point on the host's steady clock, or a span of it

}  // namespace intro::base
