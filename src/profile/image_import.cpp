#include "profile/image_import.h"

#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "records/encoding.h"

namespace lumeko {

namespace {

constexpr std::array<int, 7> quality_ladder = {86, 77, 66, 55, 47, 38, 28};
constexpr std::uint32_t shrink_percent = 85;

// One axis of a bilinear (triangle) resampling: source position of a target cell.
double source_at(std::uint32_t target, double scale, double offset) {
  return (target + 0.5) * scale - 0.5 + offset;
}

// Scales so that the picture covers the box, then cuts the overflow equally
// from both sides.
RgbImage fill_box(const RgbImage& image, std::uint32_t w, std::uint32_t h) {
  const double scale =
      std::max(static_cast<double>(w) / image.width, static_cast<double>(h) / image.height);
  const double inv = 1.0 / scale;
  const double off_x = (image.width - w * inv) / 2.0;
  const double off_y = (image.height - h * inv) / 2.0;
  RgbImage out{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 3)};
  // Downscaling widens the triangle so every source pixel contributes.
  const double support_x = std::max(1.0, inv), support_y = std::max(1.0, inv);
  for (std::uint32_t y = 0; y < h; ++y) {
    const double cy = source_at(y, inv, off_y);
    const int y0 = static_cast<int>(std::floor(cy - support_y)) + 1;
    const int y1 = static_cast<int>(std::floor(cy + support_y));
    for (std::uint32_t x = 0; x < w; ++x) {
      const double cx = source_at(x, inv, off_x);
      const int x0 = static_cast<int>(std::floor(cx - support_x)) + 1;
      const int x1 = static_cast<int>(std::floor(cx + support_x));
      double sum[3] = {0, 0, 0}, total = 0;
      for (int sy = y0; sy <= y1; ++sy) {
        const double wy = 1.0 - std::abs(sy - cy) / support_y;
        if (wy <= 0) continue;
        const int cly = std::clamp(sy, 0, static_cast<int>(image.height) - 1);
        for (int sx = x0; sx <= x1; ++sx) {
          const double wx = 1.0 - std::abs(sx - cx) / support_x;
          if (wx <= 0) continue;
          const int clx = std::clamp(sx, 0, static_cast<int>(image.width) - 1);
          const std::uint8_t* px = &image.pixels[(std::size_t(cly) * image.width + clx) * 3];
          for (int c = 0; c < 3; ++c)
            sum[c] += wx * wy * px[c];
          total += wx * wy;
        }
      }
      for (int c = 0; c < 3; ++c)
        out.pixels[(std::size_t{y} * w + x) * 3 + c] = static_cast<std::uint8_t>(
            std::clamp(total > 0 ? sum[c] / total + 0.5 : 0.0, 0.0, 255.0));
    }
  }
  return out;
}

struct TjFree {
  void operator()(void* handle) const { tjDestroy(handle); }
};

Result<std::vector<std::uint8_t>> encode_jpeg(const RgbImage& image, int quality) {
  std::unique_ptr<void, TjFree> tj(tjInitCompress());
  if (!tj) return Result<std::vector<std::uint8_t>>::failure("Не удалось сжать изображение");
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  if (tjCompress2(tj.get(), image.pixels.data(), static_cast<int>(image.width), 0,
                  static_cast<int>(image.height), TJPF_RGB, &jpeg, &size, TJSAMP_420, quality,
                  TJFLAG_ACCURATEDCT) != 0) {
    std::string text = tjGetErrorStr2(tj.get());
    if (jpeg) tjFree(jpeg);
    return Result<std::vector<std::uint8_t>>::failure(text);
  }
  std::vector<std::uint8_t> out(jpeg, jpeg + size);
  tjFree(jpeg);
  return out;
}

}  // namespace

ImageKind image_kind(std::string_view kind) {
  if (kind == "avatar" || kind == "group") return {160, 160, true, 6400};
  if (kind == "cover") return {900, 300, true, 49000};
  if (kind == "game") return {72, 72, true, 4096};
  if (kind == "wall") return {1920, 1080, false, 1100000};
  return {1920, 1080, true, 1100000};
}

Result<std::string> recompress_image(const RgbImage& image, std::string_view kind) {
  if (image.width == 0 || image.height == 0 ||
      image.pixels.size() != std::size_t{image.width} * image.height * 3)
    return Result<std::string>::failure("Не удалось открыть картинку");
  ImageKind box = image_kind(kind);
  for (int quality : quality_ladder) {
    if (box.width == 0 || box.height == 0) break;
    auto jpeg = encode_jpeg(fill_box(image, box.width, box.height), quality);
    if (!jpeg) return Result<std::string>::failure(jpeg.error());
    std::string text = to_base64(*jpeg);
    if (text.size() <= box.budget) return text;
    box.width = box.width * shrink_percent / 100;
    box.height = box.height * shrink_percent / 100;
  }
  return Result<std::string>::failure("Не удалось сжать изображение");
}

}  // namespace lumeko
