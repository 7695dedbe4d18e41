/*
 * Turns profile media values, given as text, into textures and paints them. A value's prefix
 * separates animated sheets from still pictures; its text becomes a cache key, and a job given to
 * the context's sprite cache decodes the Base64 payload. While that job runs, the painters report
 * nothing and ask for another frame soon, so the call is repeated until the texture arrives. A
 * sheet is then painted one cell at a time, chosen from the frame time, so no playback position is
 * stored.
 */
#include "kit/preferences_media.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "gui/context.h"
#include "gui/paint.h"
#include "kit/emoji_cache.h"
#include "kit/emoji_paint.h"
#include "kit/media.h"
#include "profile/image_codec.h"
#include "profile/preferences.h"
#include "records/encoding.h"

namespace lumeko {
namespace {

constexpr double kPendingPoll = 1.0 / 60;   // seconds between looks at a running decode
constexpr double kMinRedraw = 0.008;        // seconds
constexpr std::uint32_t kSharpSide = 1920;  // pixels
constexpr std::uint32_t kSoftSide = 960;
// The salts keep the cache keys of different uses apart: the same text is decoded with other
// limits and checks as an avatar, a banner or a still picture, so these must not share an entry.
constexpr std::string_view kAvatarSalt = "animated-avatar";
constexpr std::string_view kBannerSalt = "animated-banner";
constexpr std::string_view kImageSharpSalt = "image-value-sharp";
constexpr std::string_view kImageSoftSalt = "image-value";

CornerRadii rounded(float radius) {
  return std::clamp(std::round(radius), 0.0f, 255.0f);
}

Image to_texture_image(RgbaImage&& image) {
  return Image{static_cast<int>(image.width), static_cast<int>(image.height),
               std::move(image.pixels), false};
}

std::optional<Texture> sheet_texture(GuiContext& ctx, const SheetFamily& family, std::uint64_t key,
                                     std::uint64_t frames, std::string_view payload) {
  // The job can run on a decoder thread after this call has returned, so it owns copies of the
  // payload and the family instead of views into the caller's value.
  const DecodedLookup found = cached_texture_decoded(
      sprite_cache(ctx), key,
      [family, frames, text = std::string(payload)]() -> std::optional<Image> {
        const auto bytes = from_base64(text);
        if (!bytes) return std::nullopt;
        auto image = decode_image_limited(*bytes, family.decode_side);
        // A sheet whose size does not match its frame count is refused before the upload, so
        // sheet_cell_uv can rely on cells that divide the texture evenly.
        if (!image || !sheet_fits_family(family, frames, image->width, image->height))
          return std::nullopt;
        return to_texture_image(std::move(*image));
      },
      sprite_texture_maker(ctx));
  if (found.pending) request_repaint_after(ctx, kPendingPoll);
  return found.texture;
}

bool paint_sheet(const Painter& p, const SheetFamily& family, const Rect& rect, float radius,
                 std::uint64_t key, std::uint64_t frames, std::string_view payload) {
  // An off-screen sheet counts as painted: the caller draws no fallback, and neither decoding nor
  // animation starts for it.
  if (!rect.intersects(p.clip)) return true;
  if (frames == 0) return false;
  GuiContext& ctx = *p.ctx;
  const auto texture = sheet_texture(ctx, family, key, frames, payload);
  if (!texture) return false;
  const SheetFrame shown = sheet_frame_at(family, frames, frame_time(ctx),
                                          emoji_display(ctx).animate_stickers.value_or(true));
  if (shown.redraw_after) request_repaint_after(ctx, *shown.redraw_after);
  const Vec2 size = texture->size();
  const UvRect uv = sheet_cell_uv(family, frames, shown.frame, size.x, size.y);
  hold_sprite_for_frame(ctx, *texture);
  paint_image(p, rect, *texture, {uv.left, uv.top, uv.right, uv.bottom}, kWhite, rounded(radius));
  return true;
}

// "prefix" N ":" payload with N in 1..max.
struct Animated {
  std::uint64_t frames;
  std::string_view payload;
};
// "ani:12:QUJD" with the prefix "ani:" gives 12 frames and the payload "QUJD". The payload is a
// view into the value and must not outlive it. A missing second colon or a refused count gives
// none.
std::optional<Animated> parse_animated(std::string_view value, std::string_view prefix,
                                       std::size_t max) {
  if (!value.starts_with(prefix)) return std::nullopt;
  const std::string_view rest = value.substr(prefix.size());
  const auto colon = rest.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto n = parse_frame_count(rest.substr(0, colon), max);
  if (!n) return std::nullopt;
  return Animated{*n, rest.substr(colon + 1)};
}

bool avatar_value(const Painter& p, Vec2 centre, float radius, std::string_view value) {
  const auto animated = parse_animated(value, "ani:", kAvatarFramesMax);
  if (!animated) return false;
  const Rect rect{centre.x - radius, centre.y - radius, centre.x + radius, centre.y + radius};
  if (!rect.intersects(p.clip)) return true;
  return paint_animated_avatar(p, rect, radius, sprite_key(kAvatarSalt, animated->payload),
                               animated->frames, animated->payload);
}

std::optional<Texture> image_value(GuiContext& ctx, std::string_view value, bool sharp) {
  if (value.empty()) return std::nullopt;
  // Sharp and soft decodes need separate keys, because paint_base64_image finds its cache entry by
  // the key alone.
  return paint_base64_image(ctx, sprite_key(sharp ? kImageSharpSalt : kImageSoftSalt, value), value,
                            sharp);
}

bool cover_value(const Painter& p, const Rect& rect, std::string_view value, bool sharp,
                 float radius) {
  if (!rect.intersects(p.clip)) return !value.empty();
  if (value.size() >= 7 && value.starts_with("banner:")) {
    const auto animated = parse_animated(value, "banner:", kBannerFramesMax);
    if (!animated) return false;
    // The frame count is part of the salt because the decode job checks the sheet against it: one
    // payload can fit one count and fail another.
    const std::string salt = std::string(kBannerSalt) + std::to_string(animated->frames);
    return paint_animated_banner(p, rect, radius, sprite_key(salt, animated->payload),
                                 animated->frames, animated->payload);
  }
  const auto texture = image_value(*p.ctx, value, sharp);
  if (!texture) return false;
  const UvRect uv = cover_crop_uv(texture->size(), {rect.width(), rect.height()});
  hold_sprite_for_frame(*p.ctx, *texture);
  paint_image(p, rect, *texture, {uv.left, uv.top, uv.right, uv.bottom}, kWhite, rounded(radius));
  return true;
}

}  // namespace

bool sheet_fits_family(const SheetFamily& family, std::uint64_t frames, std::uint32_t width,
                       std::uint32_t height) {
  if (frames == 0 || width == 0 || height == 0) return false;
  // A sheet with fewer frames than the family's columns is only that many cells wide; rows round
  // up. Ten avatar frames make 8 columns and 2 rows, so a width of 704 means cells of 88 and a
  // height of 176. Ten banner frames make 5 columns and 2 rows: a width of 1620 means cells of 324
  // by 108 and a height of 216.
  const std::uint64_t columns = std::min(frames, family.columns);
  const std::uint64_t rows = (frames + family.columns - 1) / family.columns;
  if (width % columns != 0) return false;
  const std::uint64_t cell_width = width / columns;
  if (!family.banner) return height == cell_width * rows;
  return height % rows == 0 && (height / rows) * 3 == cell_width;
}

SheetFrame sheet_frame_at(const SheetFamily& family, std::uint64_t frames, double seconds,
                          bool animate) {
  if (frames < 2 || !animate) return {};
  // At 12 frames per second and 1.3 seconds the position is 15.6. With 10 frames this shows frame
  // 5, and the next change is 0.4 / 12, about 0.033 seconds, away.
  const double position = family.frames_per_second * seconds;
  const double whole = std::floor(position);
  // Negative times are held at frame 0, since a negative double has no defined conversion to an
  // unsigned integer.
  const auto frame = static_cast<std::uint64_t>(std::max(whole, 0.0)) % frames;
  const double next = std::max((1 - (position - whole)) / family.frames_per_second, kMinRedraw);
  return {frame, next};
}

UvRect sheet_cell_uv(const SheetFamily& family, std::uint64_t frames, std::uint64_t frame,
                     float width, float height) {
  const std::uint64_t columns = std::max<std::uint64_t>(std::min(frames, family.columns), 1);
  const std::uint64_t rows =
      std::max<std::uint64_t>((frames + family.columns - 1) / family.columns, 1);
  const auto row = static_cast<float>(frame / family.columns);
  const auto column = static_cast<float>(frame % family.columns);
  const auto cols = static_cast<float>(columns), rws = static_cast<float>(rows);
  // The inset keeps texture filtering at the border from mixing in the neighbouring cell. Frame 9
  // of a 10-frame avatar sheet is row 1, column 1; at a width of 704 its left edge is 1/8 +
  // 0.5/704.
  return {column / cols + 0.5f / width, row / rws + 0.5f / height,
          (column + 1) / cols - 0.5f / width, (row + 1) / rws - 0.5f / height};
}

UvRect cover_crop_uv(Vec2 texture, Vec2 rect) {
  if (texture.x <= 0 || texture.y <= 0 || rect.x <= 0 || rect.y <= 0) return {};
  // Above 1 the picture is wider in proportion than the rectangle and loses its sides; below 1 it
  // loses top and bottom. A 2:1 picture in a square gives k = 2, so the crop runs from 0.25 to
  // 0.75 across and over the full height.
  const float k = (texture.x / texture.y) / (rect.x / rect.y);
  const float half_w = std::min(1 / k, 1.0f) / 2, half_h = std::min(k, 1.0f) / 2;
  return {0.5f - half_w, 0.5f - half_h, 0.5f + half_w, 0.5f + half_h};
}

bool paint_animated_avatar(const Painter& p, const Rect& rect, float radius, std::uint64_t key,
                           std::uint64_t frames, std::string_view payload) {
  return paint_sheet(p, kAvatarSheet, rect, radius, key, frames, payload);
}

bool paint_animated_banner(const Painter& p, const Rect& rect, float radius, std::uint64_t key,
                           std::uint64_t frames, std::string_view payload) {
  return paint_sheet(p, kBannerSheet, rect, radius, key, frames, payload);
}

std::optional<Texture> paint_base64_image(GuiContext& ctx, std::uint64_t key,
                                          std::string_view value, bool sharp) {
  const DecodedLookup found = cached_texture_decoded(
      sprite_cache(ctx), key,
      [sharp, text = std::string(value)]() -> std::optional<Image> {
        const auto bytes = from_base64(text);
        if (!bytes) return std::nullopt;
        auto image = decode_image_limited(*bytes, sharp ? kSharpSide : kSoftSide);
        if (!image) return std::nullopt;
        // Every fourth byte is alpha; setting it to 255 makes transparent parts show the colour
        // stored in them.
        for (std::size_t i = 3; i < image->pixels.size(); i += 4)
          image->pixels[i] = 255;
        return to_texture_image(std::move(*image));
      },
      sprite_texture_maker(ctx));
  if (found.pending) request_repaint_after(ctx, kPendingPoll);
  return found.texture;
}

void install_profile_media_painters(GuiContext& ctx) {
  // emoji_status stays unset, which leaves emoji statuses to the catalogue's own painter.
  MediaPainters painters;
  painters.animated_avatar = avatar_value;
  painters.image = image_value;
  painters.cover = cover_value;
  set_media_painters(ctx, std::move(painters));
}

}  // namespace lumeko
