// Backgrounds and particles in a real offscreen frame: which scene a
// background value paints (or none), the particle layer's clamps of count,
// speed and opacity, its shapes and colour, and the redraw it asks for.
// Screenshot: <build>/screenshots/kit_particles.png.
#include <cmath>
#include <string>

#include "kit/preferences_paint.h"
#include "tests/gui/kit_gui_common.h"

namespace lumeko {
namespace {

using kit_test::KitGui;
using kit_test::themed;
using KitBackgrounds = KitGui;

// Leaves a margin of 10 points inside the 240 x 140 window, so that ink outside the area can be
// seen.
constexpr Rect kArea{10, 10, 230, 130};

// Paints one frame with square corners and no veil (intensity 100), so the pixels depend only on
// the value and the landscape switch.
Image wallpaper_pixels(test::GuiHarness& h, const std::string& value, bool landscape) {
  Theme t = kit_test::dark_theme();
  t.landscape = landscape;
  t.intensity = 100;
  h.frame(themed(t, [&](GuiContext& ctx) {
    paint_wallpaper(wallpaper_from_string(value), window_painter(ctx), kArea, 0, t, false);
  }));
  return h.read_pixels();
}

TEST_F(KitBackgrounds, EachValuePaintsItsSceneOrNothing) {
  test::GuiHarness h({240, 140});
  const Image blank = wallpaper_pixels(h, "scene:none", true);
  EXPECT_EQ(test::ink_bounds(blank, rgb(17, 23, 36), 0).empty(), true) << "scene:none painted";
  // Both reference scenes are taken with the landscape switch off: a scene named outright does not
  // need it.
  const Image alpine = wallpaper_pixels(h, "scene:alpine", false);
  const Image orbit = wallpaper_pixels(h, "scene:orbit", false);
  // Without this check a blank alpine would make the table below pass while telling nothing apart.
  ASSERT_FALSE(test::ink_bounds(alpine, rgb(17, 23, 36), 8).empty()) << "no landscape";
  EXPECT_NE(alpine.rgba, orbit.rgba) << "orbit painted as alpine";
  struct Case {
    const char* value;
    bool landscape;
    const Image* looks_like;
  };
  // Empty and unknown values follow the switch: alpine when on, nothing when off. Names must match
  // exactly, so "scene:Orbit" and "scene:orbits" count as unknown, while "scene:none" stays blank
  // even with the switch on.
  const Case cases[] = {
      {"scene:none", true, &blank},
      {"", true, &alpine},
      {"", false, &blank},
      {"scene:forest", true, &alpine},
      {"scene:forest", false, &blank},
      {"scene:Orbit", false, &blank},
      {"scene:orbits", true, &alpine},
      {"scene:orbit", true, &orbit},
      {"scene:orbit", false, &orbit},
      {"scene:alpine", true, &alpine},
  };
  // Images are compared byte for byte, so a scene has to paint the same picture in every frame;
  // one that moved with time would fail here.
  for (const Case& c : cases)
    EXPECT_EQ(wallpaper_pixels(h, c.value, c.landscape).rgba, c.looks_like->rgba)
        << '"' << c.value << "\" landscape " << c.landscape;
}

// [SECTION] particles

Theme particle_theme() {
  // Speed, opacity and count all start inside their limits, so a test that changes one field sees
  // the effect of that field alone.
  Theme t = kit_test::dark_theme();
  t.particles = true;
  t.particle_count = 40;
  t.particle_speed = 40;
  t.particle_alpha = 60;
  return t;
}

TEST(ParticleFrame, CountSpeedAndOpacityAreClamped) {
  struct Count {
    float count;
    std::size_t drawn;
  };
  // Fractions are cut off, not rounded: 87.9 gives 87 and 0.99 gives none. Negative counts and NaN
  // give none too, and 88 is the most.
  for (const Count& c : {Count{200, 88}, Count{88, 88}, Count{87.9f, 87}, Count{1, 1},
                         Count{0.99f, 0}, Count{0, 0}, Count{-5, 0}, Count{NAN, 0}}) {
    Theme t = particle_theme();
    t.particle_count = c.count;
    EXPECT_EQ(particle_frame(kArea, t, 3.0).size(), c.drawn) << c.count;
  }
  // Out of range speeds and opacities move and look as their bounds do.
  const auto same = [](const std::vector<Particle>& a, const std::vector<Particle>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i].at.x != b[i].at.x || a[i].at.y != b[i].at.y || a[i].color != b[i].color)
        return false;
    return true;
  };
  struct Pair {
    float Theme::*field;
    float outside, bound, inside;
  };
  // Each row proves a bound from both sides. Speed 100 must equal 85, so the clamp is no higher,
  // and 84 must differ from 85, so it is no lower.
  for (const Pair& p :
       {Pair{&Theme::particle_speed, 100, 85, 84}, Pair{&Theme::particle_speed, 0, 8, 9},
        Pair{&Theme::particle_alpha, 100, 85, 84}, Pair{&Theme::particle_alpha, -1, 4, 5}}) {
    Theme a = particle_theme(), b = particle_theme(), c = particle_theme();
    a.*p.field = p.outside;
    b.*p.field = p.bound;
    c.*p.field = p.inside;
    EXPECT_TRUE(same(particle_frame(kArea, a, 7.5), particle_frame(kArea, b, 7.5))) << p.outside;
    EXPECT_FALSE(same(particle_frame(kArea, b, 7.5), particle_frame(kArea, c, 7.5))) << p.inside;
  }
}

TEST(ParticleFrame, ParticlesFallWrapAndFadeAtTheEdges) {
  Theme t = particle_theme();
  t.particle_count = 88;
  const std::vector<Particle> now = particle_frame(kArea, t, 2.0);
  const std::vector<Particle> later = particle_frame(kArea, t, 2.1);
  ASSERT_EQ(now.size(), later.size());
  int fell = 0;
  for (std::size_t i = 0; i < now.size(); ++i) {
    const Particle& q = now[i];
    EXPECT_GE(q.at.y, kArea.top);
    EXPECT_LE(q.at.y, kArea.bottom);
    // Particles sway sideways past the area by up to 2 % of its width, here 4.4 points, so x may
    // run from 5.6 to 234.4.
    EXPECT_GE(q.at.x, kArea.left - 0.02f * kArea.width());
    EXPECT_LE(q.at.x, kArea.right + 0.02f * kArea.width());
    EXPECT_GE(q.size, 0.9f);
    EXPECT_LE(q.size, 2.0f);
    // Premultiplied: no channel above the opacity, at most 85 % of 255.
    EXPECT_LE(q.color.r, q.color.a);
    // 85 % of 255 is 216.75, which rounds up to 217.
    EXPECT_LE(q.color.a, 217);
    // Within the top or bottom ninth a particle fades.
    const float p = (q.at.y - kArea.top) / kArea.height();
    // 2 % of the height is 2.4 points from an edge, deep inside the fading ninth of about 13
    // points.
    if (std::min(p, 1 - p) < 0.02f) {
      EXPECT_LT(q.color.a, 60) << "particle " << i << " at " << p;
    }
    // A particle that wraps from the bottom to the top has a smaller y later and is not counted,
    // which is why fewer than all 88 are required.
    if (later[i].at.y > q.at.y) ++fell;
  }
  EXPECT_GT(fell, 70) << "most particles should move down in 0.1 s";
  // The deepest particle is the fastest: speed x depth points a second.
  const Particle first = particle_frame(kArea, t, 0)[0];  // depth 0.6095
  const Particle moved = particle_frame(kArea, t, 1)[0];
  // 40 x 0.6095 is 24.38 points in one second. This holds only while the particle does not wrap
  // between the two times.
  EXPECT_NEAR(moved.at.y - first.at.y, 40 * 0.6095, 0.05);
}

TEST_F(KitBackgrounds, ParticlesPaintTheirShapesAndAskForTheNextFrame) {
  test::GuiHarness h({240, 140});
  Theme t = particle_theme();
  t.particle_count = 88;
  t.particle_alpha = 85;
  t.accent = {255, 0, 0};  // mixed toward white: (255, 107, 107)
  const Color bg = rgb(17, 23, 36);
  struct Case {
    const char* name;
    std::uint64_t shape;
  };
  for (const Case& c : {Case{"dots", 0}, Case{"crosses", 1}, Case{"streaks", 2}}) {
    t.particle_shape = c.shape;
    const test::Page page =
        themed(t, [&](GuiContext& ctx) { paint_particles(window_painter(ctx), kArea, t); });
    h.frame(page);  // the first frame of a window asks for another at once
    h.frame(page);
    const Image img = h.read_pixels();
    // The background has less red than green (17 against 23), so it cannot pass. A pixel needs red
    // above 42 and more than 25 above its green.
    const int reddish =
        test::count_pixels(img, kArea, [&](Color p) { return p.r > p.g + 25 && p.r > bg.r + 25; });
    EXPECT_GT(reddish, 40) << c.name;
    EXPECT_TRUE(test::ink_bounds(img, bg, 2).empty() == false) << c.name;
    const Rect ink = test::ink_bounds(img, bg, 2);
    EXPECT_GE(ink.left, kArea.left - 8) << c.name << ": drawn outside its area";
    EXPECT_LE(ink.bottom, kArea.bottom + 10) << c.name;
    // `repaint_after` is empty when no redraw was asked for, so this must stop the test before the
    // value is read.
    ASSERT_TRUE(h.last_output().repaint_after) << c.name;
    // 0.040 s is 25 frames a second; without focus, further down, 0.080 s makes 12.5.
    EXPECT_NEAR(*h.last_output().repaint_after, 0.040, 0.001) << c.name;
    if (c.shape == 1) h.screenshot("kit_particles");
  }
  // No particles: nothing drawn, yet the next frame is asked for.
  t.particle_count = 0.5f;
  // A count of 0.5 is cut to 0 while the layer stays switched on, so the request for a redraw
  // depends on the switch and not on there being particles.
  h.frame(themed(t, [&](GuiContext& ctx) { paint_particles(window_painter(ctx), kArea, t); }));
  EXPECT_TRUE(test::ink_bounds(h.read_pixels(), bg, 0).empty());
  ASSERT_TRUE(h.last_output().repaint_after);
  EXPECT_NEAR(*h.last_output().repaint_after, 0.040, 0.001);
  // Without input focus the layer asks half as often.
  h.focus(false);
  h.frame(themed(t, [&](GuiContext& ctx) { paint_particles(window_painter(ctx), kArea, t); }));
  ASSERT_TRUE(h.last_output().repaint_after);
  EXPECT_NEAR(*h.last_output().repaint_after, 0.080, 0.001);
  // Off, or an area outside the clip: nothing, not even a redraw.
  t.particles = false;
  // Back to the full count, so that only the switch can be the reason for the empty picture.
  t.particle_count = 88;
  h.frame(themed(t, [&](GuiContext& ctx) { paint_particles(window_painter(ctx), kArea, t); }));
  EXPECT_TRUE(test::ink_bounds(h.read_pixels(), bg, 0).empty());
  EXPECT_FALSE(h.last_output().repaint_after);
  t.particles = true;
  // The layer is on again and only the clip rules it out: its 5 x 5 corner does not touch the
  // area, which starts at (100, 100).
  h.frame(themed(t, [&](GuiContext& ctx) {
    paint_particles(with_clip(window_painter(ctx), {0, 0, 5, 5}), {100, 100, 200, 130}, t);
  }));
  EXPECT_FALSE(h.last_output().repaint_after);
}

}  // namespace
}  // namespace lumeko
