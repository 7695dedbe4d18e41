// The monitors of the X display as XRandR reports them: one rectangle in
// pixels per active monitor, primary first, then in the server's order.
#pragma once

#include <cstdint>
#include <vector>

namespace lumeko::os {

struct Monitor {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  bool primary = false;
};

// Read over a short-lived display connection of its own; empty when there is
// no display or no XRandR 1.5.
std::vector<Monitor> list_monitors();

}  // namespace lumeko::os
