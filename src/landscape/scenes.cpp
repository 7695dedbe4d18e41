// The static layer of a landscape: sky, celestial body, stars and clouds, the
// scene's landscape and its foreground props.
//
// [SECTION] Palettes and layout seeds
// [SECTION] Sky, body and stars
// [SECTION] Landscapes
// [SECTION] Foreground props
// [SECTION] Entry points
#include <algorithm>
#include <cmath>

#include "landscape/internal.h"
#include "landscape/landscape.h"

namespace lumeko {

using namespace landscape_detail;

namespace {

// [SECTION] Palettes and layout seeds

constexpr std::uint32_t SCENE_PALETTE[8][4] = {
    {0x050930, 0x204889, 0x68EBCE, 0x070C25}, {0x435CA6, 0xB6D5FF, 0xFFDAC7, 0x5073A9},
    {0x8769BB, 0xF89294, 0xFFDB79, 0x603048}, {0x110E39, 0x452664, 0xFF6598, 0x17142C},
    {0x542A70, 0xF181AE, 0xFFC7A6, 0x411A54}, {0x003456, 0x268AB4, 0xFFC090, 0x062242},
    {0x071F48, 0x206466, 0xC0F793, 0x031C34}, {0x100C36, 0x4E2580, 0x452782, 0x0D1334}};

// 201 is 128 + 64 + 8 + 1, so bits 0, 3, 6 and 7 are set. paint_stars shifts the mask right by the
// scene number and looks at the lowest bit, so adding a starry scene means adding its bit here.
constexpr std::uint32_t STAR_SCENE_MASK = 201;  // alpine, city, pines, orbit

// Layout seeds of the hashed families; each draw has its own seed and step.
constexpr HashSeq WISP_X{0x2A61C3F1u, STEP_A}, WISP_W{0x7B0E55D3u, STEP_B},
    WISP_Y{0x1C9E4D27u, STEP_C};
constexpr HashSeq NEBULA_X{0x5D13A8E9u, STEP_A}, NEBULA_Y{0x0F4B7C61u, STEP_B},
    NEBULA_M{0x63D1902Bu, STEP_C};
constexpr HashSeq STAR_X{0x3B8F14C5u, STEP_A}, STAR_Y{0x4E27D90Bu, STEP_B},
    STAR_R{0x12AC6E37u, STEP_C};
constexpr HashSeq CLOUD_X{0x6F52B0A3u, STEP_D}, CLOUD_Q{0x29E8C44Fu, STEP_E};
constexpr HashSeq SNOWCAP{0x47C1F62Du, STEP_B};
constexpr HashSeq TREE_P{0x0B6D2E95u, STEP_A}, TREE_H{0x58F3A17Bu, STEP_C};
constexpr HashSeq BUILDING_TOP{0x71A4C80Du, STEP_D}, WINDOW_LIT{0x3CE07B59u, STEP_E};
constexpr HashSeq TWIG_ANGLE{0x2D95F1B7u, STEP_A}, TWIG_LENGTH{0x6A0C3E41u, STEP_B},
    FLOWER_SIZE{0x1E7BD2A9u, STEP_C}, FLOWER_RIM{0x54F6098Du, STEP_D};
constexpr HashSeq DUNE{0x0DE4A7C3u, STEP_E};
constexpr HashSeq SNOW_PINE{0x7C3B5E11u, STEP_D};
constexpr HashSeq REED_X{0x33A9D4E7u, STEP_A}, REED_H{0x45D20C8Bu, STEP_B},
    REED_H2{0x6E17F3A5u, STEP_C}, REED_LEAN{0x189B6D4Fu, STEP_D};
constexpr HashSeq REFLECTION_X{0x5B7E02C9u, STEP_E};
constexpr HashSeq SHORE{0x27F0C6B3u, STEP_E};
constexpr HashSeq RIPPLE_X{0x4A1D8F65u, STEP_A}, RIPPLE_Y{0x0C68B3D7u, STEP_B},
    RIPPLE_LEN{0x7E35A92Bu, STEP_C};
constexpr HashSeq BANK_P{0x3F9C1E87u, STEP_D}, BANK_H{0x61B4D70Fu, STEP_E};

// Decides the rim colour of the body in paint_body_and_clouds. build_scene_shapes repeats the same
// three scenes in its test for wisps, so a change here does not change which scenes get wisps.
bool is_sun(std::uint64_t scene) {
  return scene == SCENE_DAWN || scene == SCENE_BLOSSOM || scene == SCENE_TIDE;
}

// The painting state of one build.
struct Builder {
  // The members are references: a Builder copies nothing, and the objects it is bound to must
  // outlive it. Two builders over the same mesh simply append to it one after the other, as
  // happens when paint_landscape_shapes calls build_scene_details.
  const SceneFrame& f;
  Mesh& m;
  LayerCounts& n;

  std::uint32_t tint(std::uint32_t rgb, float k) const {
    return scene_tint(f.p, opaque_rgb(rgb), k);
  }
  std::uint32_t tone(float k) const { return accent_tone(f.p, k); }
  std::uint32_t halo(float k, bool with_dawn = true) const { return halo_tone(f.p, k, with_dawn); }
  // Every prop that uses this shares one dark colour per scene. Snow takes a factor of 2.35
  // instead of 0.5.
  std::uint32_t silhouette() const { return tint(0x040F21, f.scene == SCENE_SNOW ? 2.35f : 0.5f); }

  void disc(float x, float y, float r, std::uint32_t centre, std::uint32_t rim) {
    mesh_circle(m, x, y, r, 0, 1, centre, rim);
  }
  void box(float x0, float y0, float x1, float y1, std::uint32_t color) {
    mesh_quad(m, Rect{x0, y0, x1, y1}, 0, 1, color, color);
  }
  // A strip of points + 1 pairs over the whole width: upper edge at the
  // fraction top(p), lower edge at the rect bottom (or at bottom_fraction).
  template <class Top>
  void band(int segments, Top top, std::uint32_t upper, std::uint32_t lower,
            float bottom_fraction = 1) {
    Strip strip(m);
    // The lower edge is the same height for every pair. Fractions grow downward, so top(p) should
    // stay below bottom_fraction for the upper edge to be the upper one. Later bands hide the
    // lower part of earlier ones, which is why callers paint from back to front.
    float bottom = f.py(bottom_fraction);
    for (int i = 0; i <= segments; ++i) {
      float p = static_cast<float>(i) / static_cast<float>(segments);
      float x = f.px(p);
      strip.pair(x, f.py(top(p, i)), upper, x, bottom, lower);
    }
  }
};

// A pine of stacked triangles shaped like a fir: tier j of tiers has its base
// 0.83 t * height above the tree's base (t = j / tiers).
void fir(Builder& b, float x, float base, float height, int tiers, std::uint32_t color,
         float shrink = 1, float lift = 0) {
  // The height is nominal. With shrink 1 and lift 0 the topmost apex lies at (0.913 t + 0.26) *
  // height, so 4 tiers (t = 0.75) reach 0.945 of it and 8 tiers (t = 0.875) reach 1.059.
  for (int j = 0; j < tiers; ++j) {
    float t = static_cast<float>(j) / static_cast<float>(tiers);
    float by = base - (0.83f * t + lift) * height;
    float half = (0.185f - 0.145f * t) * height *
                 (0.93f + 0.1f * std::sin(7.0f * static_cast<float>(j))) * shrink;
    // shrink acts in full on the width but only by half on the height of a tier: 0.78 gives 0.78
    // of the width and 0.89 of the height. The lift is already in by, so the whole tier moves up
    // with it.
    float apex = by - (0.26f + 0.083f * t) * height * (0.5f + 0.5f * shrink);
    mesh_triangle(b.m, x - half, by, x, apex, x + half, by, color);
  }
}

// [SECTION] Sky, body and stars

void paint_sky(Builder& b) {
  const SceneFrame& f = b.f;
  // k is where the third colour peaks. With 0.63 the stops lie at 0, 0.384, 0.63 and 1. Each quad
  // starts with the colour the one above ended with, so the gradient has no seams.
  float k = f.scene == SCENE_TIDE ? 0.49f : 0.63f;
  std::uint32_t S[4];
  // The scene indexes the palette unchecked. build_scene_shapes turns away scenes of 8 and up
  // before it calls this.
  for (int i = 0; i < 4; ++i)
    S[i] = b.tint(SCENE_PALETTE[f.scene][i], 1.48f);
  mesh_quad(b.m, f.p.rect, 0, 0.61f * k, S[0], S[1]);
  mesh_quad(b.m, f.p.rect, 0.61f * k, k, S[1], S[2]);
  mesh_quad(b.m, f.p.rect, k, 1, S[2], S[3]);
}

void paint_wisps(Builder& b) {
  const SceneFrame& f = b.f;
  int count = f.small ? 6 : 23;
  int points = f.small ? 11 : 35;
  std::uint32_t lit = color_fade(b.tint(0xFFDFBE, 1.98f), 0.66f);
  for (int i = 0; i < count; ++i) {
    auto ui = static_cast<std::uint32_t>(i);
    float cx = f.px(WISP_X.at(ui));
    float half = (WISP_W.at(ui) * 0.11f + 0.024f) * f.w;
    float base = f.py(WISP_Y.at(ui) * 0.34f + 0.082f);
    Strip strip(b.m);
    for (int j = 0; j < points; ++j) {
      // Dividing by points - 1 makes the last point land on p = 1 exactly, where the arch closes.
      float p = static_cast<float>(j) / static_cast<float>(points - 1);
      float x = cx + (p - 0.5f) * 2 * half;
      float lower = base + 0.014f * half * std::sin(10 * p);
      // The arch is 0 at both ends and 1 in the middle. It scales both the thickness and the
      // opacity, so a wisp tapers to a point and fades out there. The thickness factor stays
      // between 0.061 and 0.159, so the upper edge never crosses the lower one.
      float arch = std::sin(PI * p);
      float upper = lower - (0.11f + 0.034f * std::sin(27 * p + static_cast<float>(i)) +
                             0.015f * std::cos(64 * p)) *
                                arch * half;
      strip.pair(x, upper, TRANSPARENT_RGBA, x, lower, color_fade(lit, arch));
    }
    ++b.n.wisps;
  }
}

void paint_nebula(Builder& b) {
  const SceneFrame& f = b.f;
  int count = f.small ? 8 : 42;
  for (int k = 0; k < count; ++k) {
    auto uk = static_cast<std::uint32_t>(k);
    std::uint32_t color = color_fade(b.tint(k % 2 ? 0x008AFF : 0xFF358F, 2.0f), 0.34f);
    // The same draw sets the x position and the height, which strings the blobs along a diagonal:
    // the centre line runs from 0.84 at the left edge to 0.15 at the right, and the second draw
    // scatters them around it.
    float X = NEBULA_X.at(uk);
    float y = f.py(0.84f - 0.69f * X + (NEBULA_Y.at(uk) - 0.5f) * 0.22f);
    float m = 1 + NEBULA_M.at(uk);
    mesh_circle(b.m, f.px(X), y, 0.115f * f.s * m, -0.06f * f.s * m, 0.44f, color,
                TRANSPARENT_RGBA);
    ++b.n.nebula_blobs;
  }
}

void paint_stars(Builder& b) {
  const SceneFrame& f = b.f;
  // The range test must come first, because shifting a 32-bit value by 32 or more is undefined.
  // The shift binds tighter than the &, so this reads bit number scene.
  if (f.scene >= 8 || !(STAR_SCENE_MASK >> f.scene & 1)) return;
  int count = f.small ? 41 : 212;
  // Stars keep to the upper 60 percent of the picture, except in the orbit scene, where they may
  // fall anywhere and the dunes are painted over the low ones.
  float height = f.scene == SCENE_ORBIT ? 1.0f : 0.6f;
  std::uint32_t centre = b.halo(2.0f), rim = b.halo(0.38f);
  for (int i = 0; i < count; ++i) {
    auto ui = static_cast<std::uint32_t>(i);
    // The floor of 0.4 keeps stars from vanishing when f.u is small.
    float r = std::max(0.4f, (STAR_R.at(ui) * 0.94f + 0.45f) * f.u);
    b.disc(f.px(STAR_X.at(ui)), f.py(STAR_Y.at(ui) * height), r, centre, rim);
    ++b.n.stars;
  }
}

void paint_body_and_clouds(Builder& b, float bx, float by, float radius) {
  const SceneFrame& f = b.f;
  std::uint32_t rim = is_sun(f.scene) ? b.tint(0xFFBC6D, 2.4f) : b.tint(0xA6ECFF, 2.1f);
  // The body goes down before the clouds, so that the translucent clouds drift across it.
  b.disc(bx, by, radius, b.tint(0xFFF4DA, 2.65f), rim);
  std::uint32_t cloud = color_fade(b.halo(0.71f), 0.42f);
  for (std::uint32_t i = 0; i < 12; ++i) {
    // One draw sets both height and size, so lower clouds are larger: a draw of 0 gives height
    // 0.16 and extent 0.14 f.s, a draw of 1 would give 0.58 and 0.40 f.s.
    float q = CLOUD_Q.at(i);
    mesh_circle(b.m, f.px(CLOUD_X.at(i)), f.py(q * 0.42f + 0.16f), (q * 0.26f + 0.14f) * f.s, 0,
                0.018f, cloud, TRANSPARENT_RGBA);
    ++b.n.clouds;
  }
}

void paint_planet(Builder& b, float bx, float by, float radius) {
  const LandscapeParams& p = b.f.p;
  RingSet rings{bx, by, radius, p};
  // The ring is drawn in two calls around the body. What this one adds is covered by the disc and
  // the stripes, and the call with 0 further down lies over them; swapping them would turn the
  // ring's depth inside out.
  mesh_ring(b.m, rings, PI);
  b.disc(bx, by, radius, b.tone(0.61f), b.halo(1.25f, false));
  const float ax = RING_AXIS_X, ay = RING_AXIS_Y;
  // This direction is perpendicular to the ring axis: ax * ay + ay * (-ax) is 0. X runs along it,
  // t along the axis.
  const float nx = ay, ny = -ax;
  auto point = [&](float X, float t, float& x, float& y) {
    // c is half the chord of a unit circle at X. For X = 0.6 it is 0.8, so t from 0 to 1 moves
    // from -0.8 to 0.8 of the radius along the axis. At X = -1 and X = 1 the chord shrinks to a
    // point. The max keeps the root's argument from going below zero.
    float c = std::sqrt(std::max(0.0f, 1 - X * X));
    float fx = bx + radius * (X * nx - c * ax), fy = by + radius * (X * ny - c * ay);
    float tx = bx + radius * (X * nx + c * ax), ty = by + radius * (X * ny + c * ay);
    x = fx + t * (tx - fx);
    y = fy + t * (ty - fy);
  };
  auto color = [&](float X, float t) {
    // The stripes depend on X alone, so they run parallel to the ring axis.
    float g = 0.12f * std::cos(19 * X) + 0.075f * std::sin(51 * X);
    std::uint32_t left = b.tint(0xFF9EFE, 2.38f + g - 0.68f * X);
    std::uint32_t right = b.tint(0x4023AD, g + 0.65f);
    // The square root brings the dark side in early: at t = 0.25 the mix is already at one half.
    return color_mix(left, right, std::min(1.0f, std::sqrt(t)));
  };
  // 32 slices of width 1/16 cover X from -1 to 1. Neighbouring slices compute the same points and
  // colours on their shared edge, so no seam shows between them.
  for (int j = 0; j < 32; ++j) {
    float X0 = static_cast<float>(j) / 16 - 1, X1 = X0 + 1.0f / 16;
    Strip strip(b.m);
    for (int i = 0; i <= 8; ++i) {
      float t = static_cast<float>(i) / 8;
      float xa, ya, xb, yb;
      point(X0, t, xa, ya);
      point(X1, t, xb, yb);
      strip.pair(xa, ya, color(X0, t), xb, yb, color(X1, t));
    }
  }
  mesh_ring(b.m, rings, 0);
  const SceneFrame& f = b.f;
  std::uint32_t centre = b.tone(0.46f), rim = b.halo(1.22f);
  // These three small discs come after the front of the ring and so lie on top of whatever they
  // overlap. Their places are fixed fractions of the picture, while their sizes follow the planet.
  b.disc(f.px(0.17f), f.py(0.28f), 0.22f * radius, centre, rim);
  b.disc(f.px(0.34f), f.py(0.72f), 0.31f * radius, centre, rim);
  b.disc(f.px(0.94f), f.py(0.13f), 0.115f * radius, centre, rim);
  ++b.n.planets;
}

// [SECTION] Landscapes

float ridge_top(const SceneFrame& f, int k, float p) {
  // Larger results are lower in the picture, so a positive lift pushes the ridge down. In the pine
  // scene it is 0.09 in the middle and -0.08 at both edges, which opens a valley in the centre.
  float lift = 0;
  if (f.scene == SCENE_ALPINE) lift = 0.108f;
  if (f.scene == SCENE_PINES) lift = 0.09f - 0.34f * std::abs(p - 0.5f);
  float kf = static_cast<float>(k);
  return 0.562f + 0.092f * kf + 0.066f * std::sin(8 * p + 2.7f * kf) +
         0.034f * std::cos(17 * p + kf) + lift;
}

// k must be 0 to 3, since it indexes the four-entry tables unchecked. The factors and colours
// generally darken towards the front ridge.
std::uint32_t ridge_color(const Builder& b, int k) {
  constexpr std::uint32_t DAWN[] = {0xFF896D, 0xC3577C, 0x793F73, 0x381E57};
  constexpr std::uint32_t SNOW[] = {0x6694CF, 0x5472BE, 0x344775, 0x173B6F};
  constexpr float NIGHT[] = {0.72f, 0.46f, 0.26f, 0.055f};
  switch (b.f.scene) {
    case SCENE_DAWN:
      return b.tint(DAWN[k], 1.51f - 0.21f * static_cast<float>(k));
    case SCENE_SNOW:
      return b.tint(SNOW[k], 1.15f);
    default:
      return b.tone(NIGHT[k]);
  }
}

void paint_ridges(Builder& b) {
  const SceneFrame& f = b.f;
  int segments = f.small ? 28 : 90;
  std::uint32_t lower = b.tone(0.015f);
  // Ridge 0 is the farthest. Each band reaches down to the bottom of the picture, and each ridge
  // gets its trees before the next band is drawn, so nearer ridges cover the feet of the trees
  // behind them.
  for (int k = 0; k < 4; ++k) {
    std::uint32_t upper = ridge_color(b, k);
    b.band(
        segments, [&](float p, int) { return ridge_top(f, k, p); }, upper, lower);
    ++b.n.ridges;
    bool trees = f.scene == SCENE_PINES || (f.scene == SCENE_ALPINE && k >= 2);
    if (!trees) continue;
    int count = f.small ? 21 : 52;
    int tiers = f.small ? 2 : 4;
    constexpr float HALF[] = {0.227f, 0.187f, 0.147f, 0.107f};
    for (int j = 0; j < count; ++j) {
      // The factor 64 exceeds the largest count, 52, so no two trees on the four ridges share a
      // draw. Raise it if the count ever passes 64.
      auto id = static_cast<std::uint32_t>(k * 64 + j);
      // Each tree keeps to its own slot of width 1 / count and only shifts within the first 35
      // percent of it, which spreads the trees evenly without a visible grid.
      float p = (TREE_P.at(id) * 0.35f + static_cast<float>(j)) / static_cast<float>(count);
      // In the pine scene trees grow towards the edges: spread is 0.092 in the middle and 0.332 at
      // either side, matching the valley in ridge_top.
      float spread = f.scene == SCENE_PINES ? 0.48f * std::abs(p - 0.5f) + 0.092f : 0.092f;
      float H = (TREE_H.at(id) * spread + 0.024f) * f.s;
      float x = f.px(p);
      // The base is sunk 0.013 below the ridge line so that no sky shows under a tree on a slope.
      // Tree and ridge top share one colour, which hides the overlap.
      float base = f.py(ridge_top(f, k, p) + 0.013f);
      for (int t = 0; t < tiers; ++t) {
        float by = base - 0.192f * static_cast<float>(t) * H;
        // Only the fourth tier reaches the full height H. Small frames have two tiers, so their
        // trees end at 0.192 + 0.46 = 0.652 H. HALF has four entries, which caps tiers at 4.
        float apex = t == 3 ? base - H : by - 0.46f * H;
        float half = HALF[t] * H;
        mesh_triangle(b.m, x - half, by, x, apex, x + half, by, upper);
      }
      ++b.n.ridge_trees;
    }
  }
}

void paint_mountains(Builder& b) {
  struct Mountain {
    float cx, top, half;
  };
  constexpr Mountain MOUNTAINS[] = {{0.08f, 0.47f, 0.30f},
                                    {0.46f, 0.51f, 0.31f},
                                    {0.91f, 0.42f, 0.29f},
                                    {0.29f, 0.335f, 0.325f},
                                    {0.62f, 0.44f, 0.28f}};
  const SceneFrame& f = b.f;
  float base = f.py(0.83f);
  std::uint32_t body = b.tone(0.89f), shadow = b.tone(0.46f);
  std::uint32_t snow_lit = b.halo(1.6f, false), snow_dim = b.halo(0.91f, false);
  std::uint32_t shade_lit = b.tone(0.99f), shade_dim = b.tone(0.53f);
  // The index runs on across all mountains instead of restarting, so every snowcap tooth has its
  // own draw.
  std::uint32_t id = 0;
  for (const Mountain& mt : MOUNTAINS) {
    float lx = f.px(mt.cx - mt.half), rx = f.px(mt.cx + mt.half);
    float px = f.px(mt.cx), py = f.py(mt.top);
    mesh_triangle(b.m, lx, base, px, py, rx, base, body);
    // The shaded face starts slightly left of the peak's foot and lies over the right part of the
    // full triangle, so it has to follow it.
    mesh_triangle(b.m, f.px(mt.cx - 0.14f * mt.half), base, px, py, rx, base, shadow);
    for (int i = 0; i < 8; ++i) {
      float reach = 0.16f + 0.18f * SNOWCAP.at(id++);
      // Rays run from the peak to nine evenly spaced points on the base; a and b are rays i and i
      // + 1, measured from the peak.
      float ax = lx + (rx - lx) * static_cast<float>(i) / 8 - px, ay = base - py;
      float bx = lx + (rx - lx) * static_cast<float>(i + 1) / 8 - px, by = base - py;
      float q1x = px + reach * ax, q1y = py + reach * ay;
      // The second corner goes only 0.7 as far down its ray as the first, so neighbouring pieces
      // do not line up and the lower edge of the snow becomes jagged.
      float q2x = px + 0.7f * reach * bx, q2y = py + 0.7f * reach * by;
      mesh_triangle(b.m, px, py, q1x, q1y, q2x, q2y, i < 4 ? snow_lit : snow_dim);
      // A sliver of shade inside the cap's top tenth, along its first edge.
      float sx = px + 0.1f * (0.8f * (q1x - px) + 0.2f * (q2x - px));
      float sy = py + 0.1f * (0.8f * (q1y - py) + 0.2f * (q2y - py));
      mesh_triangle(b.m, px + 0.02f * (q1x - px), py + 0.02f * (q1y - py), px + 0.1f * (q1x - px),
                    py + 0.1f * (q1y - py), sx, sy, i < 4 ? shade_lit : shade_dim);
    }
    ++b.n.mountains;
  }
}

void paint_city(Builder& b) {
  constexpr std::uint32_t WINDOW_COLORS[] = {0xFF678A, 0xFFD686, 0x81EFFF, 0xAFA0FF};
  const SceneFrame& f = b.f;
  int count = f.small ? 16 : 32;
  // Windows come three to a row, so 27 slots are nine rows and the 4 of a small frame are one full
  // row and a single window below it.
  int slots = f.small ? 4 : 27;
  // Buildings are 1.12 slots wide while they stand one slot apart, so neighbours in a row overlap
  // and leave no gaps between them.
  float width = 1.12f / static_cast<float>(count) * f.w;
  float bottom = f.py(0.86f), lit_limit = f.py(0.83f);
  for (int r = 0; r < 3; ++r) {
    // Rows go from back to front: each is shifted sideways by 0.32 of a slot, starts 0.127 lower
    // and is darker, the body tone falling from 0.6 to 0.34 to 0.08.
    float rf = static_cast<float>(r);
    std::uint32_t body = b.tone(0.6f - 0.26f * rf), side = b.tone(0.82f - 0.3f * rf);
    for (int j = 0; j < count; ++j) {
      auto id = static_cast<std::uint32_t>(r * 32 + j);
      float left = f.px((static_cast<float>(j) + 0.32f * rf - 0.7f) / static_cast<float>(count));
      float top = f.py(BUILDING_TOP.at(id) * 0.236f + 0.33f + 0.127f * rf);
      b.box(left, top, left + width, bottom, body);
      b.box(left, top, left + 0.16f * width, bottom, side);
      ++b.n.buildings;
      if (j % 4 == 0) {
        float ax = left + 0.68f * width;
        mesh_line(b.m, ax, top, ax, top - 0.076f * f.h, 1.5f * f.u, body);
        ++b.n.antennas;
      }
      for (int q = 0; q < slots; ++q) {
        float wy = top + 0.016f * f.h + 0.018f * f.h * static_cast<float>(q / 3);
        // 32 buildings per row and 27 slots per building are the maxima used above, so each window
        // has a draw of its own. Larger counts need larger factors here.
        auto wid = static_cast<std::uint32_t>((r * 32 + j) * 27 + q);
        // Windows below the limit are skipped because the ground quad covers that zone; of the
        // rest, a draw of at least 0.63 lights one.
        if (!(wy <= lit_limit) || WINDOW_LIT.at(wid) < 0.63f) continue;
        float wx = left + (0.23f + 0.259f * static_cast<float>(q % 3)) * width;
        std::uint32_t color = b.tint(WINDOW_COLORS[(j + q / 6 + r) % 4], 2.35f);
        b.box(wx, wy, wx + 3 * f.u, wy + 2.2f * f.u, color);
        ++b.n.lit_windows;
      }
    }
  }
  // Starts at 0.845, above the buildings' lower edge at 0.86, and so must come last to hide their
  // feet.
  mesh_quad(b.m, f.p.rect, 0.845f, 1, b.tone(0.42f), b.tone(0.05f));
}

void paint_branches(Builder& b) {
  const SceneFrame& f = b.f;
  std::uint32_t wood = b.tint(0x390E36, 0.84f), twig = b.tint(0x541339, 0.85f);
  std::uint32_t petal = b.tint(0xFF70BC, 1.49f);
  std::uint32_t heart = b.tint(0xFFB141, 2.6f), heart_rim = b.tone(1.24f);
  int flowers = f.small ? 1 : 3;
  for (int branch = 0; branch < 2; ++branch) {
    auto point = [&](float p, float& x, float& y) {
      // Both branches follow the same wavy curve. The first comes in from the right edge and ends
      // near (0.36, 0.41); the second starts just below the lower left corner, at height 1.03, and
      // ends near (0.45, 0.82).
      float q = 0.36f * p + 0.08f + 0.059f * std::sin(10 * p);
      if (branch == 0) {
        x = f.px(1 - 0.64f * p);
        y = f.py(q);
      } else {
        x = f.px(0.45f * p);
        y = f.py(1.08f - 0.63f * q);
      }
    };
    // Twig angles span e - 1 to e + 0.8, and y grows downward. 2.57 therefore gives twigs from
    // straight down to just past left, -0.72 gives twigs from about straight up to right.
    float e = branch == 0 ? 2.57f : -0.72f;
    float px, py;
    point(0, px, py);
    for (int X = 1; X <= 23; ++X) {
      float Xf = static_cast<float>(X);
      float p = Xf / 23;
      float x, y;
      point(p, x, y);
      // The wood thins from 18 to 2 f.u along the branch. The line starts at the previous point,
      // which is why px and py move on right after it.
      mesh_line(b.m, px, py, x, y, (18 - 16 * p) * f.u, wood);
      px = x;
      py = y;
      // X stays below 32 and the flower number below 4, so neither these ids nor the flower ids
      // built from them repeat.
      auto id = static_cast<std::uint32_t>(branch * 32 + X);
      float angle = e - 1 + 1.8f * TWIG_ANGLE.at(id);
      float length = (TWIG_LENGTH.at(id) * 0.135f + 0.046f) * f.s;
      float dx = std::cos(angle), dy = std::sin(angle);
      mesh_line(b.m, x, y, x + length * dx, y + length * dy, 2 * f.u, twig);
      ++b.n.twigs;
      for (int fl = 0; fl < flowers; ++fl) {
        float ff = static_cast<float>(fl);
        auto fid = id * 4 + static_cast<std::uint32_t>(fl);
        // The flowers sit at 0.52, 0.77 and 1.02 of the twig, the last just past its tip. The
        // sideways offset grows with the number, so the first one is exactly on the twig.
        float along = (0.52f + 0.25f * ff) * length;
        float cx = x + along * dx + 11 * ff * f.u * std::cos(Xf);
        float cy = y + along * dy + 11 * ff * f.u * std::sin(Xf);
        float g = (FLOWER_SIZE.at(fid) * 9 + 3) * f.u;
        std::uint32_t rim = b.tint(0xFFDCDF, 1.65f + 0.64f * FLOWER_RIM.at(fid));
        for (int i = 0; i < 5; ++i) {
          // Adding Xf turns each blossom by a different angle, so they do not look stamped.
          float a = 2 * PI * static_cast<float>(i) / 5 + Xf;
          float ca = std::cos(a), sa = std::sin(a);
          mesh_circle(b.m, cx + 0.78f * g * ca, cy + 0.78f * g * sa, g * ca, g * sa, 0.72f, petal,
                      rim);
        }
        // Drawn after the petals to cover the spot where they meet.
        b.disc(cx, cy, 0.33f * g, heart, heart_rim);
        ++b.n.flowers;
      }
    }
  }
}

void paint_sea(Builder& b) {
  for (int i = 0; i < 5; ++i) {
    // Bands go from far to near, each 0.07 lower and darker, from tone 0.61 down to 0.21. The
    // phase 2 * fi keeps the wave crests from lining up.
    float fi = static_cast<float>(i);
    b.band(
        64, [&](float p, int) { return 0.49f + 0.07f * fi + 0.03f * std::sin(9 * p + 2 * fi); },
        b.tone(0.61f - 0.1f * fi), b.tone(0.03f));
    ++b.n.sea_bands;
  }
}

void paint_landscape_shapes(Builder& b) {
  switch (b.f.scene) {
    case SCENE_ALPINE:
      paint_mountains(b);
      paint_ridges(b);
      break;
    case SCENE_SNOW:
    case SCENE_DAWN:
    case SCENE_PINES:
      paint_ridges(b);
      break;
    case SCENE_CITY:
      paint_city(b);
      break;
    case SCENE_BLOSSOM:
      // Here the props come first, because paint_blossom_props fills the lower part of the picture
      // and would otherwise paint over the branches. The return skips the shared call at the end,
      // which would add the props twice.
      build_scene_details(b.f, b.m, b.n);
      paint_branches(b);
      return;
    case SCENE_TIDE:
      paint_sea(b);
      break;
    // The orbit scene has no landscape step of its own; its dunes come from build_scene_details
    // below.
    default:
      break;
  }
  build_scene_details(b.f, b.m, b.n);
}

// [SECTION] Foreground props

void paint_dunes(Builder& b) {
  const SceneFrame& f = b.f;
  // band makes one pair more than its segments, hence points - 1 in the call. The roughness is
  // drawn per point index, and 121 points stay below the 128 used per dune, so dunes share no
  // draws.
  int points = f.small ? 31 : 121;
  std::uint32_t lower = b.silhouette();
  for (int k = 0; k < 3; ++k) {
    float kf = static_cast<float>(k);
    b.band(
        points - 1,
        [&](float p, int i) {
          auto id = static_cast<std::uint32_t>(k * 128 + i);
          return 0.808f + 0.083f * kf + 0.049f * std::sin(8 * p + kf) +
                 0.029f * std::cos(17 * p - kf) + 0.023f * DUNE.at(id);
        },
        b.tint(0x633990, 1.3f - 0.51f * kf), lower);
    ++b.n.dunes;
  }
}

void paint_snow_props(Builder& b) {
  const SceneFrame& f = b.f;
  const float u = f.u;
  // The cabin is laid out in steps of f.u around this ground point. Y adds its argument, so
  // negative values are above the ground, unlike in paint_blossom_props and paint_lighthouse,
  // where Y takes a height.
  const float gx = f.px(0.54f), gy = f.py(0.745f);
  auto X = [&](float dx) { return gx + dx * u; };
  auto Y = [&](float dy) { return gy + dy * u; };
  std::uint32_t D = b.silhouette();
  std::uint32_t W = b.tint(0xE4F8FF, 1.9f), L = b.tint(0xFFDE9D, 2.7f);
  std::uint32_t O = b.tint(0xFF9134, 2.9f);
  // The cabin.
  b.box(X(-45), Y(-39), X(47), Y(3), D);
  b.box(X(19), Y(-67), X(28), Y(-40), D);
  mesh_triangle(b.m, X(-51), Y(-35), X(-16), Y(-69), X(19), Y(-35), D);
  {
    // The two triangles share the edge between the second and third vertex. Their indices count on
    // from first, so the four vertices must be added back to back, with no other shape in between.
    std::uint32_t first = add_vertex(b.m, X(-16), Y(-69), W);
    add_vertex(b.m, X(19), Y(-35), b.tone(0.79f));
    add_vertex(b.m, X(29), Y(-69), W);
    add_vertex(b.m, X(56), Y(-35), b.tone(0.79f));
    b.m.indices.insert(b.m.indices.end(),
                       {first, first + 1, first + 2, first + 2, first + 1, first + 3});
  }
  mesh_line(b.m, X(-51), Y(-35), X(-16), Y(-69), 5 * u, W);
  mesh_line(b.m, X(-16), Y(-69), X(19), Y(-35), 5 * u, W);
  mesh_line(b.m, X(19), Y(-35), X(56), Y(-35), 5 * u, W);
  for (float wx : {-29.0f, -2.0f, 25.0f}) {
    float cx = X(wx), cy = Y(-24);
    // The glow must precede the pane and its bars, or it would tint them.
    b.disc(cx, cy, 23 * u, color_fade(O, 0.72f), TRANSPARENT_RGBA);
    b.box(cx - 6 * u, cy - 8 * u, cx + 6 * u, cy + 8 * u, L);
    mesh_line(b.m, cx - 6 * u, cy, cx + 6 * u, cy, u, D);
    mesh_line(b.m, cx, cy - 8 * u, cx, cy + 8 * u, u, D);
    ++b.n.cabin_windows;
  }
  // Drifts.
  for (int k = 0; k < 3; ++k) {
    // The first drift buries the cabin's foot: at p = 0.54 its edge is at 0.764 - 0.025 = 0.739,
    // above the ground point at 0.745. The drifts therefore have to follow the cabin.
    float kf = static_cast<float>(k);
    b.band(
        48, [&](float p, int) { return 0.764f + 0.084f * kf + 0.025f * std::sin(9 * p - 2 * kf); },
        color_mix(W, pack(f.p.base), std::min(1.0f, 0.24f * kf)), b.tone(0.68f));
    ++b.n.drifts;
  }
  // Snowy pines.
  constexpr float PINES[] = {0.03f, 0.12f, 0.166f, 0.21f, 0.286f, 0.844f, 0.9f, 0.953f, 0.991f};
  std::uint32_t i = 0;
  for (float x : PINES) {
    float base = f.py(0.89f + 0.073f * std::sin(static_cast<float>(i)));
    float height = (SNOW_PINE.at(i) * 0.23f + 0.19f) * f.s;
    fir(b, f.px(x), base, height, 8, D);
    // The white tree is narrower and raised by 0.035 of the height, so the dark one drawn before
    // it remains visible along the edges like needles under snow.
    fir(b, f.px(x), base, height, 8, W, 0.78f, 0.035f);
    ++b.n.snow_pines;
    ++i;
  }
}

void paint_reeds(Builder& b) {
  const SceneFrame& f = b.f;
  int count = f.small ? 11 : 101;
  std::uint32_t L = b.tint(0xFFDE9D, 2.7f), D = b.silhouette();
  // The stems start below the bottom edge, so their lower ends are out of the picture.
  float base = f.py(1.025f);
  constexpr float LEAVES[] = {0.747f, 0.804f, 0.861f, 0.918f, 0.975f};
  for (int i = 0; i < count; ++i) {
    auto id = static_cast<std::uint32_t>(i);
    // Multiplying two draws makes short reeds common and tall ones rare. With draws up to 1 the
    // height stays within 0.037 and 0.152 f.s.
    float height = (REED_H.at(id) * std::abs(REED_H2.at(id) - 0.5f) * 0.23f + 0.037f) * f.s;
    float lean = (REED_LEAN.at(id) - 0.5f) * 0.22f * height;
    float x = f.px(REED_X.at(id));
    std::uint32_t color = i % 3 == 0 ? L : D;
    mesh_line(b.m, x, base, x + lean, base - height, 1.4f * f.u, color);
    auto at = [&](float fr, float& px, float& py) {
      px = x + fr * lean;
      py = base - fr * height;
    };
    for (int l = 0; l < 5; ++l) {
      // Leaves alternate sides up the stem, and adding i flips the pattern from one reed to the
      // next.
      float side = (l + i) % 2 ? 1.0f : -1.0f;
      float ax, ay, bx, by, cx, cy;
      at(LEAVES[l] - 0.03f, ax, ay);
      at(LEAVES[l] + 0.02f, bx, by);
      at(LEAVES[l] + 0.03f, cx, cy);
      mesh_triangle(b.m, ax, ay, bx, by, cx + side * 0.05f * height, cy, color);
    }
    ++b.n.reeds;
  }
}

void paint_bridge(Builder& b) {
  const SceneFrame& f = b.f;
  const float u = f.u;
  std::uint32_t bridge = b.tint(0x231845, 0.5f);
  std::uint32_t C = b.tint(0x5FFFE9, 2.2f), L = b.tint(0xFFDE9D, 2.7f);
  std::uint32_t O = b.tint(0xFF9134, 2.9f);
  // The deck height is needed before the deck is drawn, since the hangers end on it; the deck line
  // itself comes later and covers their lower ends.
  float deck = f.py(0.774f);
  for (float px : {0.22f, 0.74f}) {
    mesh_line(b.m, f.px(px), f.py(0.857f), f.px(px), f.py(0.526f), 10 * u, bridge);
    mesh_line(b.m, f.px(px - 0.005f), f.py(0.82f), f.px(px - 0.005f), f.py(0.526f), 1.6f * u, C);
    b.disc(f.px(px), f.py(0.526f), 5 * u, L, TRANSPARENT_RGBA);
  }
  for (float start : {-0.3f, 0.22f, 0.74f}) {
    // Each span is 0.52 wide, so the cables meet at the towers at 0.22 and 0.74 and the outer two
    // run out of the picture. The sag peaks at p = 0.5 with 0.54 + 0.182 = 0.722, still above the
    // deck at 0.774.
    float lx = f.px(start), ly = f.py(0.54f);
    for (int i = 1; i <= 32; ++i) {
      float p = static_cast<float>(i) / 32;
      float x = f.px(start + 0.52f * p), y = f.py(0.54f + 0.728f * p * (1 - p));
      mesh_line(b.m, lx, ly, x, y, 1.6f * u, C);
      // Every second cable point gets a hanger, 16 per span. The counter includes those that fall
      // outside the picture.
      if (i % 2 == 0) {
        mesh_line(b.m, x, y, x, deck, u, bridge);
        b.disc(x, y, 1.75f * u, L, L);
        ++b.n.bridge_hangers;
      }
      lx = x;
      ly = y;
    }
  }
  mesh_line(b.m, f.x0, deck, f.x0 + f.w, deck, 10 * u, bridge);
  mesh_line(b.m, f.x0, f.py(0.764f), f.x0 + f.w, f.py(0.764f), 1.45f * u, L);
  for (std::uint32_t i = 0; i < 38; ++i) {
    std::uint32_t color = color_fade(i % 3 == 0 ? O : C, 0.47f);
    mesh_circle(b.m, f.px(REFLECTION_X.at(i)), f.py(0.897f), 0.012f * f.s, 0, 4.3f, color,
                TRANSPARENT_RGBA);
    ++b.n.reflections;
  }
}

void paint_blossom_props(Builder& b) {
  const SceneFrame& f = b.f;
  const float u = f.u;
  std::uint32_t D = b.silhouette();
  std::uint32_t L = b.tint(0xFFDE9D, 2.7f), O = b.tint(0xFF9134, 2.9f);
  // Covers everything below 0.69, so it has to come before the hills and the gate.
  mesh_quad(b.m, f.p.rect, 0.69f, 1, b.tint(0xFE8EAB, 1.27f), D);
  for (int k = 0; k < 3; ++k) {
    float kf = static_cast<float>(k);
    b.band(
        70,
        [&](float p, int) {
          // Subtracting the absolute cosine gives rounded summits with sharp notches between them.
          // Nearer hills are lower: the swing falls from 0.12 to 0.06.
          return 0.67f + 0.025f * kf - std::abs(std::cos(6 * p + kf)) * (0.12f - 0.03f * kf) -
                 0.012f * std::cos(28 * p - kf);
        },
        b.tint(0x662856, 1.4f - 0.48f * kf), D, 0.718f);
    ++b.n.hills;
  }
  // The gate.
  const float gx = f.px(0.532f), gy = f.py(0.769f);
  auto X = [&](float dx) { return gx + dx * u; };
  auto Y = [&](float up) { return gy - up * u; };
  for (float side : {-1.0f, 1.0f}) {
    mesh_line(b.m, X(31 * side), Y(0), X(26 * side), Y(82), 6 * u, D);
  }
  mesh_line(b.m, X(-38), Y(59), X(38), Y(59), 4 * u, D);
  Strip beam(b.m);
  for (int j = 0; j <= 22; ++j) {
    float p = static_cast<float>(j) / 22;
    float curve = 2 * p - 1;
    // The fourth power keeps the middle of the beam flat and bends up the ends: 76 in the centre,
    // 76.6 a quarter of the way in, 86 at the tips. The lower edge is shorter, 106 against 115, so
    // the ends slant.
    float up = 76 + 10 * curve * curve * curve * curve;
    beam.pair(X(-57.5f + 115 * p), Y(up), D, X(-53 + 106 * p), Y(up - 7), D);
  }
  for (float side : {-1.0f, 1.0f}) {
    float lx = X(40 * side), ly = Y(39);
    mesh_line(b.m, lx, Y(69), lx, Y(44), 1.4f * u, D);
    b.disc(lx, ly, 18 * u, O, TRANSPARENT_RGBA);
    mesh_circle(b.m, lx, ly, 5 * u, 0, 1.34f, L, O);
    ++b.n.lanterns;
  }
}

void paint_lighthouse(Builder& b) {
  const SceneFrame& f = b.f;
  const float u = f.u;
  std::uint32_t D = b.silhouette();
  std::uint32_t W = b.tint(0xE4F8FF, 1.9f);
  std::uint32_t L = b.tint(0xFFDE9D, 2.7f), O = b.tint(0xFF9134, 2.9f);
  // The rock and tower hang on this point. Y takes heights above it, and X offsets to either side,
  // both in steps of f.u.
  const float gx = f.px(0.128f), gy = f.py(0.488f);
  auto X = [&](float dx) { return gx + dx * u; };
  auto Y = [&](float up) { return gy - up * u; };
  mesh_triangle(b.m, X(-98), Y(-18), X(-17), Y(19), X(82), Y(-18), D);
  {
    std::uint32_t bottom = b.tone(0.74f);
    std::uint32_t first = add_vertex(b.m, X(-7), Y(85), W);
    add_vertex(b.m, X(-14), Y(5), bottom);
    add_vertex(b.m, X(7), Y(85), W);
    add_vertex(b.m, X(14), Y(5), bottom);
    b.m.indices.insert(b.m.indices.end(),
                       {first, first + 1, first + 2, first + 2, first + 1, first + 3});
  }
  for (float up : {30.0f, 52.0f, 74.0f}) {
    // Follows the tower's taper, 14 at height 5 and 7 at height 85, so the stripes end at its
    // walls. At height 30 this gives 14 - 2.19 = 11.81. Change it together with the four vertices
    // above.
    float half = 14 - 7 * (up - 5) / 80;
    mesh_line(b.m, X(-half), Y(up), X(half), Y(up), 8 * u, D);
  }
  b.box(X(-9), Y(104), X(9), Y(86), D);
  mesh_triangle(b.m, X(-12), Y(104), X(0), Y(114), X(12), Y(104), D);
  b.disc(X(0), Y(95), 7 * u, L, O);
  mesh_line(b.m, X(-13), Y(85), X(13), Y(85), 3 * u, D);
  ++b.n.lighthouses;
}

void paint_lake(Builder& b) {
  const SceneFrame& f = b.f;
  const bool alpine = f.scene == SCENE_ALPINE;
  const float A = alpine ? 0.754f : 0.79f;
  std::uint32_t D = b.silhouette();
  std::uint32_t lake = b.tint(alpine ? 0x429BB8 : 0x339374, 1.28f);
  // The water hides the lower part of the ridges painted before it; everything else in this
  // function lies on top of it.
  mesh_quad(b.m, f.p.rect, A, 1, lake, D);
  int shore = f.small ? 26 : 113;
  {
    Strip strip(b.m);
    std::uint32_t shade = color_fade(D, 0.95f);
    for (int i = 0; i < shore; ++i) {
      float p = static_cast<float>(i) / static_cast<float>(shore - 1);
      // The offset from the waterline stays between 0.008 and 0.076 for draws from 0 to 1, so the
      // fading shade always reaches below A.
      float lower =
          A + 0.024f + 0.016f * std::cos(23 * p) + 0.036f * SHORE.at(static_cast<std::uint32_t>(i));
      strip.pair(f.px(p), f.py(A), shade, f.px(p), f.py(lower), TRANSPARENT_RGBA);
    }
  }
  int ripples = f.small ? 24 : 111;
  std::uint32_t ripple = color_fade(lake, 0.56f);
  for (int i = 0; i < ripples; ++i) {
    auto id = static_cast<std::uint32_t>(i);
    float x = f.px(RIPPLE_X.at(id)), y = f.py(RIPPLE_Y.at(id) * 0.122f + A);
    float half = (RIPPLE_LEN.at(id) * 6 + 1) * f.u;
    mesh_line(b.m, x - half, y, x + half, y, f.u, ripple);
    ++b.n.lake_ripples;
  }
  const float k = alpine ? 0.28f : 0.58f;
  const int pines = f.small ? 11 : 35;
  const int tiers = f.small ? 4 : 10;
  for (int bank = 0; bank < 2; ++bank) {
    // p = 0 is at the outer edge of the picture and p = 1 at the inner end of the bank. The left
    // bank ends at 0.56 and the right one at 0.57, so the two nearly meet.
    auto bank_x = [&](float p) { return bank == 0 ? f.px(0.56f * p) : f.px(1 - 0.43f * p); };
    auto bank_top = [&](float p) { return f.py(0.826f + 0.174f * p + 0.019f * std::sin(16 * p)); };
    Strip strip(b.m);
    // Two units past the bottom of the frame, because bank_top itself dips to about 1.001 near p =
    // 0.9.
    float bottom = f.y0 + f.h + 2;
    for (int i = 0; i <= 48; ++i) {
      float p = static_cast<float>(i) / 48;
      strip.pair(bank_x(p), bank_top(p), D, bank_x(p), bottom, pack(f.p.base));
    }
    for (int j = 0; j < pines; ++j) {
      auto id = static_cast<std::uint32_t>(bank * 64 + j);
      float p = BANK_P.at(id);
      // The cube makes trees tall at the edges and low towards the middle: at p = 0.5 only an
      // eighth of the variable part is left, and the 0.05 remains as a minimum height.
      float cube = (1 - p) * (1 - p) * (1 - p);
      float height = (cube * (BANK_H.at(id) * 0.45f + 0.55f) * k + 0.05f) * f.s;
      // Trees are placed in draw order, not by position. That does not show, because they all have
      // the same colour.
      fir(b, bank_x(p), bank_top(p), height, tiers, D);
      ++b.n.bank_pines;
    }
  }
}

// [SECTION] Entry points

}  // namespace

namespace landscape_detail {

// Appends the props to the mesh and adds to the counts without clearing either. A scene that
// matches no case adds nothing.
void build_scene_details(const SceneFrame& f, Mesh& mesh, LayerCounts& counts) {
  Builder b{f, mesh, counts};
  switch (f.scene) {
    case SCENE_ORBIT:
      paint_dunes(b);
      break;
    case SCENE_SNOW:
      paint_snow_props(b);
      break;
    case SCENE_DAWN:
      paint_reeds(b);
      break;
    case SCENE_CITY:
      paint_bridge(b);
      break;
    case SCENE_BLOSSOM:
      paint_blossom_props(b);
      break;
    case SCENE_TIDE:
      paint_lighthouse(b);
      break;
    case SCENE_ALPINE:
    case SCENE_PINES:
      paint_lake(b);
      break;
    default:
      break;
  }
}

Mesh build_scene_shapes(const LandscapeParams& params, LayerCounts& counts) {
  Mesh mesh;
  SceneFrame f = scene_frame(params);
  // An unknown scene gives an empty mesh and leaves the counts as they were. This must stay ahead
  // of paint_sky, which uses the scene as an index.
  if (f.scene >= 8) return mesh;
  Builder b{f, mesh, counts};
  paint_sky(b);
  if (f.scene == SCENE_DAWN || f.scene == SCENE_BLOSSOM || f.scene == SCENE_TIDE) paint_wisps(b);
  if (f.scene == SCENE_ORBIT) paint_nebula(b);
  SceneBody body = scene_body(f.scene);
  float bx = f.px(body.x), by = f.py(body.y), radius = body.radius * f.s;
  // Two glows, one wide and one close to the body, go over the sky but under the stars, and the
  // body then covers their centre. Shapes added later cover earlier ones, so this whole sequence
  // runs from far to near.
  mesh_circle(mesh, bx, by, 0.57f * f.s, 0, 0.91f, b.halo(0.74f), TRANSPARENT_RGBA);
  mesh_circle(mesh, bx, by, 1.67f * radius, 0, 1, b.halo(0.96f), TRANSPARENT_RGBA);
  paint_stars(b);
  if (f.scene == SCENE_ORBIT) {
    paint_planet(b, bx, by, radius);
  } else {
    paint_body_and_clouds(b, bx, by, radius);
  }
  paint_landscape_shapes(b);
  return mesh;
}

}  // namespace landscape_detail

Mesh landscape_scene_shapes(const LandscapeParams& params) {
  LayerCounts counts;
  // The counts are required by the builder and dropped here.
  return build_scene_shapes(params, counts);
}

void landscape_scene_details(const LandscapeParams& params, Mesh& mesh, bool small) {
  SceneFrame f = scene_frame(params);
  // Replaces the value scene_frame chose, so the caller decides how much detail is drawn. The
  // props are appended to whatever the mesh already holds.
  f.small = small;
  LayerCounts counts;
  build_scene_details(f, mesh, counts);
}

}  // namespace lumeko
