// Painters of profile media values: animated avatars as circles, animated
// banners and still covers filling a rectangle, still Base64 pictures as
// textures. Every texture comes from the shared sprite texture cache and is
// decoded once, on the cache's decoder threads; until it is there the painters
// report nothing painted and the caller draws its fallback.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "emoji/emoji.h"
#include "gui/geometry.h"
#include "gui/texture.h"

namespace lumeko {

class GuiContext;
struct Painter;

// One of the two animated-sheet families.
struct SheetFamily {
  std::uint64_t columns;
  double frames_per_second;
  std::uint32_t decode_side;  // pixels
  bool banner;                // cells three times as wide as high; else square
};
inline constexpr SheetFamily kAvatarSheet{8, 12, 704, false};
inline constexpr SheetFamily kBannerSheet{5, 10, 1620, true};

// Whether a sheet of width x height holds `frames` cells of the family's shape.
bool sheet_fits_family(const SheetFamily& family, std::uint64_t frames, std::uint32_t width,
                       std::uint32_t height);

struct SheetFrame {
  std::uint64_t frame = 0;
  std::optional<double> redraw_after;  // seconds; none: a still picture
};
// The frame shown at `seconds`: 0 for a single frame or with animation off.
SheetFrame sheet_frame_at(const SheetFamily& family, std::uint64_t frames, double seconds,
                          bool animate);
// Texture coordinates of a cell, half a texel inside it.
UvRect sheet_cell_uv(const SheetFamily& family, std::uint64_t frames, std::uint64_t frame,
                     float width, float height);
// Texture coordinates that fill a rectangle, cropping the picture around its centre.
UvRect cover_crop_uv(Vec2 texture_size, Vec2 rect_size);

bool paint_animated_avatar(const Painter& p, const Rect& rect, float radius, std::uint64_t key,
                           std::uint64_t frames, std::string_view payload);
bool paint_animated_banner(const Painter& p, const Rect& rect, float radius, std::uint64_t key,
                           std::uint64_t frames, std::string_view payload);
// The cache step behind still image values: decoded with a limit of 1920
// pixels a side when sharp, 960 otherwise, uploaded opaque.
std::optional<Texture> paint_base64_image(GuiContext& ctx, std::uint64_t key,
                                          std::string_view value, bool sharp);

// Installs the painters above as the kit's media painters of the context.
void install_profile_media_painters(GuiContext& ctx);

}  // namespace lumeko
