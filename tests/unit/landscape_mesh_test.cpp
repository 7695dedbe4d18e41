// Mesh primitives, direction tables, colour recipes and the layout hash.
#include <gtest/gtest.h>

#include <cmath>

#include "landscape/landscape.h"

namespace lumeko {
namespace {

struct Point {
  float x, y;
};

// ASSERT_GE leaves this helper before the loop could read past the last vertex, but the calling
// test carries on with its next line. Positions may differ by float rounding, while u and v must
// be exactly zero.
void expect_vertices(const Mesh& mesh, std::size_t first, std::initializer_list<Point> points) {
  ASSERT_GE(mesh.vertices.size(), first + points.size());
  std::size_t i = first;
  for (const Point& p : points) {
    EXPECT_FLOAT_EQ(mesh.vertices[i].x, p.x) << "vertex " << i;
    EXPECT_FLOAT_EQ(mesh.vertices[i].y, p.y) << "vertex " << i;
    EXPECT_EQ(mesh.vertices[i].u, 0.0f);
    EXPECT_EQ(mesh.vertices[i].v, 0.0f);
    ++i;
  }
}

// A mesh already holding three vertices, so every primitive must offset its indices.
Mesh prefilled() {
  Mesh mesh;
  mesh_triangle(mesh, 0, 0, 1, 0, 0, 1, opaque_rgb(0x123456));
  return mesh;
}

// Here first counts indices, not vertices. After prefilled() both counts are 3, which is why the
// tests pass the same number to both helpers. It must not exceed the index count, or the range
// would be invalid.
std::vector<std::uint32_t> indices_from(const Mesh& mesh, std::size_t first) {
  return {mesh.indices.begin() + static_cast<std::ptrdiff_t>(first), mesh.indices.end()};
}

constexpr std::uint32_t RED = pack_rgba(255, 0, 0, 255);
// Differs from RED in the red, blue and alpha channels, so swapped colour arguments show up in a
// comparison.
constexpr std::uint32_t HALF_BLUE = pack_rgba(0, 0, 128, 128);

TEST(LandscapeMesh, TriangleAppendsThreeVerticesAfterExistingOnes) {
  Mesh mesh = prefilled();
  // Six different coordinates, so a swapped pair of arguments cannot go unnoticed.
  mesh_triangle(mesh, 1, 2, 3, 4, 5, 6, RED);
  expect_vertices(mesh, 3, {{1, 2}, {3, 4}, {5, 6}});
  EXPECT_EQ(indices_from(mesh, 3), (std::vector<std::uint32_t>{3, 4, 5}));
  EXPECT_EQ(mesh.vertices[4].color, RED);
}

TEST(LandscapeMesh, QuadBandsFollowTheirFractions) {
  struct Case {
    float t0, t1, ya, yb;
  };
  const Rect rect{10, 20, 110, 70};
  // The edges lie at top + t * height with height 50: 20 + 0.25 * 50 = 32.5 and 20 + 0.5 * 50 =
  // 45. Fractions outside 0 to 1 are not clamped, so -0.5 gives -5 and 1.5 gives 95, beyond the
  // rect.
  for (const Case& c : {Case{0.25f, 0.5f, 32.5f, 45}, Case{0, 1, 20, 70},
                        Case{0.4f, 0.4f, 40, 40},  // an empty band
                        Case{-0.5f, 1.5f, -5, 95}}) {
    Mesh mesh = prefilled();
    mesh_quad(mesh, rect, c.t0, c.t1, RED, HALF_BLUE);
    // Vertices go down the left side, then down the right. The two triangles share the diagonal
    // from vertex 4 to vertex 5, and the first colour belongs to the t0 edge, the second to the t1
    // edge.
    expect_vertices(mesh, 3, {{10, c.ya}, {10, c.yb}, {110, c.ya}, {110, c.yb}});
    EXPECT_EQ(mesh.vertices[3].color, RED);
    EXPECT_EQ(mesh.vertices[4].color, HALF_BLUE);
    EXPECT_EQ(mesh.vertices[5].color, RED);
    EXPECT_EQ(mesh.vertices[6].color, HALF_BLUE);
    EXPECT_EQ(indices_from(mesh, 3), (std::vector<std::uint32_t>{3, 4, 5, 5, 4, 6}));
  }
}

TEST(LandscapeMesh, LineIsOffsetByHalfItsWidth) {
  Mesh mesh = prefilled();
  mesh_line(mesh, 1, 2, 4, 6, 2, RED);  // d = (3, 4), length 5, offset (0.8, -0.6)
  // The first two points are start and end minus the offset, the last two are start and end plus
  // it: (1 - 0.8, 2 + 0.6) = (0.2, 2.6) and (1 + 0.8, 2 - 0.6) = (1.8, 1.4).
  expect_vertices(mesh, 3, {{0.2f, 2.6f}, {3.2f, 6.6f}, {1.8f, 1.4f}, {4.8f, 5.4f}});
  EXPECT_EQ(indices_from(mesh, 3), (std::vector<std::uint32_t>{3, 4, 5, 5, 4, 6}));

  Mesh vertical;
  // d = (0, 10) with half width 2 gives the offset (2, 0), so the left edge at x = 3 comes first.
  mesh_line(vertical, 5, 0, 5, 10, 4, RED);
  expect_vertices(vertical, 0, {{3, 0}, {3, 10}, {7, 0}, {7, 10}});
}

TEST(LandscapeMesh, ZeroLengthLineIsFourPointsAtTheStart) {
  Mesh mesh = prefilled();
  // Dividing by the length would be 0 / 0 here and put NaN into the vertices, which would fail the
  // comparison. The quad still takes its usual four vertices and six indices, so the index layout
  // does not depend on the input.
  mesh_line(mesh, 7, 8, 7, 8, 3, RED);
  expect_vertices(mesh, 3, {{7, 8}, {7, 8}, {7, 8}, {7, 8}});
  EXPECT_EQ(indices_from(mesh, 3), (std::vector<std::uint32_t>{3, 4, 5, 5, 4, 6}));
}

TEST(LandscapeMesh, CircleSegmentCountFollowsTheSquaredSemiAxis) {
  struct Case {
    float ax, ay;
    std::size_t segments;
  };
  // The count depends on ax * ax + ay * ay. 36 still gets 8 segments and 36.12 gets 16; 449.44
  // gets 16 while 450.30, from the pair (15, 15.01), gets 56. A zero axis falls into the smallest
  // class.
  for (const Case& c : {Case{21.3f, 0, 56}, Case{21.2f, 0, 16}, Case{6, 0, 8}, Case{6.01f, 0, 16},
                        Case{0, 21.3f, 56}, Case{15, 15.01f, 56}, Case{0, 0, 8}}) {
    Mesh mesh = prefilled();
    mesh_circle(mesh, 0, 0, c.ax, c.ay, 1, RED, 0);
    // Three prefilled vertices, one centre and one rim point per segment. The first rim point is
    // not repeated, so the last triangle has to wrap around: with 8 segments it is 3, 11, 4.
    EXPECT_EQ(mesh.vertices.size(), 3 + 1 + c.segments) << c.ax << "," << c.ay;
    // Fatal on purpose, since the checks below index straight into the array.
    ASSERT_EQ(mesh.indices.size(), 3 + 3 * c.segments);
    // Fan from the centre (vertex 3), closing on the first rim point.
    auto n = static_cast<std::uint32_t>(c.segments);
    EXPECT_EQ(indices_from(mesh, 3).front(), 3u);
    EXPECT_EQ(mesh.indices[4], 4u);
    EXPECT_EQ(mesh.indices[5], 5u);
    EXPECT_EQ(indices_from(mesh, mesh.indices.size() - 3),
              (std::vector<std::uint32_t>{3, 3 + n, 4}));
  }
}

TEST(LandscapeMesh, CircleRimRunsCounterClockwiseOnScreen) {
  Mesh mesh;
  // With 16 segments a quarter turn is 4 steps, so the rim points on the axes are vertices 1, 5, 9
  // and 13, after the centre at 0. Screen y grows downwards, hence the minus at a quarter turn.
  mesh_circle(mesh, 100, 50, 10, 0, 1, RED, HALF_BLUE);  // 16 segments
  expect_vertices(mesh, 0, {{100, 50}, {110, 50}});
  expect_vertices(mesh, 5, {{100, 40}});   // th = pi/2: y - r
  expect_vertices(mesh, 9, {{90, 50}});    // th = pi
  expect_vertices(mesh, 13, {{100, 60}});  // th = 3 pi/2
  EXPECT_EQ(mesh.vertices[0].color, RED);
  EXPECT_EQ(mesh.vertices[1].color, HALF_BLUE);

  // Tilted: first semi-axis (0, 10), second ratio * (ay, -ax) = (5, 0).
  Mesh tilted;
  // A quarter turn leaves just the second semi-axis, which is why vertex 5 shows it alone: 0.5 *
  // (10, 0) = (5, 0).
  mesh_circle(tilted, 0, 0, 0, 10, 0.5f, RED, RED);
  expect_vertices(tilted, 1, {{0, 10}});
  expect_vertices(tilted, 5, {{5, 0}});
}

TEST(LandscapeMesh, CircleWithTinyRatioIsAThinStreak) {
  Mesh mesh;
  // The squared axis of 10000 selects 56 segments. A quarter turn is then exactly 14 steps, so a
  // rim point lands on the short axis and the height reaches 100 * 0.018 = 1.8.
  mesh_circle(mesh, 0, 0, 100, 0, 0.018f, RED, 0);
  float height = 0, width = 0;
  for (const MeshVertex& v : mesh.vertices) {
    height = std::max(height, std::abs(v.y));
    width = std::max(width, std::abs(v.x));
  }
  EXPECT_FLOAT_EQ(width, 100);
  EXPECT_LE(height, 1.8f + 1e-4f);
  EXPECT_GT(height, 1.79f);
}

TEST(LandscapeMesh, DirectionTablesAreUnitAndBuiltOnce) {
  // 8, 16 and 56 are the segment counts that mesh_circle picks; 15 is a table whose last entry
  // repeats the first.
  for (int n : {8, 16, 56, 15}) {
    auto table = circle_directions(n);
    ASSERT_EQ(table.size(), static_cast<std::size_t>(n));
    // The same address on a second call shows that the table is kept rather than computed again.
    EXPECT_EQ(table.data(), circle_directions(n).data());
    for (const Direction& d : table)
      EXPECT_NEAR(d.x * d.x + d.y * d.y, 1, 1e-6);
    EXPECT_EQ(table[0].x, 1.0f);
    EXPECT_EQ(table[0].y, 0.0f);
  }
  // 15 entries make 14 steps. Entry 14 must equal entry 0 bit for bit, not just nearly, and entry
  // 7 is the half turn.
  auto closed = circle_directions(15);
  EXPECT_EQ(closed[14].x, closed[0].x);
  EXPECT_EQ(closed[14].y, closed[0].y);
  EXPECT_EQ(closed[7].x, -1.0f);
  auto fine = circle_directions(56);
  EXPECT_NEAR(fine[14].x, 0, 1e-6);
  EXPECT_NEAR(fine[14].y, 1, 1e-6);
  // An exact match needs the angle to be formed in float, as here. A table computed in double and
  // then rounded could differ in the last bit.
  EXPECT_EQ(fine[1].x, std::cos(2 * 3.14159265358979f / 56));
  // A size that has no table gives an empty result, so callers have to check before indexing.
  EXPECT_TRUE(circle_directions(12).empty());
}

LandscapeParams ring_params() {
  return LandscapeParams{{0, 0, 800, 600},
                         SCENE_ORBIT,
                         unpack(opaque_rgb(0x101820)),
                         unpack(opaque_rgb(0x6080FF)),
                         0.8f};
}

TEST(LandscapeMesh, RingsAreFiveHalfBandsWithTheirColours) {
  LandscapeParams p = ring_params();
  Mesh mesh = prefilled();
  mesh_ring(mesh, RingSet{400, 300, 100, p}, 0);
  // Five rings of 64 segments. A half ring is open, so it needs 65 outer and inner pairs, both
  // ends included, and each segment takes two triangles.
  ASSERT_EQ(mesh.vertices.size(), 3u + 5 * 65 * 2);
  ASSERT_EQ(mesh.indices.size(), 3u + 5 * 64 * 6);
  // First pair of ring 0 at th = 0: along the axis (0.946, -0.324).
  expect_vertices(mesh, 3,
                  {{400 + 131 * 0.946f, 300 - 131 * 0.324f},
                   {400 + 0.979f * 131 * 0.946f, 300 - 0.979f * 131 * 0.324f}});
  // Ring 1 (a = 1.6) has the wide band.
  const MeshVertex& outer = mesh.vertices[3 + 130];
  // A ring occupies 65 * 2 = 130 vertices with outer and inner alternating, so ring 1 starts at 3
  // + 130.
  const MeshVertex& inner = mesh.vertices[3 + 131];
  EXPECT_FLOAT_EQ(inner.x - 400, 0.9f * (outer.x - 400));
  // Colours: outer by the ring's weight, inner the accent tone.
  std::uint32_t glow = color_mix(pack(p.accent), halo_color(p), 0.58f);
  // The outer weight is intensity times the ring's own factor: 0.8 * 0.66 = 0.528 of the way from
  // base to glow.
  EXPECT_EQ(mesh.vertices[3].color, color_mix(pack(p.base), glow, 0.8f * 0.66f));
  EXPECT_EQ(outer.color, color_mix(pack(p.base), glow, 1.0f));  // 0.8 * 1.42 clamps
  EXPECT_EQ(inner.color, color_mix(pack(p.base), pack(p.accent), 0.58f * 0.8f));
  // Strip triangles of the first band, offset by the prefilled vertices.
  EXPECT_EQ(std::vector<std::uint32_t>(mesh.indices.begin() + 3, mesh.indices.begin() + 9),
            (std::vector<std::uint32_t>{3, 4, 5, 5, 4, 6}));
  // Every band starts its own strip: no triangle joins ring 0 to ring 1.
  EXPECT_EQ(mesh.indices[3 + 64 * 6], 3u + 130);
}

TEST(LandscapeMesh, BackRingHalfStartsOppositeTheFront) {
  Mesh back, front;
  mesh_ring(back, RingSet{0, 0, 10, ring_params()}, 3.14159265358979f);
  mesh_ring(front, RingSet{0, 0, 10, ring_params()}, 0);
  EXPECT_NEAR(back.vertices[0].x, -front.vertices[0].x, 1e-4);
  EXPECT_NEAR(back.vertices[0].y, -front.vertices[0].y, 1e-4);
  // A half turn is 64 steps of two vertices, so vertex 128 is the last outer point of the back
  // half and meets the first one of the front half. The halves join without a gap.
  EXPECT_NEAR(back.vertices[128].x, front.vertices[0].x, 1e-4);  // a half turn later
}

// [SECTION] Colours

TEST(LandscapeColors, MixRoundsEachStoredChannel) {
  struct Case {
    std::uint32_t a, b;
    float s;
    std::uint32_t expected;
  };
  // Halves round up: 10 to 20 at 0.25 is 12.5 and gives 13, 20 to 10 is 17.5 and gives 18. Alpha
  // is mixed like the other channels, 40 to 0 giving 30.
  const Case cases[] = {
      {pack_rgba(0, 0, 0, 0), pack_rgba(255, 255, 255, 255), 0.5f, pack_rgba(128, 128, 128, 128)},
      {pack_rgba(10, 20, 30, 40), pack_rgba(20, 10, 30, 0), 0.25f, pack_rgba(13, 18, 30, 30)},
      {pack_rgba(200, 0, 0, 255), pack_rgba(100, 0, 0, 255), 0.5f, pack_rgba(150, 0, 0, 255)},
      {RED, HALF_BLUE, 0, RED},
      {RED, HALF_BLUE, 1, HALF_BLUE},
      {RED, HALF_BLUE, -3, RED},       // clamped
      {RED, HALF_BLUE, 7, HALF_BLUE},  // clamped
      {RED, HALF_BLUE, NAN, RED},      // NaN counts as 0
  };
  for (const Case& c : cases)
    EXPECT_EQ(color_mix(c.a, c.b, c.s), c.expected) << c.s;
}

TEST(LandscapeColors, FadeScalesAllFourChannels) {
  // 255 * 0.5 = 127.5 rounds to 128 and 3 * 0.5 = 1.5 to 2. The factor is clamped to 0 to 1, so
  // fading cannot brighten a colour.
  EXPECT_EQ(color_fade(pack_rgba(255, 128, 3, 255), 0.5f), pack_rgba(128, 64, 2, 128));
  EXPECT_EQ(color_fade(RED, 1), RED);
  EXPECT_EQ(color_fade(RED, 0), 0u);
  EXPECT_EQ(color_fade(RED, 2), RED);
  EXPECT_EQ(color_fade(RED, -1), 0u);
}

LandscapeParams tinted(std::uint64_t scene, std::uint32_t base, float intensity) {
  return LandscapeParams{
      {0, 0, 800, 600}, scene, unpack(base), unpack(opaque_rgb(0x2040FF)), intensity};
}

TEST(LandscapeColors, TintReachesThePaletteAtFullWeight) {
  const std::uint32_t c = opaque_rgb(0xFFDB79);
  // The full tint is the palette colour moved 34% towards the accent. Intensity then only decides
  // how far the base moves towards this value.
  const std::uint32_t full = color_mix(c, opaque_rgb(0x2040FF), 0.34f);
  struct Case {
    float intensity, k;
    std::uint32_t expected;
  };
  const std::uint32_t base = opaque_rgb(0x102030);
  // The weight is intensity * k clamped to 0 to 1: 0.5 * 1.48 = 0.74, while 1.48 * 1.48 and 2 * 1
  // both stop at 1. A zero or negative product leaves the base unchanged.
  for (const Case& cs :
       {Case{1.48f, 1.48f, full}, Case{1, 1, full}, Case{2, 1, full},
        Case{0.5f, 1.48f, color_mix(base, full, 0.74f)},
        Case{0.01f, 1, color_mix(base, full, 0.01f)}, Case{0, 5, base}, Case{1, -1, base}}) {
    EXPECT_EQ(scene_tint(tinted(SCENE_DAWN, base, cs.intensity), c, cs.k), cs.expected)
        << cs.intensity << " " << cs.k;
  }
  // 0.5 * 2 = 1 reaches the accent itself, without the 34% palette mix of scene_tint.
  EXPECT_EQ(accent_tone(tinted(SCENE_DAWN, base, 0.5f), 2), opaque_rgb(0x2040FF));
  EXPECT_EQ(accent_tone(tinted(SCENE_DAWN, base, 0.5f), 1),
            color_mix(base, opaque_rgb(0x2040FF), 0.5f));
}

TEST(LandscapeColors, HaloColourDependsOnSceneAndBaseGreen) {
  const std::uint32_t darkened = color_mix(opaque_rgb(0x2040FF), opaque_rgb(0), 0.22f);
  struct Case {
    std::uint64_t scene;
    std::uint32_t base;
    bool with_dawn;
    std::uint32_t expected;
  };
  // The dawn colour wins whatever the base is, unless with_dawn is false. Otherwise base green
  // decides: up to 156 gives the pale colour, from 157 the darkened accent. Red and blue at 250 do
  // not count.
  const Case cases[] = {
      {SCENE_ALPINE, pack_rgba(250, 156, 250, 255), true, opaque_rgb(0xEAFAFF)},
      {SCENE_ALPINE, pack_rgba(0, 157, 0, 255), true, darkened},
      {SCENE_DAWN, pack_rgba(0, 0, 0, 255), true, opaque_rgb(0xFFAC4E)},
      {SCENE_DAWN, pack_rgba(255, 255, 255, 255), true, opaque_rgb(0xFFAC4E)},
      {SCENE_DAWN, pack_rgba(0, 0, 0, 255), false, opaque_rgb(0xEAFAFF)},
      {SCENE_DAWN, pack_rgba(0, 200, 0, 255), false, darkened},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(halo_color(tinted(c.scene, c.base, 1), c.with_dawn), c.expected);
  }
  // Base green is 16 here, so the halo is the pale colour. The accent moves 58% towards it before
  // the base is mixed in at 0.5 * 1.
  LandscapeParams p = tinted(SCENE_CITY, opaque_rgb(0x101010), 0.5f);
  EXPECT_EQ(halo_tone(p, 1),
            color_mix(pack(p.base), color_mix(pack(p.accent), opaque_rgb(0xEAFAFF), 0.58f), 0.5f));
}

TEST(LandscapeColors, PositionHashRotatesThenReducesModulo997) {
  struct Case {
    std::uint32_t n, residue;
  };
  // The rotation is 11 bits to the left: 1 becomes 2048, and 2048 - 2 * 997 = 54. Bit 21 wraps
  // round to bit 0 and gives 1, bit 31 lands on bit 10 and gives 1024 - 997 = 27.
  for (const Case& c : {Case{0, 0}, Case{1, 54}, Case{0x80000000u, 27}, Case{0xFFFFFFFFu, 965},
                        Case{0x00200000u, 1}, Case{12345, 634}}) {
    EXPECT_EQ(position_hash(c.n), static_cast<float>(c.residue) / 997.0f) << c.n;
  }
}

}  // namespace
}  // namespace lumeko
