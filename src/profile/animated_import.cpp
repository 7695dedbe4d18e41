/*
 * Turns an animated GIF, PNG or WebP into one text value: a prefix, the frame count and a Base64
 * sprite sheet. The decoder hands over each composed canvas with its delay, import_animated_frames
 * samples that timeline at a fixed rate, and lay_out_sheet copies the samples into a grid. The
 * avatar and banner paths both try lossless WebP first, then fall back to JPEG over a plain
 * background, giving up quality and size until the bytes fit the budget.
 */
#include "profile/animated_import.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "profile/animation_decode.h"
#include "records/encoding.h"

namespace lumeko {
namespace {

struct SideQuality {
  std::uint32_t side;
  int quality;
};
// Cell side in pixels and JPEG quality, tried in order. The second step keeps the full 88 pixel
// side and lowers only the quality; later ones give up both.
constexpr SideQuality kAvatarJpegLadder[] = {{88, 78}, {88, 56}, {72, 45}, {56, 35}, {40, 25}};

struct ScaleQuality {
  std::uint32_t percent;
  int quality;
};
constexpr ScaleQuality kSheetLadder[] = {{100, 84}, {100, 65}, {85, 56}, {70, 49}, {55, 43},
                                         {45, 39},  {36, 33},  {28, 29}, {22, 22}};

std::string open_error(ImageFormat format) {
  switch (format) {
    case ImageFormat::png:
      return "Ошибка PNG";
    case ImageFormat::gif:
      return "Не удалось открыть GIF";
    case ImageFormat::webp:
      return "Ошибка WebP";
    default:
      return "Неизвестный формат анимации";
  }
}

// A delay of 0 to 20 ms counts as 20 and one above 1500 as 1500, so each source frame moves the
// timeline forward and one long pause cannot fill the 5 second window.
std::uint32_t clamp_delay(std::uint32_t ms) {
  if (ms < kFrameDelayMinMs + 1) return kFrameDelayMinMs;
  return std::min(ms, kFrameDelayMaxMs);
}

std::string sheet_value(std::string_view prefix, std::size_t frames,
                        std::span<const std::uint8_t> bytes) {
  return std::string(prefix) + std::to_string(frames) + ":" + to_base64(bytes);
}

}  // namespace

Result<std::vector<RgbaImage>> import_animated_frames(std::span<const std::uint8_t> bytes,
                                                      std::uint32_t w, std::uint32_t h,
                                                      std::uint32_t rate) {
  using R = Result<std::vector<RgbaImage>>;
  const ImageFormat format = sniff_image_format(bytes);
  if (format != ImageFormat::png && format != ImageFormat::gif && format != ImageFormat::webp)
    return R::failure("Неизвестный формат анимации");
  const AnimationLimits limits{
      kAnimationCanvasSideMax, kAnimationCanvasPixelsMax, kAnimationSourceFramesMax,
      format == ImageFormat::gif ? std::min(kGifDecoderBytes, kFrameDecodeBytes)
                                 : kFrameDecodeBytes};
  std::vector<RgbaImage> out;
  std::optional<RgbaImage> latest;
  std::uint64_t end = 0;
  const auto status =
      read_animation(bytes, format, limits, [&](const RgbaImage& canvas, std::uint32_t delay) {
        end += clamp_delay(delay);
        // Sample k shows the canvas visible at k / rate seconds, so the count due by `end` is
        // rounded up. At 12 a second a first frame of 100 ms gives (100 * 12 + 999) / 1000 = 2
        // samples, at 0 and 83 ms. The window caps avatars at 60 samples and banners at 50.
        const std::uint64_t target =
            (std::min<std::uint64_t>(end, kAnimationWindowMs) * rate + 999) / 1000;
        if (out.size() < target) {
          RgbaImage frame = scale_cover(canvas, w, h);
          while (out.size() + 1 < target)
            out.push_back(frame);
          out.push_back(std::move(frame));
        } else if (out.size() == 1) {
          // A canvas that ends before the next sample is due is dropped, except while only one
          // sample exists: two frames of 20 ms at 10 a second would otherwise leave a single
          // picture and look still.
          latest = scale_cover(canvas, w, h);
        }
        return end < kAnimationWindowMs;
      });
  switch (status) {
    case AnimationStatus::ok:
      break;
    case AnimationStatus::unreadable:
      return R::failure(open_error(format));
    case AnimationStatus::canvas_size:
      // The text repeats kAnimationCanvasPixelsMax and kAnimationCanvasSideMax, so it must change
      // with them.
      return R::failure("GIF должен быть до 4 Мп и 4096 пикселей по стороне");
    case AnimationStatus::frame:
      return R::failure("Повреждённый GIF");
  }
  if (out.size() == 1 && latest) out.push_back(std::move(*latest));
  if (out.empty()) return R::failure("Пустой GIF");
  // Must follow the empty check, since begin() + 1 needs an element. A lone frame counts as still
  // too, which is what guarantees callers two or more frames.
  const bool still =
      std::all_of(out.begin() + 1, out.end(), [&](const RgbaImage& f) { return f == out.front(); });
  if (still)
    return R::failure(
        "В файле нет движения в выбранной области за первые 5 секунд. Выберите анимированный "
        "оригинал.");
  return out;
}

SheetShape sheet_shape(std::size_t frames, std::uint32_t max_columns) {
  const auto columns = static_cast<std::uint32_t>(std::min<std::size_t>(frames, max_columns));
  // No frames give an empty shape instead of a division by zero. Rows round up: 60 frames in at
  // most 8 columns give (60 + 7) / 8 = 8 rows.
  if (columns == 0) return {};
  return {columns, static_cast<std::uint32_t>((frames + columns - 1) / columns)};
}

RgbaImage lay_out_sheet(const std::vector<RgbaImage>& frames, std::uint32_t max_columns) {
  const SheetShape shape = sheet_shape(frames.size(), max_columns);
  if (frames.empty()) return {};
  const std::uint32_t fw = frames[0].width, fh = frames[0].height;
  RgbaImage sheet{fw * shape.columns, fh * shape.rows, {}};
  // Cells after the last frame stay transparent, four of them for 60 frames in an 8 x 8 sheet.
  sheet.pixels.assign(std::size_t{sheet.width} * sheet.height * 4, 0);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const std::uint32_t x0 = static_cast<std::uint32_t>(i % shape.columns) * fw;
    const std::uint32_t y0 = static_cast<std::uint32_t>(i / shape.columns) * fh;
    for (std::uint32_t y = 0; y < fh; ++y)
      std::memcpy(&sheet.pixels[(std::size_t{y0 + y} * sheet.width + x0) * 4],
                  &frames[i].pixels[std::size_t{y} * fw * 4], std::size_t{fw} * 4);
  }
  return sheet;
}

Result<std::string> import_animated_avatar(std::span<const std::uint8_t> bytes) {
  using R = Result<std::string>;
  auto frames = import_animated_frames(bytes, kAvatarFrameSide, kAvatarFrameSide, kAvatarFrameRate);
  if (!frames) return R::failure(frames.error());
  const std::size_t n = frames->size();
  const SheetShape shape = sheet_shape(n, kAvatarSheetColumns);
  const RgbaImage sheet = lay_out_sheet(*frames, kAvatarSheetColumns);
  frames->clear();
  auto webp = encode_webp_lossless(sheet);
  // The budget counts encoded bytes; Base64 then adds a third. A WebP failure is not reported,
  // because JPEG is still to be tried.
  if (webp && webp->size() <= kAvatarSheetBudget) return sheet_value("ani:", n, *webp);
  const RgbImage flat = flatten_over(sheet, kSheetBackground);
  for (const SideQuality& step : kAvatarJpegLadder) {
    const RgbImage scaled = scale_exact(flat, step.side * shape.columns, step.side * shape.rows);
    auto jpeg = encode_jpeg(scaled, step.quality);
    if (!jpeg) return R::failure(jpeg.error());
    if (jpeg->size() <= kAvatarSheetBudget) return sheet_value("ani:", n, *jpeg);
  }
  return R::failure("Выберите более короткий GIF");
}

Result<std::string> import_animated_banner(std::span<const std::uint8_t> bytes) {
  using R = Result<std::string>;
  auto frames =
      import_animated_frames(bytes, kBannerFrameWidth, kBannerFrameHeight, kBannerFrameRate);
  if (!frames) return R::failure(frames.error());
  const std::size_t n = frames->size();
  const SheetShape shape = sheet_shape(n, kBannerSheetColumns);
  const RgbaImage sheet = lay_out_sheet(*frames, kBannerSheetColumns);
  // The count and the sheet were taken above, so the frames' pixels can be released before
  // encoding.
  frames->clear();
  auto webp = encode_webp_lossless(sheet);
  if (webp && webp->size() <= kBannerSheetBudget) return sheet_value("banner:", n, *webp);
  auto jpeg = encode_sprite_sheet(sheet, kBannerSheetBudget, shape.columns, shape.rows);
  if (!jpeg) return R::failure(jpeg.error());
  return sheet_value("banner:", n, *jpeg);
}

std::vector<SheetTry> sprite_sheet_tries(std::uint32_t width, std::uint32_t height,
                                         std::uint32_t columns, std::uint32_t rows) {
  std::vector<SheetTry> out;
  if (columns == 0 || rows == 0) return out;
  const std::uint64_t w = width / columns, h = height / rows;
  if (w == 0 || h == 0) return out;
  for (const ScaleQuality& step : kSheetLadder) {
    const std::uint64_t nh = std::max<std::uint64_t>(h * step.percent / 100, 1);
    // The width follows the already rounded height to keep the cell's proportions: 324 x 108 at 70
    // percent gives height 75, then 324 * 75 / 108 = 225.
    const std::uint64_t nw = w * nh / h;
    // Steps of up to 100 percent cannot outgrow the sheet, so only a zero width drops one, as when
    // a 1 x 10 cell shrinks to 85 percent.
    if (nw == 0 || nw * columns > width || nh * rows > height) continue;
    out.push_back({static_cast<std::uint32_t>(nw), static_cast<std::uint32_t>(nh), step.quality});
  }
  return out;
}

Result<std::vector<std::uint8_t>> encode_sprite_sheet(const RgbaImage& sheet, std::size_t budget,
                                                      std::uint32_t columns, std::uint32_t rows) {
  using R = Result<std::vector<std::uint8_t>>;
  const std::string too_large = "Для этой анимации выберите более короткий GIF";
  // With at least one pixel per cell the 100 percent step always exists, so the loop below has
  // something to try.
  if (columns == 0 || rows == 0 || sheet.width < columns || sheet.height < rows)
    return R::failure(too_large);
  const RgbImage flat = flatten_over(sheet, kSheetBackground);
  for (const SheetTry& step : sprite_sheet_tries(sheet.width, sheet.height, columns, rows)) {
    const RgbImage scaled = scale_exact(flat, step.cell_width * columns, step.cell_height * rows);
    auto jpeg = encode_jpeg(scaled, step.quality);
    if (!jpeg) return R::failure(jpeg.error());
    if (jpeg->size() <= budget) return jpeg;
  }
  return R::failure(too_large);
}

}  // namespace lumeko
