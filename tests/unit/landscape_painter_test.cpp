// The landscape painter's cache, counted through a scripted canvas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

#include "landscape/landscape.h"
#include "tests/unit/landscape_fake_canvas.h"

namespace lumeko {
namespace {

using testing::FakeCanvas;
using namespace std::chrono_literals;

// The height of 754 puts this rect in the tallest height class, so tests that change it slightly
// still hit the same cache entry.
LandscapeParams wallpaper(std::uint64_t scene = SCENE_ALPINE) {
  return LandscapeParams{
      {0, 0, 1136, 754}, scene, Color{16, 22, 33, 255}, Color{111, 139, 255, 255}, 0.8f};
}

// The sizes are compared first so that memcmp stays inside both arrays. Comparing bytes is
// stricter than comparing floats: 0.0 and -0.0 count as different.
bool same_bytes(const Mesh& a, const Mesh& b) {
  return a.vertices.size() == b.vertices.size() && a.indices.size() == b.indices.size() &&
         std::memcmp(a.vertices.data(), b.vertices.data(),
                     a.vertices.size() * sizeof(MeshVertex)) == 0 &&
         std::memcmp(a.indices.data(), b.indices.data(),
                     a.indices.size() * sizeof(std::uint32_t)) == 0;
}

// Indices of b are shifted by the vertex count of a: with 100 vertices in a, index 0 of b becomes
// 100. The triangles of b come last and so are drawn over those of a.
Mesh joined(const Mesh& a, const Mesh& b) {
  Mesh out = a;
  auto offset = static_cast<std::uint32_t>(a.vertices.size());
  out.vertices.insert(out.vertices.end(), b.vertices.begin(), b.vertices.end());
  for (std::uint32_t i : b.indices)
    out.indices.push_back(i + offset);
  return out;
}

TEST(LandscapePainter, DegenerateCallsPaintAndStoreNothing) {
  struct Case {
    const char* what;
    Rect rect;
    float intensity;
  };
  const Case cases[] = {
      {"zero width", {10, 10, 10, 200}, 0.8f},
      {"zero height", {10, 10, 200, 10}, 0.8f},
      {"inverted", {200, 200, 10, 10}, 0.8f},
      {"NaN corner", {NAN, 0, 100, 100}, 0.8f},
      {"left of clip", {-300, 0, -1, 100}, 0.8f},
      {"right of clip", {4001, 0, 4500, 100}, 0.8f},
      {"above clip", {0, -500, 100, -10}, 0.8f},
      {"below clip", {0, 3001, 100, 3100}, 0.8f},
      {"touching the clip edge", {-100, 0, 0, 100}, 0.8f},
      {"intensity 0", {0, 0, 100, 100}, 0},
      {"negative intensity", {0, 0, 100, 100}, -1},
      {"NaN intensity", {0, 0, 100, 100}, NAN},
  };
  for (const Case& c : cases) {
    // Both modes run on a fresh canvas, so an entry left by one case cannot hide a fault in the
    // next.
    for (bool animated : {false, true}) {
      FakeCanvas canvas;
      LandscapeParams p = wallpaper();
      p.rect = c.rect;
      p.intensity = c.intensity;
      paint_landscape(canvas, p, animated);
      EXPECT_TRUE(canvas.meshes.empty()) << c.what;
      EXPECT_TRUE(canvas.redraws.empty()) << c.what;
      // Rejected calls must not leave cache entries behind either, so the check for an empty area
      // has to come before the lookup stores anything.
      EXPECT_TRUE(canvas.cache.statics.empty()) << c.what;
      EXPECT_TRUE(canvas.cache.motions.empty()) << c.what;
    }
  }
}

TEST(LandscapePainter, StillPictureIsBuiltOnceAndNeverAsksForRedraws) {
  FakeCanvas canvas;
  LandscapeParams p = wallpaper(SCENE_CITY);
  paint_landscape(canvas, p, false);
  ASSERT_EQ(canvas.meshes.size(), 1u);
  auto first = canvas.meshes[0].mesh;
  // One mesh: the static layer followed by the motion layer at time 0.
  EXPECT_TRUE(same_bytes(*first, joined(landscape_scene_shapes(p), landscape_motion_layer(p, 0))));
  for (int frame = 0; frame < 5; ++frame) {
    // Half a second is far longer than the animation interval, and the frames alternate between
    // input and no input. Neither may cause a rebuild of a still picture.
    canvas.next_frame(0.5, frame % 2 == 0);
    paint_landscape(canvas, p, false);
    ASSERT_EQ(canvas.meshes.size(), 1u);
    EXPECT_EQ(canvas.meshes[0].mesh, first);  // the same shared mesh: no rebuild
    EXPECT_TRUE(canvas.redraws.empty());
  }
  // The motion layer at time 0 is part of the static mesh here, so no separate motion entry
  // exists.
  EXPECT_TRUE(canvas.cache.motions.empty());
}

TEST(LandscapePainter, AnyChangedInputRebuildsTheStaticLayer) {
  struct Case {
    const char* what;
    void (*change)(LandscapeParams&);
  };
  // The rect changes of half a pixel keep the scene and height class, so they find the old entry
  // and must be noticed by comparing the stored inputs. A new scene leads to a different entry
  // instead. The colour and intensity changes are the smallest possible, which rules out a
  // comparison with a tolerance.
  const Case cases[] = {
      {"min x", [](LandscapeParams& p) { p.rect.left += 0.5f; }},
      {"min y", [](LandscapeParams& p) { p.rect.top += 0.5f; }},
      {"max x", [](LandscapeParams& p) { p.rect.right -= 0.5f; }},
      {"max y", [](LandscapeParams& p) { p.rect.bottom -= 0.5f; }},
      {"scene", [](LandscapeParams& p) { p.scene = SCENE_SNOW; }},
      {"base", [](LandscapeParams& p) { p.base.r ^= 1; }},
      {"accent", [](LandscapeParams& p) { p.accent.g ^= 1; }},
      {"intensity", [](LandscapeParams& p) { p.intensity = std::nextafter(p.intensity, 1.0f); }},
  };
  for (const Case& c : cases) {
    FakeCanvas canvas;
    LandscapeParams p = wallpaper();
    paint_landscape(canvas, p, false);
    auto before = canvas.meshes.at(0).mesh;
    canvas.next_frame(0.02);
    c.change(p);
    paint_landscape(canvas, p, false);
    ASSERT_EQ(canvas.meshes.size(), 1u);
    EXPECT_NE(canvas.meshes[0].mesh, before) << c.what;
    canvas.next_frame(0.02);
    paint_landscape(canvas, p, false);
    // One frame later with the same changed input the old mesh must not come back.
    EXPECT_NE(canvas.meshes.at(0).mesh, before) << c.what;
  }
}

TEST(LandscapePainter, MotionLayerFollowsItsFrameInterval) {
  FakeCanvas canvas;
  // A start well away from 0 shows that the motion layer is built for the current time, unlike the
  // still picture, which uses time 0.
  canvas.time = 1000;
  LandscapeParams p = wallpaper(SCENE_TIDE);
  paint_landscape(canvas, p, true);
  ASSERT_EQ(canvas.meshes.size(), 2u);
  auto still = canvas.meshes[0].mesh, motion = canvas.meshes[1].mesh;
  EXPECT_TRUE(same_bytes(*still, landscape_scene_shapes(p)));
  EXPECT_TRUE(same_bytes(*motion, landscape_motion_layer(p, 1000)));
  ASSERT_EQ(canvas.redraws.size(), 1u);
  EXPECT_EQ(canvas.redraws[0], 40ms);

  struct Step {
    double time;
    bool rebuilt;
    std::chrono::nanoseconds delay;
  };
  // The delay is what is left of the 0.04 s interval: at 1000.01 the mesh is 0.01 s old, leaving
  // 30 ms. A rebuild restarts the count, so 1000.0801 is measured from 1000.0401; the age is 0.04
  // s, not more, so the mesh is kept and the delay stays at its 1 ms minimum.
  const Step steps[] = {
      {1000.01, false, 30ms},  {1000.03, false, 10ms},
      {1000.0399, false, 1ms},  // 0.1 ms left: at least 1 ms
      {1000.0401, true, 40ms},  // older than 0.04 s: rebuilt
      {1000.0801, false, 1ms}, {1000.2, true, 40ms},
  };
  int motion_builds = 1;
  for (const Step& s : steps) {
    // Input in every step keeps the window from counting as idle, which would lengthen the
    // interval.
    canvas.frame_at(s.time, true);
    paint_landscape(canvas, p, true);
    ASSERT_EQ(canvas.meshes.size(), 2u);
    EXPECT_EQ(canvas.meshes[0].mesh, still);  // the static layer never rebuilds
    EXPECT_EQ(canvas.meshes[1].mesh != motion, s.rebuilt) << s.time;
    if (canvas.meshes[1].mesh != motion) ++motion_builds;
    // Later steps compare with the latest mesh, not with the first one, so a single rebuild is not
    // counted twice.
    motion = canvas.meshes[1].mesh;
    ASSERT_EQ(canvas.redraws.size(), 1u);
    // Subtracting times near 1000 leaves small rounding errors, so the delays are compared with a
    // tolerance.
    EXPECT_NEAR(std::chrono::duration<double>(canvas.redraws[0]).count(),
                std::chrono::duration<double>(s.delay).count(), 1e-6)
        << s.time;
  }
  // The first paint and the rebuilds at 1000.0401 and 1000.2.
  EXPECT_EQ(motion_builds, 3);
  // Rebuilding replaces the mesh within its entry, so the cache does not grow while the animation
  // runs.
  EXPECT_EQ(canvas.cache.statics.size(), 1u);
  EXPECT_EQ(canvas.cache.motions.size(), 1u);
}

TEST(LandscapePainter, IdleWindowSlowsToTwelveFramesASecond) {
  FakeCanvas canvas;
  LandscapeParams p = wallpaper(SCENE_SNOW);
  // Input in the first frame, at time 100, starts the idle count.
  canvas.input = true;
  paint_landscape(canvas, p, true);
  // Frames without input: the interval stays 0.04 s up to 7 s of idleness.
  for (int k = 1; k <= 175; ++k) {
    canvas.frame_at(100 + 0.04 * k);
    paint_landscape(canvas, p, true);
  }
  // 175 steps of 0.04 s make exactly 7 s. The limit itself still counts as active, so the delay
  // checked next is the short one.
  EXPECT_EQ(canvas.time, 107.0);
  EXPECT_EQ(canvas.redraws.at(0), 40ms);
  // 7.1 s without input is past the limit. The mesh is also 0.1 s old, more than 0.083, so this
  // frame rebuilds it and asks for the full long delay.
  canvas.frame_at(107.1);
  paint_landscape(canvas, p, true);
  EXPECT_EQ(canvas.redraws.at(0), 83ms);
  auto slow = canvas.meshes.at(1).mesh;
  canvas.next_frame(0.05);  // younger than 0.083: reused
  paint_landscape(canvas, p, true);
  EXPECT_EQ(canvas.meshes.at(1).mesh, slow);
  EXPECT_NEAR(std::chrono::duration<double>(canvas.redraws.at(0)).count(), 0.033, 1e-6);
  // Input brings the short interval back in the same frame: age 0.05 + 0.01 > 0.04.
  canvas.next_frame(0.01, true);
  paint_landscape(canvas, p, true);
  EXPECT_NE(canvas.meshes.at(1).mesh, slow);
  EXPECT_EQ(canvas.redraws.at(0), 40ms);
}

TEST(LandscapePainter, TimeGoingBackwardsForcesARebuild) {
  FakeCanvas canvas;
  LandscapeParams p = wallpaper(SCENE_ORBIT);
  paint_landscape(canvas, p, true);
  auto motion = canvas.meshes.at(1).mesh;
  // The age becomes -0.01 s, which a plain test against 0.04 would take for a fresh mesh. It could
  // then stay frozen until the clock caught up, so a negative age has to rebuild.
  canvas.next_frame(-0.01, true);
  paint_landscape(canvas, p, true);
  EXPECT_NE(canvas.meshes.at(1).mesh, motion);
  EXPECT_EQ(canvas.redraws.at(0), 40ms);
}

TEST(LandscapePainter, LosingFocusOrMinimizingShowsTheStillPicture) {
  for (bool minimize : {false, true}) {
    FakeCanvas canvas;
    LandscapeParams p = wallpaper(SCENE_DAWN);
    paint_landscape(canvas, p, true);
    auto animated_static = canvas.meshes.at(0).mesh;
    canvas.next_frame(0.04);
    (minimize ? canvas.minimized : canvas.focused) = !minimize ? false : true;
    // The caller still asks for animation; the window state overrides it.
    paint_landscape(canvas, p, true);
    ASSERT_EQ(canvas.meshes.size(), 1u);
    EXPECT_TRUE(canvas.redraws.empty());
    auto still = canvas.meshes[0].mesh;
    // The still picture has its own cache entry that holds both layers in one mesh, so it cannot
    // be the static layer of the animated one.
    EXPECT_NE(still, animated_static);
    EXPECT_TRUE(
        same_bytes(*still, joined(landscape_scene_shapes(p), landscape_motion_layer(p, 0))));
    canvas.next_frame(1.5);
    paint_landscape(canvas, p, true);
    EXPECT_EQ(canvas.meshes.at(0).mesh, still);  // rebuilt once only
    EXPECT_TRUE(canvas.redraws.empty());
  }
}

TEST(LandscapePainter, StillAndAnimatedOfOneSceneKeepSeparateEntries) {
  FakeCanvas canvas;
  LandscapeParams p = wallpaper(SCENE_BLOSSOM);
  paint_landscape(canvas, p, true);
  paint_landscape(canvas, p, false);
  EXPECT_EQ(canvas.cache.statics.size(), 2u);
  // The animated call records two meshes, static and motion, so the still picture follows at
  // position 2.
  auto animated = canvas.meshes.at(0).mesh, still = canvas.meshes.at(2).mesh;
  canvas.next_frame(0.01);
  paint_landscape(canvas, p, true);
  paint_landscape(canvas, p, false);
  EXPECT_EQ(canvas.meshes.at(0).mesh, animated);
  EXPECT_EQ(canvas.meshes.at(2).mesh, still);
}

TEST(LandscapePainter, HeightClassesSeparateEntriesAndSameClassAreasEvictEachOther) {
  struct Case {
    float h1, h2;
    bool shared;
  };
  // Classes: below 46, below 70, below 230, the rest.
  for (const Case& c : {Case{45, 46, false}, Case{69, 70, false}, Case{229, 230, false},
                        Case{100, 120, true}, Case{300, 754, true}, Case{10, 40, true}}) {
    FakeCanvas canvas;
    // Both rects start at y = 0, so the bottom edge is also the height. Scene and mode are the
    // same, which leaves the height class as the one thing that can separate the two entries.
    LandscapeParams a = wallpaper(SCENE_PINES), b = a;
    a.rect.bottom = c.h1;
    b.rect.bottom = c.h2;
    paint_landscape(canvas, a, false);
    paint_landscape(canvas, b, false);
    auto first_a = canvas.meshes.at(0).mesh, first_b = canvas.meshes.at(1).mesh;
    EXPECT_EQ(canvas.cache.statics.size(), c.shared ? 1u : 2u) << c.h1 << " " << c.h2;
    canvas.next_frame(0.02);
    paint_landscape(canvas, a, false);
    // In a shared entry b has overwritten the inputs of a, so a no longer matches and rebuilds,
    // and then b does the same.
    paint_landscape(canvas, b, false);
    // Sharing an entry means rebuilding every frame (correct picture, no caching).
    EXPECT_EQ(canvas.meshes.at(0).mesh == first_a, !c.shared);
    EXPECT_EQ(canvas.meshes.at(1).mesh == first_b, !c.shared);
  }
}

TEST(LandscapePainter, MeshesAreClippedToTheRectWithinTheClip) {
  FakeCanvas canvas;
  canvas.clip = {100, 50, 700, 400};
  LandscapeParams p = wallpaper();
  p.rect = {0, 200, 1136, 954};
  paint_landscape(canvas, p, true);
  ASSERT_EQ(canvas.meshes.size(), 2u);
  for (const auto& call : canvas.meshes) {
    // The overlap of both rects: x from max(0, 100) to min(1136, 700), y from max(200, 50) to
    // min(954, 400). The static and the motion layer get the same clip.
    EXPECT_EQ(call.clip, (Rect{100, 200, 700, 400}));
  }
}

TEST(LandscapePainter, IdsDependOnExactlySceneAnimatedAndHeightClass) {
  std::set<std::uint64_t> ids;
  for (std::uint64_t scene = 0; scene < 8; ++scene) {
    for (bool animated : {false, true}) {
      for (int height_class = 0; height_class < 4; ++height_class) {
        std::uint64_t id = landscape_static_id(scene, animated, height_class);
        EXPECT_EQ(id, landscape_static_id(scene, animated, height_class));
        EXPECT_NE(landscape_motion_id(id), id);
        // The set drops duplicates, so any collision between static ids, motion ids or both makes
        // the final count fall short of 8 * 2 * 4 * 2 = 128.
        ids.insert(id);
        ids.insert(landscape_motion_id(id));
      }
    }
  }
  EXPECT_EQ(ids.size(), 8u * 2 * 4 * 2);
  struct Case {
    float height;
    int height_class;
  };
  // A limit belongs to the class above it, so 46 is already class 1. The rects start at y = 10,
  // which shows that the height counts and not the bottom edge.
  for (const Case& c : {Case{1, 0}, Case{45.99f, 0}, Case{46, 1}, Case{69.9f, 1}, Case{70, 2},
                        Case{229.9f, 2}, Case{230, 3}, Case{5000, 3}}) {
    EXPECT_EQ(landscape_height_class({0, 10, 50, 10 + c.height}), c.height_class) << c.height;
  }
}

TEST(LandscapePainter, SceneTimeWrapsEveryDay) {
  struct Case {
    double now;
    float t;
  };
  // Time is reduced modulo 86400 seconds: 86405.5 gives 5.5. A negative time wraps up to the end
  // of the day, -1 to 86399, where a plain fmod would stay at -1.
  for (const Case& c : {Case{0, 0}, Case{5.25, 5.25f}, Case{86400, 0}, Case{86405.5, 5.5f},
                        Case{3 * 86400.0 + 10, 10}, Case{-1, 86399}}) {
    EXPECT_NEAR(landscape_scene_time(c.now), c.t, 1e-3) << c.now;
  }
  FakeCanvas canvas;
  canvas.time = 86400.0 * 2 + 3;
  LandscapeParams p = wallpaper(SCENE_ALPINE);
  paint_landscape(canvas, p, true);
  // 172803 s wraps to 3, and the mesh must match byte for byte, so the painter has to build from
  // the wrapped time.
  EXPECT_TRUE(same_bytes(*canvas.meshes.at(1).mesh, landscape_motion_layer(p, 3)));
}

TEST(PanelBackdropPainter, PaintsTheSceneThenTheShade) {
  for (bool animated : {false, true}) {
    FakeCanvas canvas;
    const Rect rect{0, 0, 338, 500};
    paint_panel_backdrop(canvas, rect, Color{90, 120, 250, 255}, animated);
    // Animated, the scene gives a static and a motion mesh; still, it gives one. The shade adds
    // one more and must be last, since it has to cover the scene.
    ASSERT_EQ(canvas.meshes.size(), animated ? 3u : 2u);
    EXPECT_TRUE(same_bytes(*canvas.meshes.back().mesh, panel_backdrop_shade(rect)));
    EXPECT_EQ(canvas.redraws.size(), animated ? 1u : 0u);
  }
}

TEST(FoxEmblemPainter, MeshFirstThenThePicture) {
  FakeCanvas canvas;
  paint_fox_emblem(canvas, 200, 150, 77, 96, Color{90, 120, 250, 255}, 0);
  ASSERT_EQ(canvas.meshes.size(), 1u);
  ASSERT_EQ(canvas.images.size(), 1u);
  EXPECT_EQ(canvas.images[0].texture, 77u);
  // The picture is centred on (200, 150) with a side of 96, so it reaches 48 to either side: 152
  // to 248 and 102 to 198.
  EXPECT_EQ(canvas.images[0].rect, (Rect{152, 102, 248, 198}));
  // The colour passed in does not tint the picture.
  EXPECT_EQ(canvas.images[0].tint, kWhite);
  EXPECT_TRUE(canvas.redraws.empty());  // the caller asks for redraws
}

}  // namespace
}  // namespace lumeko
