// Decoding and encoding of pictures for profile values and attachments: every
// picture from outside has its sides read from its header and checked against
// the caller's limits before any pixel memory is allocated. Safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "records/result.h"
#include "records/rgb.h"

namespace lumeko {

// 8-bit red, green and blue, rows top to bottom.
struct RgbImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// 8-bit red, green, blue and straight alpha, rows top to bottom.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
  bool operator==(const RgbaImage&) const = default;
};

enum class ImageFormat { unknown, png, jpeg, webp, gif };
ImageFormat sniff_image_format(std::span<const std::uint8_t> bytes);

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const ImageSize&) const = default;
};
// The sides a file declares in its header (a GIF's logical screen, a WebP's
// canvas); none when the header cannot be read.
std::optional<ImageSize> read_image_size(std::span<const std::uint8_t> bytes);

// Decoding memory allowed for a side limit: 24 MiB up to 2000 pixels a side,
// 256 MiB above.
inline constexpr std::uint64_t kDecodeBytesSmall = 25165824;
inline constexpr std::uint64_t kDecodeBytesLarge = 268435456;
inline constexpr std::uint32_t kDecodeSmallSideMax = 2000;
std::uint64_t decode_memory_limit(std::uint32_t side_limit);

// A PNG, JPEG, WebP or GIF (its first frame; an animated WebP also gives its
// first frame) as RGBA; none when the bytes do not decode, a side is 0 or
// above the limit, or the pixels would need more than the decoding memory.
std::optional<RgbaImage> decode_image_limited(std::span<const std::uint8_t> bytes,
                                              std::uint32_t side_limit);

RgbImage drop_alpha(const RgbaImage& image);
RgbaImage add_alpha(const RgbImage& image);
// The picture drawn over an opaque colour with alpha blending.
RgbImage flatten_over(const RgbaImage& image, Rgb background);

// Scaling. Bilinear (triangle) filters widen with the reduction so that every
// source pixel contributes.
// Covers w x h and cuts the overflow equally from both sides.
RgbaImage scale_cover(const RgbaImage& image, std::uint32_t w, std::uint32_t h);
RgbImage scale_cover(const RgbImage& image, std::uint32_t w, std::uint32_t h);
// Exactly w x h, aspect ratio not kept.
RgbImage scale_exact(const RgbImage& image, std::uint32_t w, std::uint32_t h);
// The size that fits inside w x h keeping the aspect ratio (at least 1 x 1).
ImageSize fit_size(std::uint32_t width, std::uint32_t height, std::uint32_t w, std::uint32_t h);
// Fast reduction (or enlargement) to a size: every target pixel the mean of
// the source pixels it covers (nearest pixel when enlarging).
RgbImage scale_box(const RgbImage& image, std::uint32_t w, std::uint32_t h);

Result<std::vector<std::uint8_t>> encode_jpeg(const RgbImage& image, int quality);
Result<std::vector<std::uint8_t>> encode_webp_lossless(const RgbaImage& image);

}  // namespace lumeko
