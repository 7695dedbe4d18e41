/*
 * Recognises PNG, JPEG, WebP and GIF by their leading bytes, decodes them to RGBA within side and
 * memory limits, and converts, resizes and encodes pixel buffers. Decoding starts at
 * decode_image_limited: the sides are read from the header and checked first, and only then does
 * the decoder for the format allocate its output. Animated WebP and GIF pass through
 * read_animation, stopped after one frame. Buffers are packed rows of 3 or 4 bytes a pixel; the
 * converters and resizers index them by the sides without checking the length, so callers must
 * keep the two in agreement. No mutable state is shared between calls.
 */
#include "profile/image_codec.h"

#include <png.h>
// clang-format off
#include <cstdio>  // jpeglib.h needs FILE
#include <jpeglib.h>
// clang-format on
#include <turbojpeg.h>
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <memory>

#include "profile/animation_decode.h"

namespace lumeko {
namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Big-endian, as PNG stores its numbers: 00 00 02 80 gives 640. Bytes are widened before shifting
// because they would otherwise promote to signed int. Four readable bytes are required.
std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

// Tests the sides and the 4-byte RGBA output against the limits. The product is taken in 64 bits:
// 65536 x 65536 would wrap to 0 in 32 and pass as tiny.
bool within(ImageSize size, std::uint32_t side_limit, std::uint64_t memory) {
  if (size.width == 0 || size.height == 0) return false;
  if (size.width > side_limit || size.height > side_limit) return false;
  return std::uint64_t{size.width} * size.height * 4 <= memory;
}

struct TjFree {
  void operator()(void* handle) const { tjDestroy(handle); }
};

struct JpegHeader {
  ImageSize size;
  bool progressive = false;  // the decoder then holds every coefficient of the picture at once
};

struct JpegErrors {
  // Must stay the first member: libjpeg hands back only a pointer to the manager, and jpeg_escape
  // casts it to the whole struct to reach the jump buffer.
  jpeg_error_mgr manager;
  std::jmp_buf escape;
};

// libjpeg requires error_exit not to return, and its default ends the process. Jumping back to the
// setjmp in jpeg_header turns a bad file into an empty result instead.
[[noreturn]] void jpeg_escape(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->escape, 1);
}
// Replaces the default handler, which can print warnings to stderr.
void jpeg_quiet(j_common_ptr, int) {}

// The frame header as libjpeg reads it before decoding: the sides and whether
// the frame is progressive. Markers between the start of the file and the
// frame are skipped by the decoder's own rules, so no marker can hide the
// frame from this check and not from the decoding.
std::optional<JpegHeader> jpeg_header(std::span<const std::uint8_t> bytes) {
  jpeg_decompress_struct info{};
  JpegErrors errors{};
  // The error manager has to be in place before jpeg_create_decompress, which already reports its
  // errors through it.
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = jpeg_escape;
  errors.manager.emit_message = jpeg_quiet;
  // Nothing with a destructor lives between here and the decoder's calls.
  if (setjmp(errors.escape) != 0) {
    // Errors from any libjpeg call below land here. As info starts zeroed, destroying it does
    // nothing if creation failed before setting up its memory.
    jpeg_destroy_decompress(&info);
    return std::nullopt;
  }
  jpeg_create_decompress(&info);
  // The source is not copied, so bytes must stay alive until the decompressor is destroyed.
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  // TRUE makes a stream holding only tables, with no image, an error.
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || info.image_width == 0 ||
      info.image_height == 0) {
    jpeg_destroy_decompress(&info);
    return std::nullopt;
  }
  // The values are copied out before the decompressor that holds them is destroyed.
  const JpegHeader header{{info.image_width, info.image_height}, info.progressive_mode != 0};
  jpeg_destroy_decompress(&info);
  return header;
}

// Bytes a picture needs while decoding: the RGBA output, and for a progressive
// JPEG up to three 16-bit coefficients a pixel as well.
std::uint64_t decode_bytes(ImageFormat format, std::span<const std::uint8_t> bytes,
                           ImageSize size) {
  const std::uint64_t pixels = std::uint64_t{size.width} * size.height;
  if (format != ImageFormat::jpeg) return pixels * 4;
  const auto header = jpeg_header(bytes);
  // A 4000 x 3000 progressive JPEG counts 120,000,000 bytes, a baseline one 48,000,000. The 6
  // extra bytes are three coefficients of 2 bytes each.
  return header && header->progressive ? pixels * (4 + 6) : pixels * 4;
}

std::optional<RgbaImage> decode_png(std::span<const std::uint8_t> bytes, ImageSize size) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
  // The buffer is sized from the sides already checked, while libpng writes by the sides it parsed
  // itself, so the two must agree.
  if (image.width != size.width || image.height != size.height) {
    // An early exit has to release the read state opened above. After a successful
    // png_image_finish_read libpng has already released it.
    png_image_free(&image);
    return std::nullopt;
  }
  image.format = PNG_FORMAT_RGBA;
  RgbaImage out{size.width, size.height,
                std::vector<std::uint8_t>(std::size_t{size.width} * size.height * 4)};
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

std::optional<RgbaImage> decode_jpeg(std::span<const std::uint8_t> bytes, ImageSize size) {
  // The deleter destroys the handle on every return path.
  std::unique_ptr<void, TjFree> tj(tjInitDecompress());
  if (!tj) return std::nullopt;
  RgbaImage out{size.width, size.height,
                std::vector<std::uint8_t>(std::size_t{size.width} * size.height * 4)};
  // Pitch 0 means packed rows, and TJPF_RGBA fills the fourth byte with 255. A decoder warning,
  // such as a truncated file, also gives a non-zero result and refuses the picture.
  if (tjDecompress2(tj.get(), bytes.data(), static_cast<unsigned long>(bytes.size()),
                    out.pixels.data(), static_cast<int>(size.width), 0,
                    static_cast<int>(size.height), TJPF_RGBA, 0) != 0)
    return std::nullopt;
  return out;
}

std::optional<RgbaImage> decode_webp(std::span<const std::uint8_t> bytes, ImageSize size,
                                     std::uint64_t memory) {
  WebPBitstreamFeatures features{};
  if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) return std::nullopt;
  // The simple decoder handles still pictures only; animations take the path through
  // read_animation below.
  if (!features.has_animation) {
    if (features.width != static_cast<int>(size.width) ||
        features.height != static_cast<int>(size.height))
      return std::nullopt;
    RgbaImage out{size.width, size.height,
                  std::vector<std::uint8_t>(std::size_t{size.width} * size.height * 4)};
    if (!WebPDecodeRGBAInto(bytes.data(), bytes.size(), out.pixels.data(), out.pixels.size(),
                            static_cast<int>(size.width) * 4))
      return std::nullopt;
    return out;
  }
  // An animation: its first frame on the canvas.
  std::optional<RgbaImage> first;
  // The limits admit just the canvas already checked and one frame, with the caller's whole memory
  // budget for canvas and frame buffers together.
  AnimationLimits limits{std::max(size.width, size.height), std::uint64_t{size.width} * size.height,
                         1, memory};
  const auto status =
      read_animation(bytes, ImageFormat::webp, limits, [&](const RgbaImage& canvas, std::uint32_t) {
        first = canvas;
        // Stopping from the sink still reports ok. If the animation ended with no frame, the
        // status would be ok too and first would stay empty, which callers see as a failed decode.
        return false;
      });
  if (status != AnimationStatus::ok) return std::nullopt;
  return first;
}

std::optional<RgbaImage> decode_gif(std::span<const std::uint8_t> bytes, ImageSize size,
                                    std::uint64_t memory) {
  std::optional<RgbaImage> first;
  // As for animated WebP: one frame, and the memory limit also covers the frame buffers, which
  // decode_bytes does not count for GIF.
  AnimationLimits limits{std::max(size.width, size.height), std::uint64_t{size.width} * size.height,
                         1, memory};
  const auto status =
      read_animation(bytes, ImageFormat::gif, limits, [&](const RgbaImage& canvas, std::uint32_t) {
        first = canvas;
        return false;
      });
  if (status != AnimationStatus::ok) return std::nullopt;
  return first;
}

// Resampling with a triangle filter over a source window (x0, y0, cw, ch in
// source pixels) into dw x dh, C channels. Rows are filtered vertically one
// target row at a time, so no full-size intermediate is held.
struct Taps {
  std::vector<int> first;
  std::vector<int> count;
  std::vector<float> weights;  // count[i] per target, from offsets[i]
  std::vector<std::size_t> offsets;
};

// Maps target pixel centres to source positions. Shrinking 4 pixels to 2 gives scale 2 and, for i
// = 0, centre 0.5: pixels 0, 1 and 2 get 0.75, 0.75 and 0.25, divided by their total 1.75. The
// target must not be 0.
Taps make_taps(std::uint32_t source, double start, double extent, std::uint32_t target) {
  Taps t;
  const double scale = extent / target;  // source pixels per target pixel
  // When shrinking, the filter widens so that source pixels are not skipped; when enlarging, it
  // stays 1 wide and blends neighbours linearly.
  const double support = std::max(1.0, scale);
  t.first.resize(target);
  t.count.resize(target);
  t.offsets.resize(target);
  for (std::uint32_t i = 0; i < target; ++i) {
    const double centre = start + (i + 0.5) * scale - 0.5;
    // The + 1 leaves out a pixel exactly at the filter's edge, whose weight would be 0.
    int lo = static_cast<int>(std::floor(centre - support)) + 1;
    int hi = static_cast<int>(std::floor(centre + support));
    lo = std::max(lo, 0);
    hi = std::min(hi, static_cast<int>(source) - 1);
    // If clipping to the source leaves no pixel, the nearest one is used, so each target has at
    // least one tap.
    if (hi < lo)
      lo = hi = std::clamp(static_cast<int>(std::lround(centre)), 0, static_cast<int>(source) - 1);
    t.first[i] = lo;
    t.count[i] = hi - lo + 1;
    t.offsets[i] = t.weights.size();
    double total = 0;
    for (int s = lo; s <= hi; ++s)
      total += std::max(0.0, 1.0 - std::abs(s - centre) / support);
    for (int s = lo; s <= hi; ++s) {
      const double w = std::max(0.0, 1.0 - std::abs(s - centre) / support);
      // Dividing by the total keeps brightness even at the borders, where part of the filter is
      // cut off.
      t.weights.push_back(static_cast<float>(total > 0 ? w / total : 1.0 / (hi - lo + 1)));
    }
  }
  return t;
}

// Two passes for each target row: source lines are blended into one float row as wide as the
// source, then that row is blended across into dw pixels. Keeping floats between the passes avoids
// rounding twice.
template <int C>
std::vector<std::uint8_t> resample(const std::uint8_t* src, std::uint32_t sw, std::uint32_t sh,
                                   double x0, double y0, double cw, double ch, std::uint32_t dw,
                                   std::uint32_t dh) {
  const Taps tx = make_taps(sw, x0, cw, dw);
  const Taps ty = make_taps(sh, y0, ch, dh);
  std::vector<std::uint8_t> out(std::size_t{dw} * dh * C);
  std::vector<float> row(std::size_t{sw} * C);
  for (std::uint32_t y = 0; y < dh; ++y) {
    // The row is reused for each target line and accumulates, so it has to be cleared first.
    std::fill(row.begin(), row.end(), 0.0f);
    for (int k = 0; k < ty.count[y]; ++k) {
      const float w = ty.weights[ty.offsets[y] + k];
      const std::uint8_t* line = src + std::size_t(ty.first[y] + k) * sw * C;
      for (std::size_t i = 0; i < std::size_t{sw} * C; ++i)
        row[i] += w * line[i];
    }
    std::uint8_t* dst = &out[std::size_t{y} * dw * C];
    for (std::uint32_t x = 0; x < dw; ++x) {
      float acc[C] = {};
      for (int k = 0; k < tx.count[x]; ++k) {
        const float w = tx.weights[tx.offsets[x] + k];
        const float* px = &row[std::size_t(tx.first[x] + k) * C];
        for (int c = 0; c < C; ++c)
          acc[c] += w * px[c];
      }
      // Adding 0.5 before truncation rounds to nearest. The clamp comes before the cast because
      // converting an out-of-range float to an integer is undefined.
      for (int c = 0; c < C; ++c)
        dst[std::size_t{x} * C + c] =
            static_cast<std::uint8_t>(std::clamp(acc[c] + 0.5f, 0.0f, 255.0f));
    }
  }
  return out;
}

struct CoverWindow {
  double x0, y0, cw, ch;
};
// The larger ratio makes the window fill the target on both axes, and the surplus is cropped
// evenly. For 400 x 300 into 100 x 100 the scale is 1/3, the window 300 x 300 and x0 is 50.
CoverWindow cover_window(std::uint32_t sw, std::uint32_t sh, std::uint32_t w, std::uint32_t h) {
  const double scale = std::max(static_cast<double>(w) / sw, static_cast<double>(h) / sh);
  const double cw = w / scale, ch = h / scale;
  return {(sw - cw) / 2.0, (sh - ch) / 2.0, cw, ch};
}

}  // namespace

// Each length test comes before the bytes are compared, so short or empty input falls through to
// unknown. An APNG has the PNG signature and is reported as png.
ImageFormat sniff_image_format(std::span<const std::uint8_t> b) {
  if (b.size() >= 8 && std::memcmp(b.data(), kPngSignature, 8) == 0) return ImageFormat::png;
  if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return ImageFormat::jpeg;
  // Bytes 4 to 7 hold the RIFF size and are not compared.
  if (b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 &&
      std::memcmp(b.data() + 8, "WEBP", 4) == 0)
    return ImageFormat::webp;
  if (b.size() >= 6 &&
      (std::memcmp(b.data(), "GIF87a", 6) == 0 || std::memcmp(b.data(), "GIF89a", 6) == 0))
    return ImageFormat::gif;
  return ImageFormat::unknown;
}

std::optional<ImageSize> read_image_size(std::span<const std::uint8_t> b) {
  switch (sniff_image_format(b)) {
    case ImageFormat::png:
      // IHDR must be the first chunk: 8 bytes of signature, 4 of length and 4 of type put the
      // width at 16 and the height at 20, hence 24 bytes in all.
      if (b.size() < 24 || std::memcmp(b.data() + 12, "IHDR", 4) != 0) return std::nullopt;
      return ImageSize{be32(b.data() + 16), be32(b.data() + 20)};
    case ImageFormat::jpeg: {
      const auto header = jpeg_header(b);
      if (!header) return std::nullopt;
      return header->size;
    }
    case ImageFormat::webp: {
      int w = 0, h = 0;
      if (!WebPGetInfo(b.data(), b.size(), &w, &h) || w <= 0 || h <= 0) return std::nullopt;
      return ImageSize{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
    }
    case ImageFormat::gif:
      if (b.size() < 10) return std::nullopt;
      // GIF stores the canvas sides little-endian: 80 02 gives 640. A side of 0 is returned as it
      // is and left for the caller's check.
      return ImageSize{std::uint32_t{b[6]} | (std::uint32_t{b[7]} << 8),
                       std::uint32_t{b[8]} | (std::uint32_t{b[9]} << 8)};
    case ImageFormat::unknown:
      break;
  }
  return std::nullopt;
}

std::uint64_t decode_memory_limit(std::uint32_t side_limit) {
  return side_limit <= kDecodeSmallSideMax ? kDecodeBytesSmall : kDecodeBytesLarge;
}

std::optional<RgbaImage> decode_image_limited(std::span<const std::uint8_t> bytes,
                                              std::uint32_t side_limit) {
  const auto size = read_image_size(bytes);
  const std::uint64_t memory = decode_memory_limit(side_limit);
  // Runs before any pixel buffer is allocated and also refuses sides of 0.
  if (!size || !within(*size, side_limit, memory)) return std::nullopt;
  const ImageFormat format = sniff_image_format(bytes);
  // Since within() has already checked 4 bytes a pixel, only a progressive JPEG can fail here.
  if (decode_bytes(format, bytes, *size) > memory) return std::nullopt;
  switch (format) {
    case ImageFormat::png:
      return decode_png(bytes, *size);
    case ImageFormat::jpeg:
      return decode_jpeg(bytes, *size);
    case ImageFormat::webp:
      return decode_webp(bytes, *size, memory);
    case ImageFormat::gif:
      return decode_gif(bytes, *size, memory);
    case ImageFormat::unknown:
      break;
  }
  return std::nullopt;
}

// Keeps the stored colours as they are, even under transparent pixels; flatten_over is the one
// that blends them.
RgbImage drop_alpha(const RgbaImage& image) {
  RgbImage out{image.width, image.height, {}};
  out.pixels.resize(std::size_t{image.width} * image.height * 3);
  for (std::size_t i = 0, n = std::size_t{image.width} * image.height; i < n; ++i)
    std::memcpy(&out.pixels[i * 3], &image.pixels[i * 4], 3);
  return out;
}

RgbaImage add_alpha(const RgbImage& image) {
  RgbaImage out{image.width, image.height, {}};
  out.pixels.resize(std::size_t{image.width} * image.height * 4);
  for (std::size_t i = 0, n = std::size_t{image.width} * image.height; i < n; ++i) {
    std::memcpy(&out.pixels[i * 4], &image.pixels[i * 3], 3);
    out.pixels[i * 4 + 3] = 255;
  }
  return out;
}

RgbImage flatten_over(const RgbaImage& image, Rgb bg) {
  RgbImage out{image.width, image.height, {}};
  out.pixels.resize(std::size_t{image.width} * image.height * 3);
  const std::uint8_t back[3] = {bg.r, bg.g, bg.b};
  for (std::size_t i = 0, n = std::size_t{image.width} * image.height; i < n; ++i) {
    // Colours are treated as not premultiplied. Adding 127 rounds the division: colour 200 at
    // alpha 128 over 0 gives (25600 + 127) / 255 = 100.
    const unsigned a = image.pixels[i * 4 + 3];
    for (int c = 0; c < 3; ++c)
      out.pixels[i * 3 + c] = static_cast<std::uint8_t>(
          (image.pixels[i * 4 + c] * a + back[c] * (255 - a) + 127) / 255);
  }
  return out;
}

RgbaImage scale_cover(const RgbaImage& image, std::uint32_t w, std::uint32_t h) {
  const auto win = cover_window(image.width, image.height, w, h);
  return {w, h,
          resample<4>(image.pixels.data(), image.width, image.height, win.x0, win.y0, win.cw,
                      win.ch, w, h)};
}

RgbImage scale_cover(const RgbImage& image, std::uint32_t w, std::uint32_t h) {
  const auto win = cover_window(image.width, image.height, w, h);
  return {w, h,
          resample<3>(image.pixels.data(), image.width, image.height, win.x0, win.y0, win.cw,
                      win.ch, w, h)};
}

// Stretches the whole source to w x h; proportions hold only if the caller picked matching sides,
// as fit_size does.
RgbImage scale_exact(const RgbImage& image, std::uint32_t w, std::uint32_t h) {
  return {w, h,
          resample<3>(image.pixels.data(), image.width, image.height, 0, 0, image.width,
                      image.height, w, h)};
}

// Largest size with the source's proportions inside w x h, enlarging small sources too. For 4000 x
// 3000 into 320 x 320, 960,000 <= 1,280,000, so the width binds and the height is 240. The source
// sides are divisors and must not be 0.
ImageSize fit_size(std::uint32_t width, std::uint32_t height, std::uint32_t w, std::uint32_t h) {
  ImageSize out;
  // w / width <= h / height: the width binds.
  if (std::uint64_t{w} * height <= std::uint64_t{h} * width) {
    out = {w, static_cast<std::uint32_t>(std::uint64_t{height} * w / width)};
  } else {
    out = {static_cast<std::uint32_t>(std::uint64_t{width} * h / height), h};
  }
  // Rounding down can reach 0: 10000 x 10 into 100 x 100 gives a height of 0, raised to 1.
  out.width = std::max<std::uint32_t>(out.width, 1);
  out.height = std::max<std::uint32_t>(out.height, 1);
  return out;
}

// Averages whole source pixels with equal weight, with no fractional coverage as in resample.
// Integer edges split the source without gaps when shrinking: 5 columns into 2 become 0 to 1 and 2
// to 4.
RgbImage scale_box(const RgbImage& image, std::uint32_t w, std::uint32_t h) {
  RgbImage out{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 3)};
  const std::uint64_t sw = image.width, sh = image.height;
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint64_t ya = y * sh / h;
    // When enlarging, both edges can fall on the same pixel. Taking at least one repeats that
    // pixel and keeps n from being 0.
    const std::uint64_t yb = std::max(ya + 1, (y + 1) * sh / h);
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint64_t xa = x * sw / w;
      const std::uint64_t xb = std::max(xa + 1, (x + 1) * sw / w);
      std::uint64_t sum[3] = {0, 0, 0};
      for (std::uint64_t sy = ya; sy < yb; ++sy) {
        const std::uint8_t* line = &image.pixels[(sy * sw + xa) * 3];
        for (std::uint64_t sx = xa; sx < xb; ++sx, line += 3)
          for (int c = 0; c < 3; ++c)
            sum[c] += line[c];
      }
      const std::uint64_t n = (yb - ya) * (xb - xa);
      // Adding n / 2 rounds the mean to nearest: a sum of 7 over 4 pixels gives 2.
      for (int c = 0; c < 3; ++c)
        out.pixels[(std::size_t{y} * w + x) * 3 + c] =
            static_cast<std::uint8_t>((sum[c] + n / 2) / n);
    }
  }
  return out;
}

Result<std::vector<std::uint8_t>> encode_jpeg(const RgbImage& image, int quality) {
  using R = Result<std::vector<std::uint8_t>>;
  std::unique_ptr<void, TjFree> tj(tjInitCompress());
  if (!tj) return R::failure("Не удалось подготовить сжатие JPEG");
  // A null pointer makes turbojpeg allocate the output itself, so the buffer has to go back
  // through tjFree.
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  if (tjCompress2(tj.get(), image.pixels.data(), static_cast<int>(image.width), 0,
                  static_cast<int>(image.height), TJPF_RGB, &jpeg, &size, TJSAMP_420, quality,
                  TJFLAG_ACCURATEDCT) != 0) {
    // The message is copied while the handle still exists. A failed compression may already have
    // allocated the buffer, so it is released here as well.
    std::string text = std::string("Ошибка JPEG: ") + tjGetErrorStr2(tj.get());
    if (jpeg) tjFree(jpeg);
    return R::failure(text);
  }
  std::vector<std::uint8_t> out(jpeg, jpeg + size);
  tjFree(jpeg);
  return out;
}

Result<std::vector<std::uint8_t>> encode_webp_lossless(const RgbaImage& image) {
  using R = Result<std::vector<std::uint8_t>>;
  std::uint8_t* data = nullptr;
  // The simple lossless call uses the library's defaults, which do not promise to keep the colours
  // of fully transparent pixels.
  const std::size_t size = WebPEncodeLosslessRGBA(
      image.pixels.data(), static_cast<int>(image.width), static_cast<int>(image.height),
      static_cast<int>(image.width) * 4, &data);
  // A size of 0 is how the encoder reports failure. WebPFree accepts null, so both cases share one
  // exit.
  if (size == 0 || !data) {
    WebPFree(data);
    return R::failure("Ошибка WebP");
  }
  std::vector<std::uint8_t> out(data, data + size);
  WebPFree(data);
  return out;
}

}  // namespace lumeko
