/*
 * Appends fills, strokes, images and meshes to Dear ImGui draw lists; nothing is drawn on the GPU
 * here. The shape functions follow one path: return early for what cannot show, set the painter's
 * clip through ClipScope, then add the shape with a colour from toolkit_color. The early return
 * also rules out a null list, so it has to come before ClipScope. The draw list holds a single
 * path under construction, so a function that adds points must finish it with PathStroke or
 * PathFillConvex, which empty it for the next shape.
 */
#include "gui/paint.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "gui/context.h"

namespace lumeko {

namespace {

ImVec2 iv(Vec2 v) {
  return ImVec2(v.x, v.y);
}

// Sets the painter's clip on its draw list for the duration of one shape.
class ClipScope {
 public:
  // The last argument, false, makes this clip replace the list's current one instead of being cut
  // by it. Narrowing is done beforehand, in with_clip.
  explicit ClipScope(const Painter& p) : list_(p.list) {
    list_->PushClipRect(ImVec2(p.clip.left, p.clip.top), ImVec2(p.clip.right, p.clip.bottom),
                        false);
  }
  ~ClipScope() { list_->PopClipRect(); }
  ClipScope(const ClipScope&) = delete;
  ClipScope& operator=(const ClipScope&) = delete;

 private:
  ImDrawList* list_;
};

// For a 40 x 10 rectangle m is 5, so a radius of 8 becomes 5 and opposite arcs do not cross. The
// outer max keeps m from going negative for an inverted rectangle, since std::clamp needs its
// bounds in order.
CornerRadii clamp_radii(CornerRadii r, const Rect& rect) {
  const float m = std::max(0.0f, std::min(rect.width(), rect.height()) / 2);
  auto c = [m](float v) { return std::clamp(v, 0.0f, m); };
  return {c(r.nw), c(r.ne), c(r.sw), c(r.se)};
}

// Walks the corners clockwise on a screen whose y grows downwards: nw, ne, se, sw, each arc a
// quarter turn on from the last. The anti-aliased convex fill relies on that winding. The radii
// must already be clamped.
void rect_path(ImDrawList* l, const Rect& r, CornerRadii k) {
  constexpr float pi = IM_PI;
  auto corner = [&](float x, float y, float rad, float cx, float cy, float a0) {
    if (rad <= 0.0f) {
      l->PathLineTo(ImVec2(x, y));
    } else {
      l->PathArcTo(ImVec2(cx, cy), rad, a0, a0 + pi / 2);
    }
  };
  corner(r.left, r.top, k.nw, r.left + k.nw, r.top + k.nw, pi);
  corner(r.right, r.top, k.ne, r.right - k.ne, r.top + k.ne, 1.5f * pi);
  corner(r.right, r.bottom, k.se, r.right - k.se, r.bottom - k.se, 0);
  corner(r.left, r.bottom, k.sw, r.left + k.sw, r.bottom - k.sw, 0.5f * pi);
}

bool drawable(Stroke s) {
  return s.width > 0 && s.color.a != 0;
}

}  // namespace

bool is_visible(const Painter& p, const Rect& bounds) {
  return p.list && !p.clip.empty() && bounds.intersects(p.clip);
}

// Divides the alpha out again, rounded: red 64 at alpha 128 gives (64 * 255 + 64) / 128 = 128.
// Zero alpha returns first, which avoids dividing by zero. The cap at 255 catches a channel larger
// than its alpha, which a premultiplied colour should not have.
std::uint32_t toolkit_color(Color c) {
  if (c.a == 0) return 0;
  if (c.a == 255) return pack(c);
  auto un = [a = unsigned(c.a)](std::uint8_t v) {
    return std::uint8_t(std::min(255u, (unsigned(v) * 255 + a / 2) / a));
  };
  return pack({un(c.r), un(c.g), un(c.b), c.a});
}

// The way back for the same example: 128 at alpha 128 gives (128 * 128 + 127) / 255 = 64.
Color from_toolkit_color(std::uint32_t straight) {
  Color c = unpack(straight);
  if (c.a == 255) return c;
  auto pre = [a = unsigned(c.a)](std::uint8_t v) { return std::uint8_t((v * a + 127) / 255); };
  return {pre(c.r), pre(c.g), pre(c.b), c.a};
}

Painter window_painter(GuiContext& ctx) {
  ImDrawList* l = ImGui::GetWindowDrawList();
  // The top of the clip stack is the clip in force; the command header stands in when the stack is
  // empty.
  const ImVec4 c = l->_ClipRectStack.Size ? l->_ClipRectStack.back() : l->_CmdHeader.ClipRect;
  return {&ctx, l, {c.x, c.y, c.z, c.w}};
}

Painter background_painter(GuiContext& ctx) {
  const Vec2 s = screen_size(ctx);
  return {&ctx, ImGui::GetBackgroundDrawList(), {0, 0, s.x, s.y}};
}

Painter foreground_painter(GuiContext& ctx) {
  const Vec2 s = screen_size(ctx);
  return {&ctx, ImGui::GetForegroundDrawList(), {0, 0, s.x, s.y}};
}

Painter with_clip(const Painter& p, const Rect& r) {
  Painter q = p;
  q.clip = p.clip.intersect(r);
  return q;
}

void fill_rect(const Painter& p, const Rect& r, CornerRadii radii, Color fill) {
  if (fill.a == 0 || r.empty() || !is_visible(p, r)) return;
  ClipScope clip(p);
  const CornerRadii k = clamp_radii(radii, r);
  if (k.uniform()) {
    p.list->AddRectFilled(iv(r.min()), iv(r.max()), toolkit_color(fill), k.nw);
    return;
  }
  rect_path(p.list, r, k);
  p.list->PathFillConvex(toolkit_color(fill));
}

void stroke_rect(const Painter& p, const Rect& r, CornerRadii radii, Stroke stroke) {
  // A centred stroke reaches half its width beyond the edge. Growing the bounds by the full width
  // leaves slack, so that no visible fringe is skipped.
  if (!drawable(stroke) || !is_visible(p, r.expand(stroke.width))) return;
  ClipScope clip(p);
  const CornerRadii k = clamp_radii(radii, r);
  // Our own path rather than AddRect, which moves the edge by half a pixel.
  if (k.uniform()) {
    p.list->PathRect(iv(r.min()), iv(r.max()), k.nw);
  } else {
    rect_path(p.list, r, k);
  }
  p.list->PathStroke(toolkit_color(stroke.color), ImDrawFlags_Closed, stroke.width);
}

// Moves the centre line inwards by half the width: a stroke of 2 on 0 to 100 runs along 1 and 99
// and covers 0-2 and 98-100. Radii shrink by the same half, 8 to 7, so the outer curve keeps the
// radius of the fill. A rectangle narrower than the stroke gets none.
void stroke_rect_inside(const Painter& p, const Rect& r, CornerRadii radii, Stroke stroke) {
  if (!drawable(stroke)) return;
  const float h = stroke.width / 2;
  const Rect inner = r.shrink(h);
  if (inner.width() < 0 || inner.height() < 0) return;
  const CornerRadii k = clamp_radii(radii, r);
  auto in = [h](float v) { return std::max(0.0f, v - h); };
  stroke_rect(p, inner, {in(k.nw), in(k.ne), in(k.sw), in(k.se)}, stroke);
}

void paint_rect(const Painter& p, const Rect& r, CornerRadii radii, Color fill, Stroke inside) {
  // The fill goes first and spans the whole rectangle, so a translucent stroke blends over it.
  fill_rect(p, r, radii, fill);
  stroke_rect_inside(p, r, radii, inside);
}

void fill_circle(const Painter& p, Vec2 c, float radius, Color fill) {
  if (fill.a == 0 || radius <= 0 || !is_visible(p, Rect::from_center(c, {2 * radius, 2 * radius})))
    return;
  ClipScope clip(p);
  p.list->AddCircleFilled(iv(c), radius, toolkit_color(fill));
}

void stroke_circle(const Painter& p, Vec2 c, float radius, Stroke stroke) {
  // The diameter of the outer edge: radius 10 and width 2 give 22.
  const float d = 2 * radius + stroke.width;
  if (!drawable(stroke) || radius <= 0 || !is_visible(p, Rect::from_center(c, {d, d}))) return;
  ClipScope clip(p);
  p.list->AddCircle(iv(c), radius, toolkit_color(stroke.color), 0, stroke.width);
}

void line_segment(const Painter& p, Vec2 a, Vec2 b, Stroke stroke) {
  const Vec2 pts[2] = {a, b};
  stroke_path(p, pts, false, stroke);
}

void stroke_path(const Painter& p, std::span<const Vec2> points, bool closed, Stroke stroke) {
  if (!drawable(stroke) || points.size() < 2 || !p.list || p.clip.empty()) return;
  ClipScope clip(p);
  for (Vec2 v : points)
    p.list->PathLineTo(iv(v));
  p.list->PathStroke(toolkit_color(stroke.color), closed ? ImDrawFlags_Closed : 0, stroke.width);
}

void fill_convex(const Painter& p, std::span<const Vec2> points, Color fill) {
  if (fill.a == 0 || points.size() < 3 || !p.list || p.clip.empty()) return;
  ClipScope clip(p);
  for (Vec2 v : points)
    p.list->PathLineTo(iv(v));
  p.list->PathFillConvex(toolkit_color(fill));
}

void paint_image(const Painter& p, const Rect& r, TextureId texture, Rect uv, Color tint,
                 CornerRadii radii) {
  if (texture == 0 || tint.a == 0 || r.empty() || !is_visible(p, r)) return;
  ClipScope clip(p);
  const CornerRadii k = clamp_radii(radii, r);
  const ImU32 col = toolkit_color(tint);
  if (k == CornerRadii{}) {
    p.list->AddImage(texture, iv(r.min()), iv(r.max()), ImVec2(uv.left, uv.top),
                     ImVec2(uv.right, uv.bottom), col);
    return;
  }
  // Rounded: a filled path whose texture coordinates follow the positions.
  p.list->PushTextureID(texture);
  // Remembered before the path is filled, so that the shading below touches just this shape's
  // vertices.
  const int first = p.list->VtxBuffer.Size;
  rect_path(p.list, r, k);
  p.list->PathFillConvex(col);
  // The final true clamps the coordinates to uv. The anti-aliased fringe lies slightly outside the
  // rectangle and would otherwise sample beyond the wanted part of the texture.
  ImGui::ShadeVertsLinearUV(p.list, first, p.list->VtxBuffer.Size, iv(r.min()), iv(r.max()),
                            ImVec2(uv.left, uv.top), ImVec2(uv.right, uv.bottom), true);
  p.list->PopTextureID();
}

void paint_image(const Painter& p, const Rect& r, const Texture& texture, Rect uv, Color tint,
                 CornerRadii radii) {
  paint_image(p, r, texture.id(), uv, tint, radii);
}

Vec2 white_uv(const Painter& p) {
  const ImVec2 w = p.list ? p.list->_Data->TexUvWhitePixel : ImVec2(0, 0);
  return {w.x, w.y};
}

void append_mesh(const Painter& p, const Mesh& mesh, TextureId texture) {
  if (!p.list || p.clip.empty() || mesh.indices.empty() || mesh.vertices.empty()) return;
  const std::size_t n = mesh.vertices.size();
  for (std::uint32_t i : mesh.indices)
    if (i >= n) return;  // a broken mesh draws nothing rather than stray triangles
  ClipScope clip(p);
  // Changing the texture starts another draw command, so a mesh that uses the current one is
  // joined to it.
  const bool other_texture = texture != p.list->_CmdHeader.TextureId;
  if (other_texture) p.list->PushTextureID(texture);
  ImDrawList* l = p.list;
  // Reserved after the texture is set, because the elements are charged to the current command.
  // The base index is read after this call, since reserving may start a new vertex offset and
  // reset the count when indices are 16 bits wide.
  l->PrimReserve(int(mesh.indices.size()), int(n));
  const ImDrawIdx base = static_cast<ImDrawIdx>(l->_VtxCurrentIdx);
  for (const MeshVertex& v : mesh.vertices) {
    l->_VtxWritePtr->pos = ImVec2(v.x, v.y);
    l->_VtxWritePtr->uv = ImVec2(v.u, v.v);
    l->_VtxWritePtr->col = toolkit_color(unpack(v.color));
    ++l->_VtxWritePtr;
  }
  for (std::uint32_t i : mesh.indices)
    *l->_IdxWritePtr++ = static_cast<ImDrawIdx>(base + i);
  // The write pointers moved along in the loops; the index base has to follow, or the next shape
  // would refer to this mesh's vertices.
  l->_VtxCurrentIdx += unsigned(n);
  if (other_texture) l->PopTextureID();
}

}  // namespace lumeko
