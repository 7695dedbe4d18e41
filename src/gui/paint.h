// Painter: adds shapes to one layer of the toolkit, clipped to a rectangle.
// Colours are premultiplied (gui/geometry.h); they are converted to the
// toolkit's straight colours in one place, toolkit_color().
#pragma once

#include <cstdint>
#include <span>

#include "gui/geometry.h"
#include "gui/mesh.h"
#include "gui/style.h"
#include "gui/texture.h"

struct ImDrawList;

namespace lumeko {

class GuiContext;

// Corner radii in points: north-west, north-east, south-west, south-east.
struct CornerRadii {
  float nw = 0, ne = 0, sw = 0, se = 0;
  constexpr CornerRadii() = default;
  constexpr CornerRadii(float all) : nw(all), ne(all), sw(all), se(all) {}  // NOLINT
  constexpr CornerRadii(float nw_, float ne_, float sw_, float se_)
      : nw(nw_), ne(ne_), sw(sw_), se(se_) {}
  bool uniform() const { return nw == ne && ne == sw && sw == se; }
  friend bool operator==(const CornerRadii&, const CornerRadii&) = default;
};

struct Painter {
  GuiContext* ctx = nullptr;
  ImDrawList* list = nullptr;
  Rect clip;  // shapes outside it are not drawn
};

// The painter of the current toolkit window (its clip rectangle), of the
// layer behind every window, and of the layer in front of every window.
Painter window_painter(GuiContext& ctx);
Painter background_painter(GuiContext& ctx);
Painter foreground_painter(GuiContext& ctx);
// The same painter with its clip narrowed to the intersection with `r`.
Painter with_clip(const Painter& p, const Rect& r);

// Whether anything inside `bounds` can show through the painter's clip: callers
// skip laying out text and building shapes that cannot.
bool is_visible(const Painter& p, const Rect& bounds);

// Premultiplied to the toolkit's straight 32-bit colour: the painter boundary.
std::uint32_t toolkit_color(Color c);
// The toolkit's straight colour to premultiplied.
Color from_toolkit_color(std::uint32_t straight);

// Rectangles with per-corner radii (clamped to half the shorter side). The
// stroke lies inside the rectangle: its outer edge is the rectangle's edge.
void fill_rect(const Painter& p, const Rect& r, CornerRadii radii, Color fill);
void stroke_rect_inside(const Painter& p, const Rect& r, CornerRadii radii, Stroke stroke);
void paint_rect(const Painter& p, const Rect& r, CornerRadii radii, Color fill, Stroke inside);
// A stroke centred on the rectangle's edge.
void stroke_rect(const Painter& p, const Rect& r, CornerRadii radii, Stroke stroke);

void fill_circle(const Painter& p, Vec2 center, float radius, Color fill);
void stroke_circle(const Painter& p, Vec2 center, float radius, Stroke stroke);
void line_segment(const Painter& p, Vec2 a, Vec2 b, Stroke stroke);
// Open or closed path through the points; a stroke with width <= 0 or a fully
// transparent colour draws nothing.
void stroke_path(const Painter& p, std::span<const Vec2> points, bool closed, Stroke stroke);
// Filled convex polygon, anti-aliased edges.
void fill_convex(const Painter& p, std::span<const Vec2> points, Color fill);

// A texture into a rectangle with texture coordinates uv (left, top, right,
// bottom), multiplied by the tint, with rounded corners.
void paint_image(const Painter& p, const Rect& r, const Texture& texture, Rect uv = {0, 0, 1, 1},
                 Color tint = kWhite, CornerRadii radii = {});
void paint_image(const Painter& p, const Rect& r, TextureId texture, Rect uv = {0, 0, 1, 1},
                 Color tint = kWhite, CornerRadii radii = {});

// Texture coordinate of the white texel of the font texture, for meshes of
// plain colour.
Vec2 white_uv(const Painter& p);
// Appends a mesh (premultiplied vertex colours) with the given texture; the
// font texture by default, whose white texel gives plain colours.
void append_mesh(const Painter& p, const Mesh& mesh, TextureId texture = kFontTexture);

}  // namespace lumeko
