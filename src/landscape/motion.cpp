// The motion layer of a landscape at one scene time t: waves, aurora, the
// animated props, birds, the meteor, moons and particles. A pure function of
// (params, t), rebuilt up to 25 times a second.
#include <algorithm>
#include <cmath>

#include "landscape/internal.h"
#include "landscape/landscape.h"

namespace lumeko {

using namespace landscape_detail;

namespace {

// One sequence per property, indexed by item number, so an item keeps its speed, size and place
// from one rebuild to the next. Changing a seed or step rearranges that property for all items.
constexpr HashSeq PARTICLE_P{0x6B2F91D5u, STEP_A}, PARTICLE_R{0x19C47E3Bu, STEP_B},
    PARTICLE_S{0x52E8A06Fu, STEP_C};
constexpr HashSeq GLINT_Q{0x0E91B7C5u, STEP_C}, GLINT_R{0x73D4269Bu, STEP_D},
    GLINT_V{0x2C6F8E13u, STEP_E};
constexpr HashSeq CAR_SPEED{0x4D85F3A1u, STEP_A}, CAR_START{0x36B1C97Du, STEP_B};
constexpr HashSeq RING_PHASE{0x5FA2E4C7u, STEP_C}, RING_X{0x21D79B35u, STEP_D},
    RING_Y{0x68E0531Bu, STEP_E};
constexpr HashSeq RAY_ANGLE{0x13F6C8A9u, STEP_A}, RAY_WIDTH{0x4B9D217Fu, STEP_B};
constexpr HashSeq MIST_X{0x7A3E6D05u, STEP_C}, MIST_Y{0x05C8B9E3u, STEP_D};
constexpr HashSeq DEBRIS_V{0x3E7A15CBu, STEP_E}, DEBRIS_A{0x6C21F8D7u, STEP_A},
    DEBRIS_R{0x2B94E063u, STEP_B};

// floor rounds down, so negative input also lands in the unit range: frac(-0.25) is 0.75.
float frac(float x) {
  return x - std::floor(x);
}
float wrap(float x, float m) {
  // fmod keeps the sign of x, so a negative remainder is moved up by m: wrap(-0.25, 1) is 0.75. m
  // must be positive.
  float r = std::fmod(x, m);
  return r < 0 ? r + m : r;
}

// Shared state for the painters below, which append geometry to m and count what they added in n.
// It holds references, so the frame, mesh and counters must outlive it.
struct Motion {
  const SceneFrame& f;
  Mesh& m;
  LayerCounts& n;
  float t;
  // f.s / 500 held within 0.24 to 2.4, which keeps strokes from getting too thin on tiny frames;
  // f.u is the same ratio without limits. A frame with s = 60 has u = 0.12 but stroke 0.24.
  float stroke;

  std::uint32_t tint(std::uint32_t rgb, float k) const {
    return scene_tint(f.p, opaque_rgb(rgb), k);
  }
  std::uint32_t tone(float k) const { return accent_tone(f.p, k); }
  std::uint32_t halo(float k, bool with_dawn = true) const { return halo_tone(f.p, k, with_dawn); }
  void disc(float x, float y, float r, std::uint32_t centre, std::uint32_t rim) {
    mesh_circle(m, x, y, r, 0, 1, centre, rim);
  }
  void hline(float cx, float y, float half, float width, std::uint32_t color) {
    mesh_line(m, cx - half, y, cx + half, y, width, color);
  }
};

void paint_waves(Motion& mo) {
  const SceneFrame& f = mo.f;
  const float t = mo.t;
  int segments = f.small ? 22 : 52;
  std::uint32_t deep = mo.tint(0x002052, 1.04f), foam = mo.tint(0xCDFFFF, 1.91f);
  std::uint32_t foam_edge = mo.tone(0.71f);
  for (int b = 0; b < 8; ++b) {
    float bf = static_cast<float>(b);
    // Both strips evaluate this at the same p, so the foam's upper edge coincides with the
    // water's.
    auto crest = [&](float p) {
      return 0.54f + 0.064f * bf + 0.048f * std::sin(9 * p - 0.56f * t + 0.9f * bf) +
             0.025f * std::cos(16 * p + 0.42f * t - bf);
    };
    std::uint32_t water = mo.tint(0x14E3E1, 1.22f - 0.095f * bf);
    Strip wave(mo.m);
    for (int i = 0; i <= segments; ++i) {
      float p = static_cast<float>(i) / static_cast<float>(segments);
      float c = crest(p), x = f.px(p);
      wave.pair(x, f.py(c), water, x, f.py(c + 0.23f), deep);
    }
    Strip crest_foam(mo.m);
    for (int i = 0; i <= segments; ++i) {
      float p = static_cast<float>(i) / static_cast<float>(segments);
      float c = crest(p), x = f.px(p);
      float lower = c + 0.005f + 0.005f * std::sin(24 * p + bf + t);
      crest_foam.pair(x, f.py(c), foam, x, f.py(lower), foam_edge);
    }
    ++mo.n.wave_bands;
  }
}

// Each curtain is two strips sharing one lit edge: a tall one fading upwards and a short one
// fading down. The second curtain differs by its phase and a 0.052 offset.
void paint_aurora(Motion& mo) {
  const SceneFrame& f = mo.f;
  const float t = mo.t;
  int segments = f.small ? 32 : 138;
  std::uint32_t green = mo.tint(0x00FFCA, 2.7f), violet = mo.tint(0xBF72FF, 2.4f);
  for (int k = 0; k < 2; ++k) {
    float kf = static_cast<float>(k);
    float phi = 2.7f * kf + 0.31f * t;
    // The lit lower edge at p: its point and colour.
    auto edge = [&](int i, float& x, float& y, float& p) {
      p = static_cast<float>(i) / static_cast<float>(segments);
      std::uint32_t color =
          color_mix(green, violet, clamp01(0.41f + 0.39f * std::sin(6 * p + phi)));
      x = f.px(p);
      y = f.py(0.225f + 0.062f * std::sin(6 * p + phi) + 0.034f * std::cos(12 * p - phi) +
               0.052f * kf);
      // sin(PI * p) takes the colour to nothing at both side ends. The bracket runs between about
      // 0.26 and 0.86, so the ripples dim the curtain without blanking or saturating it.
      return color_fade(color, std::sin(PI * p) * (0.56f + 0.21f * std::cos(16 * p + phi) +
                                                   0.092f * std::sin(138 * p - 3 * phi)));
    };
    float x, y, p;
    Strip up(mo.m);
    for (int i = 0; i <= segments; ++i) {
      std::uint32_t color = edge(i, x, y, p);
      float rise = (-0.253f - 0.082f * std::sin(8 * p + 0.47f * t)) * f.h;
      up.pair(x, y + rise, TRANSPARENT_RGBA, x, y, color);
    }
    Strip down(mo.m);
    for (int i = 0; i <= segments; ++i) {
      std::uint32_t color = edge(i, x, y, p);
      down.pair(x, y + 0.043f * f.h, TRANSPARENT_RGBA, x, y, color);
    }
    ++mo.n.aurora_curtains;
  }
}

void paint_birds(Motion& mo) {
  const SceneFrame& f = mo.f;
  const float t = mo.t, st = mo.stroke;
  std::uint32_t inner = mo.halo(1.49f), outer = mo.halo(1.33f);
  for (int j = 0; j < 9; ++j) {
    float jf = static_cast<float>(j);
    // Wraps over 1.55 widths starting at -0.06, so a bird leaves on the right and stays out of
    // view for a while before it returns on the left, about 70 s per lap.
    float x = f.px(wrap(0.049f * jf + 0.17f + 0.022f * t, 1.55f) - 0.06f);
    float y = f.py(0.265f + 0.025f * std::sin(0.8f * t + jf) + 0.03f * std::abs(jf - 4));
    float beat = std::sin(1.53f * jf + 3.1f * t);
    for (float side : {-1.0f, 1.0f}) {
      // Each wing is two lines joined at (ex, ey). Over a beat the joint moves from level with the
      // body to 8 strokes above it.
      float ex = x + side * 8 * st, ey = y + (-4 - 4 * beat) * st;
      mesh_line(mo.m, x, y, ex, ey, 2 * st, inner);
      mesh_line(mo.m, ex, ey, ex + side * 7 * st, ey + (1 - 2 * beat) * st, 1.4f * st, outer);
    }
    ++mo.n.birds;
  }
}

void paint_meteor(Motion& mo) {
  const SceneFrame& f = mo.f;
  const float st = mo.stroke;
  // Visible for the first 2.5 s of an 8 s cycle. At t = 0 the offset gives q = 0.8, so the meteor
  // is already near its end; it goes at t = 0.5 and the next starts at t = 6.
  float q = wrap(mo.t + 2, 8) / 2.5f;
  if (!(q < 1)) return;
  float hx = f.px(0.62f - 0.5f * q), hy = f.py(0.02f + 0.36f * q);
  // Brightness is zero at q = 0 and q = 1, so the meteor neither pops in nor out.
  std::uint32_t head = color_fade(mo.halo(2.4f), std::sin(PI * q));
  std::uint32_t first = add_vertex(mo.m, hx, hy, head);
  add_vertex(mo.m, hx + st, hy + 2 * st, head);
  add_vertex(mo.m, hx + 80 * st, hy - 37 * st, TRANSPARENT_RGBA);
  add_vertex(mo.m, hx + 81 * st, hy - 35 * st, TRANSPARENT_RGBA);
  mo.m.indices.insert(mo.m.indices.end(),
                      {first, first + 1, first + 2, first + 2, first + 1, first + 3});
  ++mo.n.meteors;
}

void paint_moons(Motion& mo) {
  const SceneFrame& f = mo.f;
  std::uint32_t centre = mo.halo(2.45f, false), rim = mo.tone(0.63f);
  for (int i = 0; i < 3; ++i) {
    float a = 0.22f * mo.t + 2 * PI * static_cast<float>(i) / 3;
    float x = f.px(0.705f) + 0.42f * f.s * std::cos(a);
    float y = f.py(0.46f) + 0.24f * f.s * std::sin(a);
    mo.disc(x, y, 8 * mo.stroke, centre, rim);
    ++mo.n.moons;
  }
}

void paint_particles(Motion& mo) {
  const SceneFrame& f = mo.f;
  const float t = mo.t, st = mo.stroke;
  const std::uint64_t scene = f.scene;
  int count = 56;
  if (scene == SCENE_SNOW || scene == SCENE_CITY) count = 112;
  if (scene == SCENE_BLOSSOM) count = 37;
  // Comes last so that a small frame gets 16 whatever the scene.
  if (f.small) count = 16;
  std::uint32_t snow = color_mix(pack(f.p.base), opaque_rgb(0xFFFFFF), clamp01(2.7f * f.I));
  std::uint32_t petal = mo.halo(2.3f), petal_rim = mo.tone(1.29f);
  std::uint32_t firefly = mo.tint(0xFFEF54, 2.65f);
  const SceneBody body = scene_body(SCENE_ORBIT);
  for (int k = 1; k <= count; ++k) {
    auto id = static_cast<std::uint32_t>(k);
    float kf = static_cast<float>(k);
    float P = 0.36f + 0.64f * PARTICLE_P.at(id);
    float R = PARTICLE_R.at(id), S = PARTICLE_S.at(id);
    if (scene == SCENE_SNOW || scene == SCENE_BLOSSOM) {
      // Size and fall speed both grow with P, so bigger flakes fall faster. The 1.08 range with
      // its -0.04 start puts the jump from bottom to top just outside the frame; x wraps the same
      // way over 1.1 widths.
      float y = f.py(frac(R + (0.049f * P + 0.026f) * t) * 1.08f - 0.04f);
      float x = f.px(wrap(S + 0.014f * P * t + 0.039f * std::sin(0.69f * t + kf), 1.1f) - 0.05f);
      float spin = 0.91f * t + kf;
      float m = scene == SCENE_SNOW ? 4.25f : 9.0f;
      float ax = std::cos(spin) * P * st * m, ay = std::sin(spin) * P * st * m;
      if (scene == SCENE_SNOW) {
        mesh_circle(mo.m, x, y, ax, ay, 1, snow, TRANSPARENT_RGBA);
      } else {
        mesh_circle(mo.m, x, y, ax, ay, 0.24f + 0.36f * std::abs(std::sin(kf + t)), petal,
                    petal_rim);
      }
      ++mo.n.particles;
      continue;
    }
    // Twinkle factor between 0.09 and 0.99, so a particle dims but doesn't vanish.
    float Q = 0.54f + 0.45f * std::sin((P + 0.81f) * t + kf);
    std::uint32_t base_color = scene == SCENE_PINES ? firefly : mo.halo(P + 1.6f);
    std::uint32_t color = color_fade(base_color, Q);
    if (scene == SCENE_CITY || scene == SCENE_TIDE) {
      bool city = scene == SCENE_CITY;
      float x = city ? f.px(S) : f.px(0.7f + 0.49f * (S - 0.5f));
      float y = city ? f.py(0.15f * R + 0.85f) : f.py(0.29f * R + 0.47f);
      mo.hline(x, y, (8 * P + 3) * st * Q, 1.7f * st, color);
      // Every third city particle adds a rain streak: with 112 particles that is 37. It drifts
      // left as it falls, in keeping with the slant of the line.
      if (city && k % 3 == 0) {
        float rx = f.px(wrap(S - 0.025f * t, 1)), ry = f.py(frac(R + 0.24f * t));
        mesh_line(mo.m, rx, ry, rx - 3 * st, ry + 14 * st, st, color_fade(color, 0.48f));
        ++mo.n.rain;
      }
      ++mo.n.particles;
      continue;
    }
    float x = 0, y = 0;
    if (scene == SCENE_DAWN || scene == SCENE_PINES) {
      x = f.px(S + 0.026f * std::sin(kf + 0.5f * t));
      y = f.py(0.98f - 0.56f * frac(R + 0.024f * P * t));
    } else if (scene == SCENE_ORBIT) {
      x = f.px(S);
      y = f.py(R);
      float dx = x - f.px(body.x), dy = y - f.py(body.y);
      // Drops particles in the bottom 15% and those the body covers. They aren't counted, so
      // n.particles can end up lower than count here.
      if (R > 0.85f || std::sqrt(dx * dx + dy * dy) < 0.193f * f.s) continue;
    } else {  // alpine
      x = f.px(S);
      y = f.py(0.41f * R);
    }
    float a = scene == SCENE_PINES ? 15.0f : 8.0f;
    mo.disc(x, y, a * P * st, color_fade(color, 0.57f), TRANSPARENT_RGBA);
    mo.disc(x, y, 2.15f * P * st, color, color);
    if (k % 7 == 0) {
      mo.hline(x, y, 4 * P * st, st, color);
      mesh_line(mo.m, x, y - 6 * P * st, x, y + 6 * P * st, st, color);
      ++mo.n.sparkles;
    }
    ++mo.n.particles;
  }
}

// [SECTION] Decorations

void paint_smoke(Motion& mo) {
  const SceneFrame& f = mo.f;
  const float u = f.u;
  float cx = f.px(0.54f) + 23 * u, cy = f.py(0.745f) - 67 * u;
  std::uint32_t puff = mo.halo(1.3f, false);
  for (int m = 0; m < 15; ++m) {
    // Puffs are spaced a fifteenth of a life apart; one life takes about 6 s. At V = 0.5 a puff is
    // 48 u up, 13 u in radius and faded to 0.25. Brightness reaches zero as V wraps to 0, which
    // hides the restart.
    float V = frac(static_cast<float>(m) / 15 + 0.166f * mo.t);
    float x = cx + (48 * V + 12 * V * std::sin(11 * V - mo.t)) * u;
    float y = cy - 96 * V * u;
    mesh_circle(mo.m, x, y, (18 * V + 4) * u, 0, 0.85f, color_fade(puff, 0.5f * (1 - V)),
                TRANSPARENT_RGBA);
    ++mo.n.smoke_puffs;
  }
}

void paint_glints(Motion& mo, std::uint32_t W1) {
  const SceneFrame& f = mo.f;
  const float u = f.u, t = mo.t;
  float a = 0, b = 0;
  switch (f.scene) {
    case SCENE_ALPINE:
      a = 0.757f, b = 0.76f;
      break;
    case SCENE_CITY:
      a = 0.85f, b = 0.22f;
      break;
    case SCENE_BLOSSOM:
      a = 0.746f, b = 0.31f;
      break;
    default:  // pines
      a = 0.79f, b = 0.58f;
      break;
  }
  float z = f.scene == SCENE_BLOSSOM ? 0.45f : 0.83f;
  int count = f.small ? 8 : 66;
  for (int k = 1; k <= count; ++k) {
    auto id = static_cast<std::uint32_t>(k);
    float q = GLINT_Q.at(id), r = GLINT_R.at(id), v = GLINT_V.at(id);
    float W = static_cast<float>(k) + (v + 1.12f) * t;
    // The spread grows with q, as does the depth in y, so the patch widens downwards: from 0.042
    // to 0.13 either side as q goes from 0 to 1.
    float x = f.px(b + 0.013f * std::sin(W) + (2 * r - 1) * (0.088f * q + 0.042f));
    float y = f.py(a + (1 - a) * q * z);
    float half = (1 + 0.62f * std::cos(W)) * (7 * q + 1.9f) * u;
    mo.hline(x, y, half, (q + 0.74f) * u, color_fade(W1, 0.48f + 0.35f * std::cos(1.21f * W)));
    ++mo.n.glints;
  }
}

void paint_traffic(Motion& mo, std::uint32_t W1, std::uint32_t C1, std::uint32_t K1) {
  const SceneFrame& f = mo.f;
  const float u = f.u, t = mo.t;
  int cars = f.small ? 4 : 23;
  for (int l = 1; l <= cars; ++l) {
    auto id = static_cast<std::uint32_t>(l);
    bool odd = l % 2 == 1;
    // Odd cars run left on the upper lane, even ones right on the lower; d also puts the tail
    // behind the car.
    float d = odd ? -1.0f : 1.0f;
    float y = f.py(odd ? 0.770f : 0.778f);
    float x = f.px(wrap((CAR_SPEED.at(id) * 0.044f + 0.035f) * t * d + CAR_START.at(id), 1));
    std::uint32_t color = odd ? W1 : K1;
    mesh_circle(mo.m, x, y, 9 * u, 0, 0.74f, color, TRANSPARENT_RGBA);
    mesh_line(mo.m, x - d * 5 * u, y, x, y, 1.8f * u, color);
    ++mo.n.cars;
  }
  int rings = f.small ? 7 : 41;
  std::span<const Direction> dirs = circle_directions(15);
  for (int i = 1; i <= rings; ++i) {
    auto id = static_cast<std::uint32_t>(i);
    // Age of the ring, 0 to 1: the size grows with a while the colour fades by 1 - a, so it
    // restarts unseen at zero size.
    float a = frac(13 * RING_PHASE.at(id) + 0.9f * t);
    float cx = f.px(RING_X.at(id)), cy = f.py(0.85f + 0.15f * RING_Y.at(id));
    std::uint32_t color = color_fade(i % 3 == 0 ? K1 : C1, 0.84f * (1 - a));
    Strip strip(mo.m);
    for (const Direction& dir : dirs) {
      float ox = 12 * u * a * dir.x, oy = 2.8f * u * a * dir.y;
      strip.pair(cx + ox, cy + oy, color, cx + 0.78f * ox, cy + 0.78f * oy, TRANSPARENT_RGBA);
    }
    ++mo.n.ripple_rings;
  }
}

void paint_lantern_pulse(Motion& mo, std::uint32_t W1) {
  const SceneFrame& f = mo.f;
  const float u = f.u;
  for (float side : {-1.0f, 1.0f}) {
    float r = (28 + 4 * std::sin(3 * mo.t + side)) * u;
    mo.disc(f.px(0.532f) + side * 40 * u, f.py(0.769f) - 39 * u, r, color_fade(W1, 0.64f),
            TRANSPARENT_RGBA);
    ++mo.n.lantern_pulses;
  }
}

void paint_beam(Motion& mo, std::uint32_t W1) {
  const SceneFrame& f = mo.f;
  const float u = f.u;
  // Sideways part of a turning beam, one turn in about 8.5 s. The far end swings to either side
  // with its sign, and the brightness follows its magnitude, so the beam is dark at the moment it
  // changes side.
  float c = std::cos(0.74f * mo.t);
  float lx = f.px(0.128f), ly = f.py(0.488f) - 95 * u;
  Strip strip(mo.m);
  // Three lengthwise lines: the outer two get zero brightness and the middle one the full amount,
  // which softens both sides.
  for (float d : {-0.5f, 0.0f, 0.5f}) {
    std::uint32_t near = color_fade(W1, 0.6f * std::abs(c) * (1 - 2 * std::abs(d)));
    strip.pair(lx, ly + 5.76f * u * d, near, lx + 0.72f * f.w * c, ly + 42 * u + 128 * u * d,
               TRANSPARENT_RGBA);
  }
  mo.disc(lx, ly, 25 * u, W1, TRANSPARENT_RGBA);
  ++mo.n.beams;
}

void paint_rays_and_mist(Motion& mo, std::uint32_t W1) {
  const SceneFrame& f = mo.f;
  const float u = f.u, t = mo.t;
  bool dawn = f.scene == SCENE_DAWN;
  float cx = f.px(dawn ? 0.69f : 0.58f), cy = f.py(dawn ? 0.44f : 0.36f);
  for (int k = 0; k < 9; ++k) {
    auto id = static_cast<std::uint32_t>(k);
    float kf = static_cast<float>(k);
    // About 1.99 to 2.48 radians plus a small sway; with y growing downwards that points the rays
    // down and to the left.
    float th = 1.99f + 0.49f * RAY_ANGLE.at(id) + 0.055f * std::sin(0.52f * t + kf);
    float width = (40 + 102 * RAY_WIDTH.at(id)) * u;
    float nx = std::sin(th), ny = -std::cos(th);
    float fx = cx + 0.61f * f.s * std::cos(th), fy = cy + 0.61f * f.s * std::sin(th);
    float glow = (0.17f + 0.12f * std::sin(kf + 0.39f * t)) * f.I;
    Strip strip(mo.m);
    for (float e : {-0.5f, 0.0f, 0.5f}) {
      std::uint32_t near = color_fade(W1, glow * (1 - 2 * std::abs(e)));
      strip.pair(cx + 0.035f * e * width * nx, cy + 0.035f * e * width * ny, near,
                 fx + e * width * nx, fy + e * width * ny, TRANSPARENT_RGBA);
    }
    ++mo.n.rays;
  }
  std::uint32_t mist = color_fade(W1, 0.49f * f.I);
  for (std::uint32_t i = 0; i < 8; ++i) {
    // The radius 167 u is 0.334 f.s, at most 0.267 of the width because f.s is at most 0.8 f.w.
    // The 1.6 range from -0.28 therefore moves a bank back only when it is wholly outside.
    float x = f.px(wrap(MIST_X.at(i) + 0.008f * t, 1.6f) - 0.28f);
    float y = f.py(0.57f + 0.208f * MIST_Y.at(i));
    mesh_circle(mo.m, x, y, 167 * u, 0, 0.07f, mist, TRANSPARENT_RGBA);
    ++mo.n.mist_banks;
  }
}

void paint_debris(Motion& mo, std::uint32_t C1, std::uint32_t K1) {
  const SceneFrame& f = mo.f;
  const float u = f.u;
  const float ax = RING_AXIS_X, ay = RING_AXIS_Y, nx = ay, ny = -ax;
  const SceneBody body = scene_body(SCENE_ORBIT);
  float cx = f.px(body.x), cy = f.py(body.y);
  int count = f.small ? 17 : 92;
  for (int j = 1; j <= count; ++j) {
    auto id = static_cast<std::uint32_t>(j);
    float v = 0.256f + 0.14f * DEBRIS_V.at(id);
    // Angular speed falls with the distance v, so inner pieces overtake outer ones: at v = 0.3 a
    // turn takes about 45 s.
    float alpha = 0.042f * mo.t / v + 2 * PI * DEBRIS_A.at(id);
    float ca = std::cos(alpha), sa = std::sin(alpha);
    float ox = v * f.s * (ca * ax + 0.2f * sa * nx), oy = v * f.s * (ca * ay + 0.2f * sa * ny);
    // sa below 0 is the far half of the orbit; pieces there are left out while the body would
    // cover them. The near half passes in front.
    if (sa < 0 && std::sqrt(ox * ox + oy * oy) < 0.194f * f.s) continue;
    std::uint32_t color = j % 2 ? K1 : C1;
    mo.disc(cx + ox, cy + oy, (0.55f + 1.8f * DEBRIS_R.at(id)) * u, color, color_fade(color, 0.2f));
    ++mo.n.debris;
  }
}

}  // namespace

namespace landscape_detail {

void build_decorations(const SceneFrame& f, Mesh& mesh, float t, LayerCounts& counts) {
  Motion mo{f, mesh, counts, t, std::clamp(f.s / 500, 0.24f, 2.4f)};
  std::uint32_t W1 = mo.tint(0xFFEDB5, 2.7f), C1 = mo.tint(0x84F8FF, 2.2f);
  std::uint32_t K1 = mo.tint(0xFF5587, 2.6f);
  switch (f.scene) {
    case SCENE_SNOW:
      paint_smoke(mo);
      break;
    case SCENE_ALPINE:
      paint_glints(mo, W1);
      break;
    case SCENE_CITY:
      paint_glints(mo, W1);
      paint_traffic(mo, W1, C1, K1);
      break;
    case SCENE_BLOSSOM:
      paint_glints(mo, W1);
      paint_lantern_pulse(mo, W1);
      break;
    case SCENE_PINES:
      paint_glints(mo, W1);
      paint_rays_and_mist(mo, W1);
      break;
    case SCENE_DAWN:
      paint_rays_and_mist(mo, W1);
      break;
    case SCENE_TIDE:
      paint_beam(mo, W1);
      break;
    case SCENE_ORBIT:
      paint_debris(mo, C1, K1);
      break;
    default:
      break;
  }
}

void build_particles(const SceneFrame& f, Mesh& mesh, float t, LayerCounts& counts) {
  Motion mo{f, mesh, counts, t, std::clamp(f.s / 500, 0.24f, 2.4f)};
  paint_particles(mo);
}

// The call order is the layering: waves and aurora first, particles last. counts is added to, not
// reset, so the caller supplies the starting values.
Mesh build_motion_layer(const LandscapeParams& params, float t, LayerCounts& counts) {
  Mesh mesh;
  SceneFrame f = scene_frame(params);
  std::uint32_t budget = motion_budget(params);
  mesh.vertices.reserve(budget);
  // Three per vertex is an upper bound for the primitives here: a quad has 6 indices for 4
  // vertices, a circle 3 n for n + 1.
  mesh.indices.reserve(3 * static_cast<std::size_t>(budget));
  if (f.scene >= 8) return mesh;
  Motion mo{f, mesh, counts, t, std::clamp(f.s / 500, 0.24f, 2.4f)};
  if (f.scene == SCENE_TIDE) paint_waves(mo);
  if (f.scene == SCENE_ALPINE) paint_aurora(mo);
  build_decorations(f, mesh, t, counts);
  if (f.scene == SCENE_DAWN || f.scene == SCENE_TIDE) paint_birds(mo);
  if (f.scene == SCENE_ALPINE || f.scene == SCENE_ORBIT) paint_meteor(mo);
  if (f.scene == SCENE_ORBIT) paint_moons(mo);
  paint_particles(mo);
  return mesh;
}

}  // namespace landscape_detail

std::uint32_t motion_budget(const LandscapeParams& params) {
  constexpr std::uint32_t BY_SCENE[] = {2850, 1500, 1690, 2690, 1160, 2110, 2010, 2450};
  SceneFrame f = scene_frame(params);
  // Uses the same threshold as the painters' reduced counts and is tested before the table, so
  // small frames get 640 in every scene.
  if (f.small) return 640;
  return params.scene < 8 ? BY_SCENE[params.scene] : 640;
}

Mesh landscape_motion_layer(const LandscapeParams& params, float t) {
  LayerCounts counts;
  return build_motion_layer(params, t, counts);
}

void landscape_decorations(const LandscapeParams& params, Mesh& mesh, float t, bool small) {
  SceneFrame f = scene_frame(params);
  // The caller's choice replaces the size test, so the item counts can differ from what rect alone
  // would give; f.u still follows rect.
  f.small = small;
  LayerCounts counts;
  build_decorations(f, mesh, t, counts);
}

}  // namespace lumeko
