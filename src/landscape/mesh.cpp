// Landscape mesh primitives, colour recipes and the layout hash.
#include <algorithm>
#include <bit>
#include <cmath>

#include "landscape/internal.h"
#include "landscape/landscape.h"

namespace lumeko {

using namespace landscape_detail;

// [SECTION] Colours

namespace landscape_detail {

float clamp01(float x) {
  if (!(x > 0)) return 0;  // also NaN
  return x < 1 ? x : 1;
}

}  // namespace landscape_detail

std::uint32_t color_mix(std::uint32_t a, std::uint32_t b, float s) {
  s = clamp01(s);
  std::uint32_t out = 0;
  for (int i = 0; i < 4; ++i) {
    float ca = static_cast<float>(color_channel(a, i));
    float cb = static_cast<float>(color_channel(b, i));
    float v = ca + (cb - ca) * s;  // within [0, 255]
    // Adding 0.5 before the truncating cast rounds to nearest, so 12.5 becomes 13. The largest
    // sum, 255.5, still gives 255 and can't spill into the next channel.
    out |= static_cast<std::uint32_t>(v + 0.5f) << (8 * i);
  }
  return out;
}

std::uint32_t color_fade(std::uint32_t c, float f) {
  f = clamp01(f);
  std::uint32_t out = 0;
  for (int i = 0; i < 4; ++i) {
    float v = static_cast<float>(color_channel(c, i)) * f;
    out |= static_cast<std::uint32_t>(v + 0.5f) << (8 * i);
  }
  return out;
}

// [SECTION] Mesh primitives

namespace landscape_detail {

std::uint32_t add_vertex(Mesh& mesh, float x, float y, std::uint32_t color) {
  auto index = static_cast<std::uint32_t>(mesh.vertices.size());
  mesh.vertices.push_back(MeshVertex{x, y, 0, 0, color});
  return index;
}

// Joins each new pair to the previous one with two triangles: pairs 10, 11 and 12, 13 give 10, 11,
// 12, 12, 11, 13. The previous pair is taken as d - 2 and d - 1, so nothing else may add vertices
// to the mesh between two pairs of one strip.
void Strip::pair(float ax, float ay, std::uint32_t ca, float bx, float by, std::uint32_t cb) {
  std::uint32_t d = add_vertex(mesh_, ax, ay, ca);
  add_vertex(mesh_, bx, by, cb);
  if (started_) {
    mesh_.indices.insert(mesh_.indices.end(), {d - 2, d - 1, d, d, d - 1, d + 1});
  }
  started_ = true;
}

}  // namespace landscape_detail

namespace {

// Two vertex pairs (0, 1) and (2, 3) joined as the triangles (0, 1, 2), (2, 1, 3).
void add_quad_indices(Mesh& mesh, std::uint32_t first) {
  mesh.indices.insert(mesh.indices.end(),
                      {first, first + 1, first + 2, first + 2, first + 1, first + 3});
}

}  // namespace

void mesh_triangle(Mesh& mesh, float ax, float ay, float bx, float by, float cx, float cy,
                   std::uint32_t color) {
  std::uint32_t first = add_vertex(mesh, ax, ay, color);
  add_vertex(mesh, bx, by, color);
  add_vertex(mesh, cx, cy, color);
  mesh.indices.insert(mesh.indices.end(), {first, first + 1, first + 2});
}

// t0 and t1 are unclamped fractions of the height: a rect from 100 to 300 with 0.25 and 0.5 fills
// y 150 to 200.
void mesh_quad(Mesh& mesh, const Rect& rect, float t0, float t1, std::uint32_t top,
               std::uint32_t bottom) {
  float h = rect.bottom - rect.top;
  float ya = rect.top + t0 * h;
  float yb = rect.top + t1 * h;
  std::uint32_t first = add_vertex(mesh, rect.left, ya, top);
  add_vertex(mesh, rect.left, yb, bottom);
  add_vertex(mesh, rect.right, ya, top);
  add_vertex(mesh, rect.right, yb, bottom);
  add_quad_indices(mesh, first);
}

// Pushes both ends half the width to either side along the normal (dy, -dx). From (0, 0) to (10,
// 0) at width 2, k is 0.1 and the long sides lie at y = 1 and y = -1.
void mesh_line(Mesh& mesh, float x0, float y0, float x1, float y1, float width,
               std::uint32_t color) {
  float dx = x1 - x0, dy = y1 - y0;
  float length = std::sqrt(dx * dx + dy * dy);
  float ox = 0, oy = 0;
  // Guards the division. A zero-length line keeps zero offsets and still adds four vertices and
  // six indices, all at one point.
  if (length != 0) {
    float k = width / 2 / length;
    ox = dy * k;
    oy = -dx * k;
  }
  std::uint32_t first = add_vertex(mesh, x0 - ox, y0 - oy, color);
  add_vertex(mesh, x1 - ox, y1 - oy, color);
  add_vertex(mesh, x0 + ox, y0 + oy, color);
  add_vertex(mesh, x1 + ox, y1 + oy, color);
  add_quad_indices(mesh, first);
}

// (ax, ay) is one half-axis as a vector, so its direction turns the ellipse; the other is
// perpendicular and ratio times as long.
void mesh_circle(Mesh& mesh, float x, float y, float ax, float ay, float ratio,
                 std::uint32_t centre_color, std::uint32_t rim_color) {
  float q = ax * ax + ay * ay;
  // q is the squared half-axis: above about 21.2 units the rim has 56 points, above 6 it has 16,
  // otherwise 8. Each count must be one circle_directions knows, since the indices are built from
  // n.
  int n = q > 450 ? 56 : q > 36 ? 16 : 8;
  std::span<const Direction> dirs = circle_directions(n);
  float bx = ratio * ay, by = -ratio * ax;
  std::uint32_t centre = add_vertex(mesh, x, y, centre_color);
  for (const Direction& d : dirs) {
    add_vertex(mesh, x + d.x * ax + d.y * bx, y + d.x * ay + d.y * by, rim_color);
  }
  auto count = static_cast<std::uint32_t>(n);
  for (std::uint32_t i = 0; i + 1 < count; ++i) {
    mesh.indices.insert(mesh.indices.end(), {centre, centre + 1 + i, centre + 2 + i});
  }
  // The tables used here don't repeat their first point, so this triangle joins the last rim
  // vertex back to the first.
  mesh.indices.insert(mesh.indices.end(), {centre, centre + count, centre + 1});
}

// Draws five elliptical bands over half a turn from start_angle, the short axis 0.2 times the long
// one. Adding PI to start_angle gives the other half.
void mesh_ring(Mesh& mesh, const RingSet& rings, float start_angle) {
  struct Ring {
    float a, b;
  };
  constexpr Ring RINGS[] = {
      {1.31f, 0.66f}, {1.60f, 1.42f}, {1.68f, 1.00f}, {1.97f, 1.68f}, {2.07f, 0.75f}};
  const LandscapeParams& p = rings.params;
  const float ux = RING_AXIS_X, uy = RING_AXIS_Y;
  std::uint32_t glow = color_mix(pack(p.accent), halo_color(p), 0.58f);
  std::uint32_t inner = color_mix(pack(p.base), pack(p.accent), clamp01(0.58f * p.intensity));
  for (const Ring& ring : RINGS) {
    float c = ring.a == 1.60f ? 0.9f : 0.979f;
    std::uint32_t outer = color_mix(pack(p.base), glow, clamp01(p.intensity * ring.b));
    float reach = rings.radius * ring.a;
    Strip strip(mesh);
    for (int i = 0; i <= 64; ++i) {
      float th = start_angle + static_cast<float>(i) * PI / 64;
      float cs = std::cos(th), sn = std::sin(th);
      float ox = cs * ux + 0.2f * sn * uy;
      float oy = cs * uy + 0.2f * sn * -ux;
      strip.pair(rings.cx + reach * ox, rings.cy + reach * oy, outer, rings.cx + c * reach * ox,
                 rings.cy + c * reach * oy, inner);
    }
  }
}

// The spans view static tables, so callers may keep them. The 15-entry table ends on its first
// point again, which closes a Strip after 14 steps; the others leave closing to mesh_circle. An
// unlisted n gives an empty span.
std::span<const Direction> circle_directions(int n) {
  static constexpr Direction D8[] = {
      {1.0f, 0.0f},  {0.70710677f, 0.70710677f},   {0.0f, 1.0f},  {-0.70710677f, 0.70710677f},
      {-1.0f, 0.0f}, {-0.70710677f, -0.70710677f}, {0.0f, -1.0f}, {0.70710677f, -0.70710677f}};
  static constexpr Direction D16[] = {{1.0f, 0.0f},
                                      {0.9238795f, 0.38268343f},
                                      {0.70710677f, 0.70710677f},
                                      {0.38268343f, 0.9238795f},
                                      {0.0f, 1.0f},
                                      {-0.38268343f, 0.9238795f},
                                      {-0.70710677f, 0.70710677f},
                                      {-0.9238795f, 0.38268343f},
                                      {-1.0f, 0.0f},
                                      {-0.9238795f, -0.38268343f},
                                      {-0.70710677f, -0.70710677f},
                                      {-0.38268343f, -0.9238795f},
                                      {0.0f, -1.0f},
                                      {0.38268343f, -0.9238795f},
                                      {0.70710677f, -0.70710677f},
                                      {0.9238795f, -0.38268343f}};
  static constexpr Direction D15[] = {{1.0f, 0.0f},
                                      {0.90096885f, 0.43388373f},
                                      {0.6234898f, 0.7818315f},
                                      {0.22252093f, 0.9749279f},
                                      {-0.22252093f, 0.9749279f},
                                      {-0.6234898f, 0.7818315f},
                                      {-0.90096885f, 0.43388373f},
                                      {-1.0f, 0.0f},
                                      {-0.90096885f, -0.43388373f},
                                      {-0.6234898f, -0.7818315f},
                                      {-0.22252093f, -0.9749279f},
                                      {0.22252093f, -0.9749279f},
                                      {0.6234898f, -0.7818315f},
                                      {0.90096885f, -0.43388373f},
                                      {1.0f, 0.0f}};
  switch (n) {
    case 8:
      return D8;
    case 16:
      return D16;
    case 15:
      return D15;
    case 56: {
      // Single-precision sine and cosine, computed once (thread-safe static).
      static const std::array<Direction, 56> D56 = [] {
        std::array<Direction, 56> table{};
        for (int i = 0; i < 56; ++i) {
          float th = 2 * PI * static_cast<float>(i) / 56;
          table[static_cast<std::size_t>(i)] = {std::cos(th), std::sin(th)};
        }
        return table;
      }();
      return D56;
    }
    default:
      return {};
  }
}

// [SECTION] Colour recipes and hashing

float position_hash(std::uint32_t n) {
  // One of 997 steps from 0 to just under 1. For n = 1 the rotation gives 2048, the remainder is
  // 54 and the result about 0.054.
  return static_cast<float>(std::rotl(n, 11) % 997u) / 997.0f;
}

std::uint32_t scene_tint(const LandscapeParams& p, std::uint32_t color, float k) {
  return color_mix(pack(p.base), color_mix(color, pack(p.accent), 0.34f), clamp01(k * p.intensity));
}

std::uint32_t accent_tone(const LandscapeParams& p, float k) {
  return color_mix(pack(p.base), pack(p.accent), clamp01(k * p.intensity));
}

// A base with green below 157 gets a fixed pale colour, a lighter one the accent darkened by 22%.
// The dawn colour takes precedence, but only when with_dawn is set.
std::uint32_t halo_color(const LandscapeParams& p, bool with_dawn) {
  if (with_dawn && p.scene == SCENE_DAWN) return opaque_rgb(0xFFAC4E);
  if (p.base.g < 157) return opaque_rgb(0xEAFAFF);
  return color_mix(pack(p.accent), opaque_rgb(0x000000), 0.22f);
}

std::uint32_t halo_tone(const LandscapeParams& p, float k, bool with_dawn) {
  return color_mix(pack(p.base), color_mix(pack(p.accent), halo_color(p, with_dawn), 0.58f),
                   clamp01(k * p.intensity));
}

// [SECTION] Frame quantities and scene tables

namespace landscape_detail {

SceneFrame scene_frame(const LandscapeParams& params) {
  SceneFrame f;
  f.p = params;
  f.scene = params.scene;
  f.x0 = params.rect.left;
  f.y0 = params.rect.top;
  f.w = params.rect.right - params.rect.left;
  f.h = params.rect.bottom - params.rect.top;
  // 1000 by 600 gives s = 600 and u = 1.2; a narrow 500 by 600 gives s = 400 and u = 0.8.
  f.s = std::min(f.h, 0.8f * f.w);
  f.u = f.s / 500;
  f.small = f.s < 120;
  f.I = params.intensity;
  return f;
}

SceneBody scene_body(std::uint64_t scene) {
  // paint_moons and paint_rays_and_mist repeat centres from this table as literals, for example
  // 0.705 and 0.46, so moving a body here means changing them too.
  static constexpr SceneBody BODIES[] = {{0.76f, 0.36f, 0.076f},  {0.64f, 0.32f, 0.11f},
                                         {0.69f, 0.44f, 0.155f},  {0.41f, 0.249f, 0.073f},
                                         {0.31f, 0.563f, 0.124f}, {0.70f, 0.34f, 0.094f},
                                         {0.58f, 0.36f, 0.096f},  {0.705f, 0.46f, 0.191f}};
  return scene < 8 ? BODIES[scene] : SceneBody{};
}

}  // namespace landscape_detail

}  // namespace lumeko
