// Animated avatars and covers: the first five seconds of a GIF, APNG or
// animated WebP sampled at a fixed rate into frames of a fixed size, laid out
// on one sprite sheet and encoded within a byte budget.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "profile/image_codec.h"
#include "records/result.h"

namespace lumeko {

inline constexpr std::uint32_t kAnimationCanvasSideMax = 4096;       // pixels
inline constexpr std::uint64_t kAnimationCanvasPixelsMax = 4194304;  // 4 Mpx
inline constexpr std::size_t kAnimationSourceFramesMax = 250;
inline constexpr std::uint32_t kAnimationWindowMs = 5000;
inline constexpr std::uint64_t kGifDecoderBytes = 50000000;
inline constexpr std::uint64_t kFrameDecodeBytes = 67108864;  // 64 MiB
inline constexpr std::uint32_t kFrameDelayMinMs = 20;         // delays below 21 ms
inline constexpr std::uint32_t kFrameDelayMaxMs = 1500;

inline constexpr std::uint32_t kAvatarFrameSide = 88;
inline constexpr std::uint32_t kAvatarFrameRate = 12;
inline constexpr std::uint32_t kAvatarSheetColumns = 8;
inline constexpr std::size_t kAvatarSheetBudget = 77500;  // bytes
inline constexpr std::uint32_t kBannerFrameWidth = 324;
inline constexpr std::uint32_t kBannerFrameHeight = 108;
inline constexpr std::uint32_t kBannerFrameRate = 10;
inline constexpr std::uint32_t kBannerSheetColumns = 5;
inline constexpr std::size_t kBannerSheetBudget = 49500;  // bytes

// Opaque colour under JPEG sheets.
inline constexpr Rgb kSheetBackground{26, 32, 45};

// N >= 2 frames of w x h (RGBA) sampled at `rate` frames a second, or the
// Russian error text.
Result<std::vector<RgbaImage>> import_animated_frames(std::span<const std::uint8_t> bytes,
                                                      std::uint32_t w, std::uint32_t h,
                                                      std::uint32_t rate);

// Frames on one transparent sheet: frame i at column i mod columns, row
// i div columns, with min(N, max_columns) columns.
struct SheetShape {
  std::uint32_t columns = 0;
  std::uint32_t rows = 0;
};
SheetShape sheet_shape(std::size_t frames, std::uint32_t max_columns);
RgbaImage lay_out_sheet(const std::vector<RgbaImage>& frames, std::uint32_t max_columns);

// "ani:" N ":" Base64 of the sheet, or an error text.
Result<std::string> import_animated_avatar(std::span<const std::uint8_t> bytes);
// "banner:" N ":" Base64 of the sheet, or an error text.
Result<std::string> import_animated_banner(std::span<const std::uint8_t> bytes);

// The sheet sizes and qualities `encode_sprite_sheet` tries for a sheet of
// width x height in columns x rows cells (steps larger than the sheet left out).
struct SheetTry {
  std::uint32_t cell_width;
  std::uint32_t cell_height;
  int quality;
  bool operator==(const SheetTry&) const = default;
};
std::vector<SheetTry> sprite_sheet_tries(std::uint32_t width, std::uint32_t height,
                                         std::uint32_t columns, std::uint32_t rows);

// The sheet flattened over the sheet background and JPEG-encoded at the first
// step of the scale and quality ladder that fits the budget (bytes).
Result<std::vector<std::uint8_t>> encode_sprite_sheet(const RgbaImage& sheet, std::size_t budget,
                                                      std::uint32_t columns, std::uint32_t rows);

}  // namespace lumeko
