// An opaque colour as the records store it: three bytes, written [r,g,b].
#pragma once

#include <cstdint>

namespace lumeko {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  bool operator==(const Rgb&) const = default;
};

}  // namespace lumeko
