// Re-encoding a still picture for a profile value: scaled into the box of its
// kind and written as a JPEG whose Base64 text fits the kind's budget.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/result.h"

namespace lumeko {

// 8-bit red, green and blue, rows top to bottom.
struct RgbImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

struct ImageKind {
  std::uint32_t width = 0;  // box, pixels
  std::uint32_t height = 0;
  bool fill = true;        // cover the box and cut the overflow; else fit inside
  std::size_t budget = 0;  // Base64 characters
};

ImageKind image_kind(std::string_view kind);

// Tries the quality ladder, shrinking the box by 15 % after each try that
// misses the budget. Fitting kinds are not handled here yet.
Result<std::string> recompress_image(const RgbImage& image, std::string_view kind);

}  // namespace lumeko
