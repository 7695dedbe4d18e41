#include "gui/damage.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "gui/occlusion.h"

namespace lumeko {

namespace {

// Rectangles at most this many before merging them in pairs; past it every
// tile row is first gathered into one span.
constexpr std::size_t kMostRowRuns = 64;

constexpr std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  h = (h ^ v) * 0xFF51AFD7ED558CCDull;
  return h ^ (h >> 32);
}

// Folds a triangle into a tile; the order of triangles changes the result.
constexpr std::uint64_t fold(std::uint64_t tile, std::uint64_t triangle) {
  return std::rotl((tile ^ triangle) * 0x9E3779B97F4A7C15ull, 29);
}

std::uint64_t bits(float a, float b) {
  std::uint32_t x, y;
  std::memcpy(&x, &a, 4);
  std::memcpy(&y, &b, 4);
  return std::uint64_t(x) << 32 | y;
}

// A coordinate in pixels as an int inside -1 .. limit + 1 (NaN gives -1).
int clamp_pixel(float v, int limit) {
  if (!(v > -1.0f)) return -1;
  if (v > float(limit) + 1.0f) return limit + 1;
  return int(v);
}

struct TileBox {
  int c0, r0, c1, r1;  // tiles, half-open
  long long area() const { return (long long)(c1 - c0) * (r1 - r0); }
};

TileBox unite(const TileBox& a, const TileBox& b) {
  return {std::min(a.c0, b.c0), std::min(a.r0, b.r0), std::max(a.c1, b.c1), std::max(a.r1, b.r1)};
}

// Runs of marked tiles per row, each grown downward while the next row has
// a run of exactly the same columns. With `one_per_row` a row's marked tiles
// count as one run from the first to the last.
std::vector<TileBox> row_runs(const std::vector<bool>& marked, int columns, int rows,
                              bool one_per_row) {
  std::vector<TileBox> done, open;
  for (int r = 0; r < rows; ++r) {
    std::vector<TileBox> runs;
    for (int c = 0; c < columns;) {
      if (!marked[std::size_t(r) * columns + c]) {
        ++c;
        continue;
      }
      int end = c;
      while (end < columns && marked[std::size_t(r) * columns + end])
        ++end;
      if (one_per_row && !runs.empty())
        runs.back().c1 = end;
      else
        runs.push_back({c, r, end, r + 1});
      c = end;
    }
    std::vector<TileBox> still_open;
    for (TileBox& b : open) {
      auto same = std::find_if(runs.begin(), runs.end(),
                               [&](const TileBox& x) { return x.c0 == b.c0 && x.c1 == b.c1; });
      if (same != runs.end()) {
        b.r1 = r + 1;
        still_open.push_back(b);
        runs.erase(same);
      } else {
        done.push_back(b);
      }
    }
    still_open.insert(still_open.end(), runs.begin(), runs.end());
    open = std::move(still_open);
  }
  done.insert(done.end(), open.begin(), open.end());
  return done;
}

// What a tile holds before anything is drawn over an opaque cover of it.
constexpr std::uint64_t kCoveredTile = 0x4C756D656B6F0002ull;

// Tiles (cut to the frame) that lie wholly inside `cover` start again from
// kCoveredTile: an opaque quad about to be drawn over them decides their
// pixels whatever was drawn before.
void forget_covered(std::vector<std::uint64_t>& tiles, int columns, int rows, int tile,
                    const PixelBox& frame, const PixelBox& cover) {
  if (cover.empty()) return;
  const int c0 = std::max(0, (cover.x0 + tile - 1) / tile);
  const int r0 = std::max(0, (cover.y0 + tile - 1) / tile);
  for (int r = r0; r < rows && std::min((r + 1) * tile, frame.y1) <= cover.y1; ++r)
    for (int c = c0; c < columns && std::min((c + 1) * tile, frame.x1) <= cover.x1; ++c)
      tiles[std::size_t(r) * columns + c] = kCoveredTile;
}

}  // namespace

PixelBox intersect(const PixelBox& a, const PixelBox& b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

PixelBox unite(const PixelBox& a, const PixelBox& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

std::vector<PixelBox> damage_boxes(const std::vector<bool>& marked, int columns, int rows, int tile,
                                   int width, int height, int max_boxes) {
  std::vector<PixelBox> out;
  if (columns <= 0 || rows <= 0 || marked.size() < std::size_t(columns) * rows) return out;
  std::vector<TileBox> boxes = row_runs(marked, columns, rows, false);
  if (boxes.size() > kMostRowRuns) boxes = row_runs(marked, columns, rows, true);
  if (boxes.size() > kMostRowRuns) {
    TileBox all = boxes.front();
    for (const TileBox& b : boxes)
      all = unite(all, b);
    boxes = {all};
  }
  // Merge the pair whose union adds the fewest tiles, until few enough.
  const std::size_t most = std::size_t(std::max(1, max_boxes));
  while (boxes.size() > most) {
    std::size_t best_i = 0, best_j = 1;
    long long best = std::numeric_limits<long long>::max();
    for (std::size_t i = 0; i < boxes.size(); ++i)
      for (std::size_t j = i + 1; j < boxes.size(); ++j) {
        const long long grow = unite(boxes[i], boxes[j]).area() - boxes[i].area() - boxes[j].area();
        if (grow < best) best = grow, best_i = i, best_j = j;
      }
    boxes[best_i] = unite(boxes[best_i], boxes[best_j]);
    boxes.erase(boxes.begin() + std::ptrdiff_t(best_j));
  }
  // The renderer clears and draws each rectangle once: no two may overlap.
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t i = 0; i < boxes.size() && !merged; ++i)
      for (std::size_t j = i + 1; j < boxes.size() && !merged; ++j)
        if (boxes[i].c0 < boxes[j].c1 && boxes[j].c0 < boxes[i].c1 && boxes[i].r0 < boxes[j].r1 &&
            boxes[j].r0 < boxes[i].r1) {
          boxes[i] = unite(boxes[i], boxes[j]);
          boxes.erase(boxes.begin() + std::ptrdiff_t(j));
          merged = true;
        }
  }
  const PixelBox frame{0, 0, width, height};
  for (const TileBox& b : boxes) {
    const PixelBox p = intersect({b.c0 * tile, b.r0 * tile, b.c1 * tile, b.r1 * tile}, frame);
    if (!p.empty()) out.push_back(p);
  }
  return out;
}

std::vector<PixelBox> FrameDamage::update(const ImDrawData* data, int fb_width, int fb_height,
                                          Color clear, const TextureGeneration& generation,
                                          const TextureOpaque& opaque, bool white_texel_opaque) {
  boxes_.clear();
  const PixelBox frame{0, 0, fb_width, fb_height};
  if (!data || fb_width <= 0 || fb_height <= 0) {
    invalidate();
    return {frame};
  }
  const int tile = kDamageTilePixels;
  const int columns = (fb_width + tile - 1) / tile, rows = (fb_height + tile - 1) / tile;
  next_.assign(std::size_t(columns) * rows, mix(0x4C756D656B6F0001ull, pack(clear)));
  bool whole = fb_width != width_ || fb_height != height_;
  // After a callback or a broken command the tiles do not tell what the
  // framebuffer holds.
  bool unknown = false;

  const ImVec2 off = data->DisplayPos, scale = data->FramebufferScale;
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    const int vertex_count = list->VtxBuffer.Size;
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback) {
        // Whatever a callback draws is unknown here.
        if (cmd.UserCallback != ImDrawCallback_ResetRenderState) unknown = true;
        continue;
      }
      PixelBox& box = boxes_.emplace_back();
      const float x0 = (cmd.ClipRect.x - off.x) * scale.x, y0 = (cmd.ClipRect.y - off.y) * scale.y;
      const float x1 = (cmd.ClipRect.z - off.x) * scale.x, y1 = (cmd.ClipRect.w - off.y) * scale.y;
      if (!(x1 > x0 && y1 > y0) || cmd.ElemCount == 0) continue;
      const PixelBox scissor =
          intersect({clamp_pixel(std::floor(x0), fb_width), clamp_pixel(std::floor(y0), fb_height),
                     clamp_pixel(std::ceil(x1), fb_width), clamp_pixel(std::ceil(y1), fb_height)},
                    frame);
      if (scissor.empty()) continue;
      const TextureId texture = cmd.GetTexID();
      // Quads over an opaque texture cover what is under them; over the font
      // atlas, those that only sample its white texel, when it samples opaque.
      const bool opaque_texture = opaque && cmd.ElemCount >= 6 && opaque(texture);
      const bool white_fill = !opaque_texture && white_texel_opaque && texture == kFontTexture &&
                              cmd.ElemCount >= 6 && list->_Data;
      const ImVec2* white = white_fill ? &list->_Data->TexUvWhitePixel : nullptr;
      // Chained from a seed: the texture number and its generation often grow
      // together, and must not cancel out.
      std::uint64_t key =
          mix(mix(mix(0x6B43A9B5E0D7F321ull, texture), generation ? generation(texture) : 0),
              std::uint64_t(scissor.x0) << 32 | std::uint32_t(scissor.y0));
      key = mix(key, std::uint64_t(scissor.x1) << 32 | std::uint32_t(scissor.y1));
      const ImDrawIdx* idx = list->IdxBuffer.Data + cmd.IdxOffset;
      const std::size_t index_end = std::size_t(cmd.IdxOffset) + cmd.ElemCount;
      if (index_end > std::size_t(list->IdxBuffer.Size)) {
        box = scissor;
        unknown = true;
        continue;
      }
      for (unsigned i = 0; i + 3 <= cmd.ElemCount; i += 3) {
        if ((opaque_texture || white) && i + 6 <= cmd.ElemCount)
          forget_covered(next_, columns, rows, tile, frame,
                         opaque_pair_pixels(*list, cmd, i / 3, off.x, off.y, scale.x, scale.y,
                                            scissor, white));
        std::uint64_t h = key;
        float min_x = std::numeric_limits<float>::infinity(), min_y = min_x;
        float max_x = -min_x, max_y = -min_x;
        bool broken = false;
        for (int k = 0; k < 3; ++k) {
          const std::size_t v = std::size_t(cmd.VtxOffset) + idx[i + k];
          if (v >= std::size_t(vertex_count)) {
            broken = true;
            break;
          }
          const ImDrawVert& vert = list->VtxBuffer.Data[v];
          h = mix(mix(mix(h, bits(vert.pos.x, vert.pos.y)), bits(vert.uv.x, vert.uv.y)), vert.col);
          const float px = (vert.pos.x - off.x) * scale.x, py = (vert.pos.y - off.y) * scale.y;
          min_x = std::min(min_x, px), max_x = std::max(max_x, px);
          min_y = std::min(min_y, py), max_y = std::max(max_y, py);
        }
        // A vertex outside the buffer or not a number: count the whole clip.
        PixelBox t = scissor;
        if (!broken && std::isfinite(min_x) && std::isfinite(max_x) && std::isfinite(min_y) &&
            std::isfinite(max_y))
          t = intersect({clamp_pixel(std::floor(min_x) - 1, fb_width),
                         clamp_pixel(std::floor(min_y) - 1, fb_height),
                         clamp_pixel(std::ceil(max_x) + 1, fb_width),
                         clamp_pixel(std::ceil(max_y) + 1, fb_height)},
                        scissor);
        if (t.empty()) continue;
        box = unite(box, t);
        const int c0 = t.x0 / tile, c1 = (t.x1 - 1) / tile;
        const int r0 = t.y0 / tile, r1 = (t.y1 - 1) / tile;
        for (int r = r0; r <= r1; ++r)
          for (int c = c0; c <= c1; ++c) {
            std::uint64_t& cell = next_[std::size_t(r) * columns + c];
            cell = fold(cell, h);
          }
      }
    }
  }

  whole = whole || unknown;
  std::vector<PixelBox> damage;
  if (!whole) {
    std::vector<bool> marked(next_.size());
    for (std::size_t i = 0; i < next_.size(); ++i)
      marked[i] = next_[i] != tiles_[i];
    damage = damage_boxes(marked, columns, rows, tile, fb_width, fb_height, kMaxDamageBoxes);
    long long area = 0;
    for (const PixelBox& b : damage)
      area += b.area();
    whole = double(area) > kWholeFrameDamageShare * double(frame.area());
  }
  if (whole) damage = {frame};
  std::swap(tiles_, next_);
  width_ = fb_width;
  height_ = fb_height;
  if (unknown) invalidate();
  return damage;
}

}  // namespace lumeko
