/*
 * Finds the pixels of a frame that later draw commands are certain to overwrite, so that earlier
 * commands can be cut down. FrameOcclusion::update walks the draw data, takes the largest opaque
 * rectangle of each command it can judge and stores it with the command's number. visible_parts
 * then subtracts the stored rectangles of higher numbers from an area, piece by piece. Doubtful
 * cases are settled towards drawing: cover is rounded inwards, triangle bounds outwards.
 * triangle_bounds and triangles_meeting form a separate pair that picks the triangles of one
 * command for one piece.
 */
#include "gui/occlusion.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace lumeko {

namespace {

// How far inside a quad's edge a pixel centre must lie to count as covered:
// room for the rounding of positions on their way to the rasteriser.
constexpr float kCoverMarginPixels = 1.0f / 16;

// Pixels x0 .. x1 - 1 whose centres lie strictly inside (lo, hi), with margin.
bool covered_span(float lo, float hi, int& x0, int& x1) {
  // For lo = 10 and hi = 20 this gives a = floor(9.5625) + 1 = 10 and b = ceil(19.4375) = 20, so
  // pixels 10 to 19. With lo = 10.5 the centre of pixel 10 lies on the edge and a becomes 11.
  const float a = std::floor(lo - 0.5f + kCoverMarginPixels) + 1;
  const float b = std::ceil(hi - 0.5f - kCoverMarginPixels);
  // Outside this the numbers stop being pixels of any framebuffer.
  constexpr float kFar = 1 << 24;
  // Written as a negated conjunction so that a NaN fails it too. It has to come before the casts,
  // because converting a float outside int's range is undefined. A span that holds no pixel centre
  // ends here with a >= b.
  if (!(a > -kFar && b < kFar && a < b)) return false;
  x0 = int(a);
  x1 = int(b);
  return true;
}

struct Corner {
  float x, y;
  bool operator==(const Corner&) const = default;
};

// The pixels a pair of triangles covers when they split one axis-aligned
// rectangle along a diagonal; empty otherwise.
PixelBox quad_pixels(const Corner (&a)[3], const Corner (&b)[3]) {
  float xs[2] = {a[0].x, a[0].x}, ys[2] = {a[0].y, a[0].y};
  for (const Corner* t : {a, b})
    for (int k = 0; k < 3; ++k) {
      // Checked before the bounds are taken, since std::min and std::max can pass over a NaN
      // without a trace.
      if (!std::isfinite(t[k].x) || !std::isfinite(t[k].y)) return {};
      xs[0] = std::min(xs[0], t[k].x), xs[1] = std::max(xs[1], t[k].x);
      ys[0] = std::min(ys[0], t[k].y), ys[1] = std::max(ys[1], t[k].y);
    }
  // A rectangle without width or height would let one vertex count as both left and right, or as
  // both top and bottom.
  if (!(xs[0] < xs[1] && ys[0] < ys[1])) return {};
  // Which corner (bit 0: right, bit 1: bottom) each vertex is; every vertex
  // must be one, each triangle three different ones.
  auto corners_of = [&](const Corner(&t)[3]) {
    unsigned seen = 0;
    for (int k = 0; k < 3; ++k) {
      // Exact comparison works because the bounds were copied from these same vertices. A quad
      // turned even slightly has a vertex that matches neither edge and is refused.
      const bool right = t[k].x == xs[1], bottom = t[k].y == ys[1];
      if (!right && t[k].x != xs[0]) return 0u;
      if (!bottom && t[k].y != ys[0]) return 0u;
      const unsigned bit = 1u << (unsigned(right) | unsigned(bottom) << 1);
      // The same corner twice means a triangle without area, which fills no half of the rectangle.
      if (seen & bit) return 0u;
      seen |= bit;
    }
    return seen;
  };
  const unsigned ca = corners_of(a), cb = corners_of(b);
  if (ca == 0 || cb == 0) return {};
  // The corner each one leaves out; together they must be opposite corners
  // (0 and 3, or 1 and 2), so that the two triangles fill the rectangle.
  const unsigned missing_a = 0xFu & ~ca, missing_b = 0xFu & ~cb;
  // Top-left, top-right, bottom-right sets bits 1, 2 and 8 and misses 4; top-left, bottom-right,
  // bottom-left misses 2. Together that is 2 | 4, a diagonal, so the pair is accepted. Two
  // triangles missing the same corner leave a single bit and are refused.
  const unsigned both = missing_a | missing_b;
  if (both != (1u | 8u) && both != (2u | 4u)) return {};
  PixelBox p;
  if (!covered_span(xs[0], xs[1], p.x0, p.x1) || !covered_span(ys[0], ys[1], p.y0, p.y1)) return {};
  return p;
}

}  // namespace

PixelBox opaque_pair_pixels(const ImDrawList& list, const ImDrawCmd& cmd, unsigned triangle,
                            float offset_x, float offset_y, float scale_x, float scale_y,
                            const PixelBox& scissor, const ImVec2* only_uv) {
  if (cmd.UserCallback || scissor.empty()) return {};
  const std::size_t first = std::size_t(cmd.IdxOffset) + std::size_t(triangle) * 3;
  // Both triangles must lie inside the command as well as inside the index buffer. The sums are
  // made in size_t so that large offsets do not wrap at 32 bits.
  if (std::size_t(triangle) * 3 + 6 > cmd.ElemCount || first + 6 > std::size_t(list.IdxBuffer.Size))
    return {};
  const ImDrawIdx* idx = list.IdxBuffer.Data + first;
  const std::size_t vertex_count = std::size_t(list.VtxBuffer.Size);
  // A triangle's corners in pixels; false for a vertex outside the buffer or
  // short of full alpha.
  auto corners = [&](unsigned at, Corner(&out)[3]) {
    for (unsigned k = 0; k < 3; ++k) {
      // Indices count from the command's own vertex offset, not from the start of the buffer.
      const std::size_t v = std::size_t(cmd.VtxOffset) + idx[at + k];
      if (v >= vertex_count) return false;
      const ImDrawVert& vert = list.VtxBuffer.Data[v];
      if ((vert.col & IM_COL32_A_MASK) != IM_COL32_A_MASK) return false;
      if (only_uv && (vert.uv.x != only_uv->x || vert.uv.y != only_uv->y)) return false;
      out[k] = {(vert.pos.x - offset_x) * scale_x, (vert.pos.y - offset_y) * scale_y};
    }
    return true;
  };
  Corner a[3], b[3];
  if (!corners(0, a) || !corners(3, b)) return {};
  const PixelBox p = intersect(quad_pixels(a, b), scissor);
  return p.empty() ? PixelBox{} : p;
}

PixelBox opaque_quad_pixels(const ImDrawList& list, const ImDrawCmd& cmd, float offset_x,
                            float offset_y, float scale_x, float scale_y, const PixelBox& scissor,
                            bool texture_opaque) {
  if (!texture_opaque || cmd.UserCallback || scissor.empty()) return {};
  const std::size_t index_end = std::size_t(cmd.IdxOffset) + cmd.ElemCount;
  if (index_end > std::size_t(list.IdxBuffer.Size)) return {};
  PixelBox best;
  const unsigned triangles = cmd.ElemCount / 3;
  // Steps by one triangle, not two, because a quad may start at an odd position after a lone
  // triangle. Writing t + 1 on the left keeps a command of no triangles from wrapping below zero.
  for (unsigned t = 0; t + 1 < triangles; ++t) {
    const PixelBox p =
        opaque_pair_pixels(list, cmd, t, offset_x, offset_y, scale_x, scale_y, scissor);
    // One rectangle is kept per command; neighbouring quads are not joined, and on a tie the
    // earlier one stays.
    if (p.area() > best.area()) best = p;
  }
  return best;
}

std::vector<PixelBox> uncovered_parts(const PixelBox& area, const PixelBox& cover) {
  if (area.empty()) return {};
  const PixelBox common = intersect(area, cover);
  if (common.empty()) return {area};
  std::vector<PixelBox> parts;
  const auto add = [&](const PixelBox& p) {
    if (!p.empty()) parts.push_back(p);
  };
  // For an area of 0,0 to 100,100 and a cover of 20,30 to 60,70 the bands are rows 0-30 and 70-100
  // at full width, then columns 0-20 and 60-100 of rows 30-70. Where the cover reaches an edge of
  // the area, that band is empty and add drops it.
  add({area.x0, area.y0, area.x1, common.y0});
  add({area.x0, common.y1, area.x1, area.y1});
  add({area.x0, common.y0, common.x0, common.y1});
  add({common.x1, common.y0, area.x1, common.y1});
  return parts;
}

void triangle_bounds(const ImDrawList& list, const ImDrawCmd& cmd, float offset_x, float offset_y,
                     float scale_x, float scale_y, int fb_width, int fb_height,
                     std::vector<PixelBox>& out) {
  out.clear();
  const PixelBox frame{0, 0, fb_width, fb_height};
  const std::size_t index_end = std::size_t(cmd.IdxOffset) + cmd.ElemCount;
  const std::size_t vertex_count = std::size_t(list.VtxBuffer.Size);
  const unsigned triangles = cmd.ElemCount / 3;
  if (index_end > std::size_t(list.IdxBuffer.Size)) {
    // The output still has one box per triangle, so positions in it keep matching triangle
    // numbers.
    out.assign(triangles, frame);
    return;
  }
  const ImDrawIdx* idx = list.IdxBuffer.Data + cmd.IdxOffset;
  constexpr float kFar = 1 << 24;
  for (unsigned t = 0; t < triangles; ++t) {
    float min_x = kFar, min_y = kFar, max_x = -kFar, max_y = -kFar;
    bool known = true;
    for (unsigned k = 0; k < 3 && known; ++k) {
      const std::size_t v = std::size_t(cmd.VtxOffset) + idx[t * 3 + k];
      if (v >= vertex_count) {
        known = false;
        break;
      }
      const ImDrawVert& vert = list.VtxBuffer.Data[v];
      const float x = (vert.pos.x - offset_x) * scale_x, y = (vert.pos.y - offset_y) * scale_y;
      // Also false for a NaN.
      known = x > -kFar && x < kFar && y > -kFar && y < kFar;
      min_x = std::min(min_x, x), max_x = std::max(max_x, x);
      min_y = std::min(min_y, y), max_y = std::max(max_y, y);
    }
    // x from 10.2 to 12.7 becomes 9 to 14, that is pixels 9 to 13. The casts run only for known
    // coordinates, which lie within kFar.
    out.push_back(known ? PixelBox{int(std::floor(min_x)) - 1, int(std::floor(min_y)) - 1,
                                   int(std::ceil(max_x)) + 1, int(std::ceil(max_y)) + 1}
                        : frame);
  }
}

void triangles_meeting(const ImDrawList& list, const ImDrawCmd& cmd,
                       const std::vector<PixelBox>& bounds, const PixelBox& piece,
                       std::vector<unsigned>& out) {
  out.clear();
  const std::size_t index_end = std::size_t(cmd.IdxOffset) + cmd.ElemCount;
  if (index_end > std::size_t(list.IdxBuffer.Size)) return;
  // The indices are copied as they stand, without cmd.VtxOffset, so whoever draws them must add it
  // as the base vertex. bounds has to come from triangle_bounds for this same command.
  const ImDrawIdx* idx = list.IdxBuffer.Data + cmd.IdxOffset;
  const std::size_t triangles = std::min<std::size_t>(bounds.size(), cmd.ElemCount / 3);
  for (std::size_t t = 0; t < triangles; ++t)
    if (!intersect(bounds[t], piece).empty())
      out.insert(out.end(), {idx[t * 3], idx[t * 3 + 1], idx[t * 3 + 2]});
}

void FrameOcclusion::update(const ImDrawData* data, int fb_width, int fb_height,
                            const TextureOpaque& opaque) {
  covers_.clear();
  if (!data || fb_width <= 0 || fb_height <= 0 || !opaque) return;
  const PixelBox frame{0, 0, fb_width, fb_height};
  const ImVec2 off = data->DisplayPos, scale = data->FramebufferScale;
  std::size_t command = 0;
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback) {
        if (cmd.UserCallback == ImDrawCallback_ResetRenderState) continue;
        covers_.clear();
        return;
      }
      // Counted before the skips below, so that a command without a cover still uses up its
      // number. GlRenderer::draw_commands counts the same way, and the two must stay in step.
      const std::size_t number = command++;
      const float x0 = (cmd.ClipRect.x - off.x) * scale.x, y0 = (cmd.ClipRect.y - off.y) * scale.y;
      const float x1 = (cmd.ClipRect.z - off.x) * scale.x, y1 = (cmd.ClipRect.w - off.y) * scale.y;
      // The renderer draws nothing for these (nor for a texture it lacks,
      // which the opacity test answers false for).
      if (!(x1 > x0 && y1 > y0) || cmd.ElemCount < 6) continue;
      constexpr float kFar = 1 << 24;
      // Leaving a command out here costs no more than a missed cover, and it keeps the casts below
      // within int's range.
      if (!(x0 > -kFar && y0 > -kFar && x1 < kFar && y1 < kFar)) continue;
      // The scissor rectangle the renderer sets for the command.
      const PixelBox scissor = intersect(
          {int(std::floor(x0)), int(std::floor(y0)), int(std::ceil(x1)), int(std::ceil(y1))},
          frame);
      const PixelBox p = opaque_quad_pixels(*list, cmd, off.x, off.y, scale.x, scale.y, scissor,
                                            opaque(cmd.GetTexID()));
      if (!p.empty()) covers_.push_back({number, p});
    }
  }
}

std::vector<PixelBox> FrameOcclusion::visible_parts(std::size_t command, const PixelBox& area,
                                                    std::size_t most_pieces) const {
  std::vector<PixelBox> pieces;
  if (area.empty()) return pieces;
  pieces.push_back(area);
  const std::size_t most = std::max<std::size_t>(most_pieces, 1);
  std::vector<PixelBox> next;
  for (const Cover& c : covers_) {
    if (pieces.empty()) break;
    // A command is painted over by later ones alone, not by itself or by what came before it.
    if (c.command <= command) continue;
    next.clear();
    // With most = 4, a cover in the middle of a single piece gives 0 + 4 + 0 parts and is taken. A
    // second cover in the middle of the first of those would give 0 + 4 + 3 = 7, so that piece
    // stays whole. Finished and waiting pieces together thus never exceed the limit.
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      std::vector<PixelBox> parts = uncovered_parts(pieces[i], c.pixels);
      // Pieces not yet looked at stay as they are.
      if (next.size() + parts.size() + (pieces.size() - i - 1) > most) parts = {pieces[i]};
      next.insert(next.end(), parts.begin(), parts.end());
    }
    pieces.swap(next);
  }
  return pieces;
}

}  // namespace lumeko
