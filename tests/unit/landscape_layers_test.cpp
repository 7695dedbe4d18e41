// The static and motion layers of every scene, and the fox emblem geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "landscape/internal.h"
#include "landscape/landscape.h"

namespace lumeko {
namespace {

using landscape_detail::LayerCounts;

constexpr Color DARK_BASE{16, 22, 33, 255};
constexpr Color ACCENT{111, 139, 255, 255};

// The defaults give a visible, mid-strength scene. Tests that depend on the palette or on faint
// colours pass their own intensity.
LandscapeParams params_for(std::uint64_t scene, Rect rect, float intensity = 0.8f) {
  return LandscapeParams{rect, scene, DARK_BASE, ACCENT, intensity};
}

constexpr Rect FULL{0, 0, 1136, 754};  // the main window
// A Rect holds edges, not sizes, so this one is 216 by 136. That is still large enough for full
// counts: StarsOnlyInNightScenes expects 212 stars here, where TILE, 72 by 44, gets 41.
constexpr Rect PREVIEW{40, 30, 256, 166};
constexpr Rect TILE{5, 5, 77, 49};  // s < 120: thumbnail counts

// Bitwise equality is stricter than comparing floats: 0.0 and -0.0 differ. The sizes are compared
// first, which keeps memcmp inside both buffers.
bool same_bytes(const Mesh& a, const Mesh& b) {
  return a.vertices.size() == b.vertices.size() && a.indices.size() == b.indices.size() &&
         std::memcmp(a.vertices.data(), b.vertices.data(),
                     a.vertices.size() * sizeof(MeshVertex)) == 0 &&
         std::memcmp(a.indices.data(), b.indices.data(),
                     a.indices.size() * sizeof(std::uint32_t)) == 0;
}

// The ASSERT macros need a function returning void and leave only this helper, so the calling test
// goes on with its next mesh.
void expect_well_formed(const Mesh& mesh, const std::string& what) {
  // Three indices make a triangle, and an index at or past the vertex count would make a renderer
  // read outside the buffer.
  ASSERT_EQ(mesh.indices.size() % 3, 0u) << what;
  for (std::uint32_t index : mesh.indices) {
    ASSERT_LT(index, mesh.vertices.size()) << what;
  }
  for (const MeshVertex& v : mesh.vertices) {
    ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y)) << what;
    ASSERT_EQ(v.u, 0.0f) << what;
    ASSERT_EQ(v.v, 0.0f) << what;
    // Premultiplied: no colour channel above alpha.
    std::uint32_t a = color_channel(v.color, 3);
    ASSERT_LE(color_channel(v.color, 0), a) << what;
    ASSERT_LE(color_channel(v.color, 1), a) << what;
    ASSERT_LE(color_channel(v.color, 2), a) << what;
  }
}

TEST(LandscapeLayers, EveryLayerIsWellFormedAndDeterministic) {
  const Rect rects[] = {FULL,
                        PREVIEW,
                        TILE,
                        {0, 0, 1, 1},
                        {-300, -200, 2700, -140},  // very wide and low
                        {10, 10, 310, 1510},       // tall and narrow
                        {0, 0, 2560, 1600}};
  for (std::uint64_t scene = 0; scene < 8; ++scene) {
    for (const Rect& rect : rects) {
      // Near zero, the usual strength, and a value well above 1, where colour mixing has to clamp
      // instead of overflowing a channel.
      for (float intensity : {0.01f, 0.8f, 3.0f}) {
        LandscapeParams p = params_for(scene, rect, intensity);
        std::string what =
            std::string(LANDSCAPE_SCENES[scene].id) + " " + std::to_string(rect.right - rect.left) +
            "x" + std::to_string(rect.bottom - rect.top) + " I=" + std::to_string(intensity);
        Mesh shapes = landscape_scene_shapes(p);
        expect_well_formed(shapes, what);
        // Building twice from the same parameters must give identical bytes, so nothing may depend
        // on a clock or on random state left from an earlier call.
        EXPECT_TRUE(same_bytes(shapes, landscape_scene_shapes(p))) << what;
        // The last time is just under 86400 seconds, a full day. Floats of that size are about
        // 0.008 apart, so phases are coarse there but must stay finite and repeatable.
        for (float t : {0.0f, 10.0f, 86399.96f}) {
          Mesh motion = landscape_motion_layer(p, t);
          expect_well_formed(motion, what + " t=" + std::to_string(t));
          EXPECT_TRUE(same_bytes(motion, landscape_motion_layer(p, t))) << what;
        }
      }
    }
  }
}

TEST(LandscapeLayers, SceneTableIdsAndTitles) {
  const std::pair<const char*, const char*> expected[] = {
      {"alpine", "Лунные горы"}, {"snow", "Снегопад"}, {"dawn", "Рассвет"}, {"city", "Огни города"},
      {"blossom", "Сакура"},     {"tide", "Прибой"},   {"pines", "Тайга"},  {"orbit", "Орбита"}};
  // The order counts as much as the texts, because a scene number is used directly as the index
  // into this table.
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(LANDSCAPE_SCENES[i].id, expected[i].first);
    EXPECT_EQ(LANDSCAPE_SCENES[i].title, expected[i].second);
  }
}

TEST(LandscapeLayers, FaintIntensityStaysCloseToTheBase) {
  // Intensity 0.01 paints a full scene whose opaque colours are almost the base.
  for (std::uint64_t scene = 0; scene < 8; ++scene) {
    LandscapeParams p = params_for(scene, FULL, 0.01f);
    Mesh shapes = landscape_scene_shapes(p), motion = landscape_motion_layer(p, 0);
    // Low intensity fades the colours but does not drop shapes, so the mesh must still be large.
    EXPECT_GT(shapes.vertices.size(), 1000u);
    for (const Mesh* mesh : {&shapes, &motion}) {
      for (const MeshVertex& v : mesh->vertices) {
        // Colours are premultiplied, so a translucent vertex has channels scaled down by its alpha
        // and cannot be compared with the base directly.
        if (color_channel(v.color, 3) != 255) continue;
        for (int c = 0; c < 3; ++c) {
          // The casts to int matter, since an unsigned difference would wrap when the base is
          // brighter. With a base red of 16, a painted red may reach 24.
          ASSERT_LE(
              std::abs(int(color_channel(v.color, c)) - int(color_channel(pack(DARK_BASE), c))), 8)
              << LANDSCAPE_SCENES[scene].id;
        }
      }
    }
  }
}

TEST(LandscapeLayers, SceneIndexOutsideTheTableBuildsNothing) {
  // 8 is the first index past the table. 1 << 40 turns into 0, a valid scene, if it is ever cut to
  // 32 bits, and the largest value turns into -1 if read as signed.
  for (std::uint64_t scene : {std::uint64_t{8}, std::uint64_t{1} << 40, ~std::uint64_t{0}}) {
    LandscapeParams p = params_for(scene, FULL);
    EXPECT_TRUE(landscape_scene_shapes(p).vertices.empty());
    EXPECT_TRUE(landscape_motion_layer(p, 3).indices.empty());
    // These two functions add to a mesh they are given, so an unknown scene has to leave it empty.
    Mesh mesh;
    landscape_scene_details(p, mesh, false);
    landscape_decorations(p, mesh, 3, false);
    EXPECT_TRUE(mesh.vertices.empty());
  }
}

TEST(LandscapeLayers, SkyIsThreeBandsSplitPerScene) {
  // Each row holds four colour stops. Band b runs from stop b at its top to stop b + 1 at its
  // bottom, so neighbouring bands share a colour and the sky has no visible seam.
  constexpr std::uint32_t PALETTE[8][4] = {
      {0x050930, 0x204889, 0x68EBCE, 0x070C25}, {0x435CA6, 0xB6D5FF, 0xFFDAC7, 0x5073A9},
      {0x8769BB, 0xF89294, 0xFFDB79, 0x603048}, {0x110E39, 0x452664, 0xFF6598, 0x17142C},
      {0x542A70, 0xF181AE, 0xFFC7A6, 0x411A54}, {0x003456, 0x268AB4, 0xFFC090, 0x062242},
      {0x071F48, 0x206466, 0xC0F793, 0x031C34}, {0x100C36, 0x4E2580, 0x452782, 0x0D1334}};
  const Rect rect{100, 50, 600, 450};
  for (std::uint64_t scene = 0; scene < 8; ++scene) {
    LandscapeParams p = params_for(scene, rect, 1.0f);  // 1.48 * 1 clamps: full palette
    Mesh mesh = landscape_scene_shapes(p);
    // The share of the height at which the lowest band begins; it is higher up for the tide scene.
    float k = scene == SCENE_TIDE ? 0.49f : 0.63f;
    // Top and bottom of each band as shares of the height. With k = 0.63 the cuts are at 0.3843
    // and 0.63, which in this rect, 400 high from y = 50, gives y = 203.72 and y = 302.
    const float edges[] = {0, 0.61f * k, 0.61f * k, k, k, 1};
    for (int band = 0; band < 3; ++band) {
      std::uint32_t top = color_mix(opaque_rgb(PALETTE[scene][band]), pack(ACCENT), 0.34f);
      std::uint32_t bottom = color_mix(opaque_rgb(PALETTE[scene][band + 1]), pack(ACCENT), 0.34f);
      // The sky must come first in the mesh, four vertices per band. Within a band v[0] is the top
      // left corner, v[1] lies on the bottom edge and v[2] on the right one.
      const MeshVertex* v = &mesh.vertices[static_cast<std::size_t>(4 * band)];
      EXPECT_EQ(v[0].x, 100.0f);
      EXPECT_EQ(v[2].x, 600.0f);
      EXPECT_FLOAT_EQ(v[0].y, 50 + edges[2 * band] * 400) << scene;
      EXPECT_FLOAT_EQ(v[1].y, 50 + edges[2 * band + 1] * 400) << scene;
      EXPECT_EQ(v[0].color, top) << scene << " band " << band;
      EXPECT_EQ(v[1].color, bottom) << scene << " band " << band;
    }
  }
}

// Rows are filled by position, so the order of these fields must match the columns below. In the
// full alpine row, for example, 212 is stars, 12 clouds, 104 trees, 70 bank pines and 111 ripples.
struct StaticCounts {
  std::uint64_t scene;
  int wisps, blobs, stars, clouds, trees, buildings, flowers, reeds, bank_pines, ripples;
};

TEST(LandscapeLayers, StaticElementCountsPerSceneAndSize) {
  // Full size, then the thumbnail counts.
  const StaticCounts full[] = {
      {SCENE_ALPINE, 0, 0, 212, 12, 104, 0, 0, 0, 70, 111},
      {SCENE_SNOW, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0},
      {SCENE_DAWN, 23, 0, 0, 12, 0, 0, 0, 101, 0, 0},
      {SCENE_CITY, 0, 0, 212, 12, 0, 96, 0, 0, 0, 0},
      {SCENE_BLOSSOM, 23, 0, 0, 12, 0, 0, 138, 0, 0, 0},
      {SCENE_TIDE, 23, 0, 0, 12, 0, 0, 0, 0, 0, 0},
      {SCENE_PINES, 0, 0, 212, 12, 208, 0, 0, 0, 70, 111},
      {SCENE_ORBIT, 0, 42, 212, 0, 0, 0, 0, 0, 0, 0},
  };
  const StaticCounts small[] = {
      {SCENE_ALPINE, 0, 0, 41, 12, 42, 0, 0, 0, 22, 24},
      {SCENE_SNOW, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0},
      {SCENE_DAWN, 6, 0, 0, 12, 0, 0, 0, 11, 0, 0},
      {SCENE_CITY, 0, 0, 41, 12, 0, 48, 0, 0, 0, 0},
      {SCENE_BLOSSOM, 6, 0, 0, 12, 0, 0, 46, 0, 0, 0},
      {SCENE_TIDE, 6, 0, 0, 12, 0, 0, 0, 0, 0, 0},
      {SCENE_PINES, 0, 0, 41, 12, 84, 0, 0, 0, 22, 24},
      {SCENE_ORBIT, 0, 8, 41, 0, 0, 0, 0, 0, 0, 0},
  };
  // std::pair stores the arrays as plain pointers and their length is lost, so both tables must
  // have the eight rows that the loop reads.
  for (auto [rect, table] : {std::pair{FULL, full}, std::pair{TILE, small}}) {
    for (int i = 0; i < 8; ++i) {
      const StaticCounts& c = table[i];
      // Counters start from zero for each scene, so a number cannot be carried over from the one
      // before.
      LayerCounts n;
      landscape_detail::build_scene_shapes(params_for(c.scene, rect), n);
      SCOPED_TRACE(LANDSCAPE_SCENES[c.scene].id);
      EXPECT_EQ(n.wisps, c.wisps);
      EXPECT_EQ(n.nebula_blobs, c.blobs);
      EXPECT_EQ(n.stars, c.stars);
      EXPECT_EQ(n.clouds, c.clouds);
      EXPECT_EQ(n.ridge_trees, c.trees);
      EXPECT_EQ(n.buildings, c.buildings);
      EXPECT_EQ(n.flowers, c.flowers);
      EXPECT_EQ(n.reeds, c.reeds);
      EXPECT_EQ(n.bank_pines, c.bank_pines);
      EXPECT_EQ(n.lake_ripples, c.ripples);
    }
  }
}

TEST(LandscapeLayers, SceneSpecificStaticProps) {
  LayerCounts n;
  landscape_detail::build_scene_shapes(params_for(SCENE_ALPINE, FULL), n);
  EXPECT_EQ(n.mountains, 5);
  EXPECT_EQ(n.ridges, 4);
  // Cleared before every build, otherwise counts of the previous scene could hide a missing prop
  // in the next.
  n = {};
  landscape_detail::build_scene_shapes(params_for(SCENE_SNOW, FULL), n);
  EXPECT_EQ(n.cabin_windows, 3);
  EXPECT_EQ(n.drifts, 3);
  EXPECT_EQ(n.snow_pines, 9);
  n = {};
  landscape_detail::build_scene_shapes(params_for(SCENE_CITY, FULL), n);
  EXPECT_EQ(n.antennas, 24);
  EXPECT_EQ(n.bridge_hangers, 48);
  EXPECT_EQ(n.reflections, 38);
  EXPECT_GT(n.lit_windows, 0);
  n = {};
  landscape_detail::build_scene_shapes(params_for(SCENE_CITY, TILE), n);
  // 48 is the number of buildings a thumbnail gets, as in the small table above, so at most 192
  // windows can be lit.
  EXPECT_LE(n.lit_windows, 48 * 4);  // only the first four slots of each building
  n = {};
  landscape_detail::build_scene_shapes(params_for(SCENE_BLOSSOM, FULL), n);
  EXPECT_EQ(n.hills, 3);
  EXPECT_EQ(n.lanterns, 2);
  EXPECT_EQ(n.twigs, 46);
  n = {};
  landscape_detail::build_scene_shapes(params_for(SCENE_TIDE, FULL), n);
  EXPECT_EQ(n.sea_bands, 5);
  EXPECT_EQ(n.lighthouses, 1);
  n = {};
  landscape_detail::build_scene_shapes(params_for(SCENE_ORBIT, FULL), n);
  EXPECT_EQ(n.planets, 1);
  EXPECT_EQ(n.dunes, 3);
}

// Also filled by position. Orbit has no row: some of its particles are skipped depending on where
// they fall, so it is checked by bounds further down.
struct MotionCounts {
  std::uint64_t scene;
  int waves, aurora, birds, meteors, moons, particles, glints, cars, rings, rays, mist, smoke;
};

TEST(LandscapeLayers, MotionElementCountsAtTimeZero) {
  const MotionCounts full[] = {
      {SCENE_ALPINE, 0, 2, 0, 1, 0, 56, 66, 0, 0, 0, 0, 0},
      {SCENE_SNOW, 0, 0, 0, 0, 0, 112, 0, 0, 0, 0, 0, 15},
      {SCENE_DAWN, 0, 0, 9, 0, 0, 56, 0, 0, 0, 9, 8, 0},
      {SCENE_CITY, 0, 0, 0, 0, 0, 112, 66, 23, 41, 0, 0, 0},
      {SCENE_BLOSSOM, 0, 0, 0, 0, 0, 37, 66, 0, 0, 0, 0, 0},
      {SCENE_TIDE, 8, 0, 9, 0, 0, 56, 0, 0, 0, 0, 0, 0},
      {SCENE_PINES, 0, 0, 0, 0, 0, 56, 66, 0, 0, 9, 8, 0},
  };
  for (const MotionCounts& c : full) {
    LayerCounts n;
    landscape_detail::build_motion_layer(params_for(c.scene, FULL), 0, n);
    SCOPED_TRACE(LANDSCAPE_SCENES[c.scene].id);
    EXPECT_EQ(n.wave_bands, c.waves);
    EXPECT_EQ(n.aurora_curtains, c.aurora);
    EXPECT_EQ(n.birds, c.birds);
    EXPECT_EQ(n.meteors, c.meteors);
    EXPECT_EQ(n.moons, c.moons);
    EXPECT_EQ(n.particles, c.particles);
    EXPECT_EQ(n.glints, c.glints);
    EXPECT_EQ(n.cars, c.cars);
    EXPECT_EQ(n.ripple_rings, c.rings);
    EXPECT_EQ(n.rays, c.rays);
    EXPECT_EQ(n.mist_banks, c.mist);
    EXPECT_EQ(n.smoke_puffs, c.smoke);
  }
  // Thumbnails: reduced counts everywhere.
  for (std::uint64_t scene = 0; scene < 8; ++scene) {
    LayerCounts n;
    landscape_detail::build_motion_layer(params_for(scene, TILE), 0, n);
    SCOPED_TRACE(LANDSCAPE_SCENES[scene].id);
    // The limits are upper bounds here because orbit may leave out elements that would cover the
    // planet or the ground. The other scenes draw all 16 particles.
    if (scene == SCENE_ORBIT) {
      EXPECT_LE(n.particles, 16);
      EXPECT_LE(n.debris, 17);
    } else {
      EXPECT_EQ(n.particles, 16);
    }
    // Scenes without glints are passed over; those that have them are cut from 66 to 8.
    if (n.glints) {
      EXPECT_EQ(n.glints, 8);
    }
    if (scene == SCENE_CITY) {
      EXPECT_EQ(n.cars, 4);
      EXPECT_EQ(n.ripple_rings, 7);
    }
  }
  // Orbit skips particles near the ground or over the planet, and debris behind it.
  LayerCounts orbit;
  landscape_detail::build_motion_layer(params_for(SCENE_ORBIT, FULL), 0, orbit);
  EXPECT_EQ(orbit.moons, 3);
  EXPECT_EQ(orbit.meteors, 1);
  // 56 is the full particle count in other scenes such as alpine. Staying below it shows that some
  // were skipped, and the lower bound that most were kept.
  EXPECT_GT(orbit.particles, 30);
  EXPECT_LT(orbit.particles, 56);
  EXPECT_GT(orbit.debris, 60);
  EXPECT_LE(orbit.debris, 92);
}

TEST(LandscapeLayers, MeteorShowsTwoAndAHalfSecondsOfEveryEight) {
  struct Case {
    float t;
    int meteors;
  };
  // The visible stretch runs from t = 6 to t = 8.5 and repeats every 8 seconds, so it spans the
  // end of a cycle. At t = 0 it is already 2 seconds old and has half a second left, which is why
  // 0.49 shows a meteor and 0.51 does not.
  for (const Case& c : {Case{0, 1}, Case{0.49f, 1}, Case{0.51f, 0}, Case{5.9f, 0}, Case{6, 1},
                        Case{8, 1}, Case{8.51f, 0}}) {
    for (std::uint64_t scene : {SCENE_ALPINE, SCENE_ORBIT}) {
      LayerCounts n;
      landscape_detail::build_motion_layer(params_for(scene, FULL), c.t, n);
      EXPECT_EQ(n.meteors, c.meteors) << c.t;
    }
  }
}

TEST(LandscapeLayers, MeteorHeadAtTimeZero) {
  const Rect rect{20, 10, 1020, 610};  // w 1000, h 600: s 600
  LandscapeParams p = params_for(SCENE_ALPINE, rect);
  Mesh mesh = landscape_motion_layer(p, 0);
  // In this rect the head lies at x = 20 + 220 = 240 and y = 10 + 184.8 = 194.8, and one stroke
  // unit is 600 / 500 = 1.2.
  const float hx = 20 + 0.22f * 1000, hy = 10 + 0.308f * 600, st = 600.0f / 500;
  // The brightness follows half a sine wave over the 2.5 second flight. Time zero is 2 seconds
  // into it, so the phase is 2 / 2.5 = 0.8 and the fade about 0.59.
  std::uint32_t head = color_fade(halo_tone(p, 2.4f), std::sin(3.14159265f * 0.8f));
  // The vertex count stands for "not found". The loop stops three short of the end, so v[1] to
  // v[3] can be read after any match.
  std::size_t found = mesh.vertices.size();
  for (std::size_t i = 0; i + 3 < mesh.vertices.size(); ++i) {
    const MeshVertex& v = mesh.vertices[i];
    if (std::abs(v.x - hx) < 1e-3f && std::abs(v.y - hy) < 1e-3f && v.color == head) found = i;
  }
  ASSERT_LT(found, mesh.vertices.size());
  const MeshVertex* v = &mesh.vertices[found];
  EXPECT_NEAR(v[1].x, hx + st, 1e-3);
  EXPECT_NEAR(v[1].y, hy + 2 * st, 1e-3);
  EXPECT_EQ(v[1].color, head);
  // The tail ends 80 units right of the head and 37 above it: 96 and 44.4 points here. Its colour
  // is fully transparent, so the streak fades out along its length.
  EXPECT_NEAR(v[2].x, hx + 80 * st, 1e-3);
  EXPECT_NEAR(v[2].y, hy - 37 * st, 1e-3);
  EXPECT_EQ(v[2].color, 0u);
  EXPECT_NEAR(v[3].x, hx + 81 * st, 1e-3);
  EXPECT_NEAR(v[3].y, hy - 35 * st, 1e-3);
  EXPECT_EQ(v[3].color, 0u);
}

TEST(LandscapeLayers, StarsOnlyInNightScenes) {
  for (std::uint64_t scene = 0; scene < 8; ++scene) {
    LayerCounts n;
    landscape_detail::build_scene_shapes(params_for(scene, PREVIEW), n);
    bool night = scene == SCENE_ALPINE || scene == SCENE_CITY || scene == SCENE_PINES ||
                 scene == SCENE_ORBIT;
    EXPECT_EQ(n.stars, night ? 212 : 0) << LANDSCAPE_SCENES[scene].id;
  }
}

TEST(LandscapeLayers, MotionBudgetIsACapacityHintNotALimit) {
  // Vertex counts by scene number. They do not change between the two large sizes, and the index
  // capacity is three times as much. Below the thumbnail limit every scene gets 640.
  const std::uint32_t budgets[] = {2850, 1500, 1690, 2690, 1160, 2110, 2010, 2450};
  bool some_exceed = false;
  for (std::uint64_t scene = 0; scene < 8; ++scene) {
    for (const Rect& rect : {FULL, Rect{0, 0, 2560, 1440}}) {
      LandscapeParams p = params_for(scene, rect);
      EXPECT_EQ(motion_budget(p), budgets[scene]);
      Mesh mesh = landscape_motion_layer(p, 0);
      EXPECT_GE(mesh.vertices.capacity(), budgets[scene]);
      EXPECT_GE(mesh.indices.capacity(), 3 * budgets[scene]);
      // A mesh that outgrows the hint must simply reallocate. If none did, this test would not
      // show that elements are kept past the budget.
      if (mesh.vertices.size() > budgets[scene]) some_exceed = true;
    }
    LandscapeParams tile = params_for(scene, TILE);
    EXPECT_EQ(motion_budget(tile), 640u);
    EXPECT_GE(landscape_motion_layer(tile, 0).vertices.capacity(), 640u);
  }
  // The counts above hold even where the hint was too small.
  EXPECT_TRUE(some_exceed);
}

TEST(LandscapeLayers, OrbitParticlesStayOffTheGroundAndThePlanet) {
  const Rect rect{0, 0, 1000, 700};
  LandscapeParams p = params_for(SCENE_ORBIT, rect);
  landscape_detail::SceneFrame f = landscape_detail::scene_frame(p);
  // The planet's centre in this rect: 705 across and 0.46 * 700 = 322 down.
  const float stroke = f.s / 500, cx = 705, cy = 0.46f * 700;
  for (float t : {0.0f, 3.0f, 40.0f}) {
    Mesh mesh;
    LayerCounts n;
    landscape_detail::build_particles(f, mesh, t, n);
    // Without this check an empty mesh would pass, since the loop below would have nothing to
    // test.
    ASSERT_FALSE(mesh.vertices.empty());
    for (const MeshVertex& v : mesh.vertices) {
      // The builder skips a particle by its centre, while its outline reaches up to 8 strokes
      // further. Both bounds are widened by that much, plus a little for rounding: the ground line
      // is at 0.85 * 700 = 595.
      ASSERT_LE(v.y, 0.85f * 700 + 8 * stroke + 1e-3f);
      ASSERT_GE(std::hypot(v.x - cx, v.y - cy), 0.193f * f.s - 8 * stroke - 1e-3f);
    }
  }
}

TEST(LandscapeLayers, FallingParticlesWrapWithinTheirBand) {
  const Rect rect{0, 0, 1000, 700};
  for (std::uint64_t scene : {SCENE_SNOW, SCENE_BLOSSOM}) {
    LandscapeParams p = params_for(scene, rect);
    landscape_detail::SceneFrame f = landscape_detail::scene_frame(p);
    const float reach = 9 * f.s / 500;  // largest flake or petal semi-axis
    // The odd step gives 28 moments that fall at different points of the fall, so the wrap at the
    // edges is met in many positions.
    for (float t = 0; t < 200; t += 7.3f) {
      Mesh mesh;
      LayerCounts n;
      landscape_detail::build_particles(f, mesh, t, n);
      for (const MeshVertex& v : mesh.vertices) {
        // Centres may leave the rect by 4% of its height and 5% of its width, here 28 and 50
        // points, so a flake is out of sight before it jumps to the other side.
        ASSERT_GE(v.y, -0.04f * 700 - reach - 1e-3f) << t;
        ASSERT_LE(v.y, 1.04f * 700 + reach + 1e-3f) << t;
        ASSERT_GE(v.x, -0.05f * 1000 - reach - 1e-3f) << t;
        ASSERT_LE(v.x, 1.05f * 1000 + reach + 1e-3f) << t;
      }
    }
  }
}

TEST(LandscapeLayers, WideLowRectKeepsPropsAtTheirSize) {
  // s is limited by the height, so the cabin is as big on a wide strip as on a
  // narrower one of the same height.
  auto cabin_width = [](float width) {
    // Only the width varies. Exact equality holds because both calls get the same scale u from the
    // same height of 200.
    LandscapeParams p = params_for(SCENE_SNOW, {0, 0, width, 200});
    landscape_detail::SceneFrame f = landscape_detail::scene_frame(p);
    return 92 * f.u;
  };
  EXPECT_EQ(cabin_width(3000), cabin_width(400));
  // The background still has to stretch: vertex 2 lies on the right edge of the first sky band, as
  // in SkyIsThreeBandsSplitPerScene.
  Mesh wide = landscape_scene_shapes(params_for(SCENE_SNOW, {0, 0, 3000, 200}));
  EXPECT_EQ(wide.vertices[2].x, 3000.0f);  // the sky spans the width
}

// [SECTION] Fox emblem and panel backdrop

TEST(FoxEmblem, DotsAndPictureAtTimeZero) {
  const float cx = 300, cy = 200, size = 100;
  Mesh mesh = fox_emblem_mesh(cx, cy, size, ACCENT, 0);
  expect_well_formed(mesh, "emblem");
  // The white dot cores mark the two dots.
  std::vector<const MeshVertex*> cores;
  for (const MeshVertex& v : mesh.vertices) {
    // ACCENT is not white, so opaque white can only come from a dot core. One such vertex per dot
    // is expected, at its centre.
    if (v.color == opaque_rgb(0xFFFFFF)) cores.push_back(&v);
  }
  ASSERT_EQ(cores.size(), 2u);
  // The dots circle at 61.5 and 68.3 points. At time zero the first is at angle 0 and the second
  // at 3.1 radians, almost opposite: about x = 231.8, y = 202.8.
  const float r0 = 0.615f * size, r1 = 0.683f * size;
  EXPECT_NEAR(cores[0]->x, cx + r0, 1e-3);
  EXPECT_NEAR(cores[0]->y, cy, 1e-3);
  EXPECT_NEAR(cores[1]->x, cx + r1 * std::cos(3.1f), 1e-3);
  EXPECT_NEAR(cores[1]->y, cy + r1 * std::sin(3.1f), 1e-3);
  Rect picture = fox_emblem_picture_rect(cx, cy, size, 0);
  EXPECT_EQ(picture.left, 250.0f);
  EXPECT_EQ(picture.right, 350.0f);
  EXPECT_EQ(picture.top, 150.0f);
  EXPECT_EQ(picture.bottom, 250.0f);
}

TEST(FoxEmblem, HalosRingsAndDotsInOrder) {
  Mesh mesh = fox_emblem_mesh(0, 0, 100, ACCENT, 1.5f);
  // Dark halo (56 segments), accent halo (56), then per ring 97 pairs, a dot
  // halo of radius 8 (16 segments) and a core of radius 2 (8 segments).
  ASSERT_EQ(mesh.vertices.size(), 57u + 57 + 2 * (194 + 17 + 9));
  EXPECT_EQ(mesh.vertices[0].color, pack_rgba(9, 16, 41, 242));
  EXPECT_EQ(mesh.vertices[57].color, color_fade(pack(ACCENT), 0.37f));
  // The two halos take 57 vertices each, a centre and 56 on the rim, so the first ring starts at
  // 114.
  const MeshVertex& ring = mesh.vertices[114];
  EXPECT_NEAR(ring.x, 61.5f, 1e-4);
  // The ring's opacity pulses with time: at 1.5 seconds it is 0.18 + 0.16 * cos(0.9), about 0.28.
  EXPECT_EQ(ring.color, color_fade(pack(ACCENT), 0.18f + 0.16f * std::cos(0.6f * 1.5f)));
  EXPECT_NEAR(mesh.vertices[115].x, 62.5f, 1e-4);  // one point wide
  // The last pair repeats the first.
  EXPECT_NEAR(mesh.vertices[114 + 192].x, ring.x, 1e-4);
  // Vertex 306 is the inner one of the 97th pair, which closes the 96 segments of the ring.
  EXPECT_NEAR(mesh.vertices[114 + 192].y, ring.y, 1e-3);
}

TEST(FoxEmblem, PictureBobsTwoPointsWithItsPeriod) {
  const float period = 2 * 3.14159265f / 1.52f;
  struct Case {
    float time, dy;
  };
  // The offset is 2 * sin(1.52 * time), with a period of about 4.13 seconds. A positive offset
  // moves the picture down, since y grows downwards; its size must not change.
  for (const Case& c : {Case{0, 0}, Case{period / 4, 2}, Case{3 * period / 4, -2}, Case{period, 0},
                        Case{period / 2, 0}}) {
    Rect r = fox_emblem_picture_rect(0, 0, 64, c.time);
    EXPECT_NEAR((r.top + r.bottom) / 2, c.dy, 1e-4) << c.time;
    EXPECT_NEAR(r.bottom - r.top, 64, 1e-4);
  }
}

TEST(FoxEmblem, TransparentAccentLeavesOnlyTheDarkHaloAndWhiteCores) {
  Mesh mesh = fox_emblem_mesh(0, 0, 80, kTransparent, 2);
  int white = 0;
  for (const MeshVertex& v : mesh.vertices) {
    if (v.color == opaque_rgb(0xFFFFFF)) {
      ++white;
    } else {
      // An accent without alpha turns everything tinted by it into colour 0, while the dark halo
      // and the white cores do not depend on the accent.
      EXPECT_TRUE(v.color == 0 || v.color == pack_rgba(9, 16, 41, 242)) << std::hex << v.color;
    }
  }
  EXPECT_EQ(white, 2);
}

TEST(PanelBackdrop, NightAlpineParamsAndTopShade) {
  const Rect rect{0, 0, 300, 500};
  LandscapeParams p = panel_backdrop_params(rect, ACCENT);
  EXPECT_EQ(p.scene, SCENE_ALPINE);
  EXPECT_EQ(p.base, (Color{7, 13, 31, 255}));
  // Compared in packed form, because the mix is done on 8-bit channels and p.accent holds the
  // rounded result.
  EXPECT_EQ(pack(p.accent), color_mix(pack(ACCENT), opaque_rgb(0x6BA2FF), 0.34f));
  EXPECT_EQ(p.intensity, 0.64f);
  EXPECT_EQ(p.rect, rect);
  Mesh shade = panel_backdrop_shade(rect);
  ASSERT_EQ(shade.vertices.size(), 4u);
  // Two triangles sharing the edge from 1 to 2. Vertices 0 and 1 are the top corners, 2 and 3 the
  // bottom ones, so the shade is strongest at the top and fades to nothing at the bottom.
  EXPECT_EQ(shade.indices, (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 3}));
  EXPECT_EQ(shade.vertices[0].color, pack_rgba(2, 4, 11, 87));
  EXPECT_EQ(shade.vertices[1].color, pack_rgba(2, 4, 11, 87));
  EXPECT_EQ(shade.vertices[1].x, 300.0f);
  EXPECT_EQ(shade.vertices[2].color, 0u);
  EXPECT_EQ(shade.vertices[3].y, 500.0f);
}

}  // namespace
}  // namespace lumeko
