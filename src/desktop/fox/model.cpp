#include "desktop/fox/model.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumeko {
namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kFarDepth = -500.0f;  // every depth value before anything is drawn
constexpr std::size_t kPixels = std::size_t(kFoxSide) * kFoxSide;

// Fixed colours of the figure.
constexpr FoxColor kGold{255, 194, 79};
constexpr FoxColor kWhite{255, 255, 255};
constexpr FoxColor kInk{32, 29, 51};
constexpr FoxColor kPink{255, 155, 153};
constexpr FoxColor kPaper{255, 248, 232};  // the cream every accent is mixed into

// Shading targets: shadows lean toward a deep violet, rims toward pale sky.
constexpr FoxColor kShadowTone{53, 48, 93};
constexpr FoxColor kRimTone{210, 242, 255};

constexpr float kFlat = -1;  // fur amount of an unshaded primitive

// [SECTION] numbers

// Saturating float to int conversion; NaN gives 0.
int to_int(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0f) return std::numeric_limits<int>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

std::uint8_t to_channel(float v) {
  if (!(v > 0)) return 0;  // NaN too
  if (v >= 255) return 255;
  return static_cast<std::uint8_t>(v);
}

float clamp01(float v) {
  return std::fmin(std::fmax(v, 0.0f), 1.0f);
}

FoxColor operator+(FoxColor a, FoxColor b) {
  return {a.r + b.r, a.g + b.g, a.b + b.b};
}
FoxColor operator-(FoxColor a, FoxColor b) {
  return {a.r - b.r, a.g - b.g, a.b - b.b};
}
FoxColor operator*(FoxColor a, float k) {
  return {a.r * k, a.g * k, a.b * k};
}
FoxColor operator*(float k, FoxColor a) {
  return {k * a.r, k * a.g, k * a.b};
}
// a + (b - a) * t, per channel.
FoxColor mix(FoxColor a, FoxColor b, float t) {
  return a + (b - a) * t;
}

// [SECTION] shaped colours

FoxColor shaped_color(const FoxPrimitive& p, float u, float v) {
  switch (p.shape) {
    case FoxShape::plain:
      return p.color;
    case FoxShape::chest:
      return p.color * (0.73f + 0.26f * clamp01(v + 0.5f) + 0.05f * u);
    case FoxShape::ruff:
      return p.color * (0.8f + 0.15f * std::sin(67 * u + 3 * v));
    case FoxShape::head: {
      // Darker toward the sides, the cream lower face with a scalloped edge.
      const float m = clamp01(2 * (std::fabs(u) - 0.72f) + 0.33f * v);
      const FoxColor side = mix(p.color, p.color2, 0.4f * m);
      const float w = clamp01(22 * (v + 0.04f - 0.26f * std::fabs(std::sin(3.5f * u))));
      return mix(side, p.color3, w);
    }
    case FoxShape::iris: {
      // Brown above, gold below, a dark ring and the pupil.
      const float g = clamp01(0.8f * v + 0.4f);
      FoxColor base{102 + 153 * g, 52 + 142 * g, 39 + 40 * g};
      const float r2 = u * u + v * v;
      base = mix(base, FoxColor{49, 24, 54}, clamp01(3 * (r2 - 0.72f)));
      const float pupil = clamp01(9 * (0.28f * v + r2 - 0.46f));
      return mix(FoxColor{21, 18, 39}, base, pupil);
    }
  }
  return p.color;
}

// The farthest a hair strand reaches from its pixel, in whole pixels: its
// offsets stay below 1.19 fur + 0.38 across and 1.65 fur down.
int strand_reach(float fur) {
  if (!(fur > 0)) return 0;
  return to_int(std::ceil(1.65f * fur + 0.38f)) + 1;
}

void put(FoxCanvas& c, std::size_t index, float depth, const std::uint8_t rgb[3]) {
  c.depth[index] = depth;
  std::uint8_t* px = &c.rgba[index * 4];
  px[0] = rgb[0];
  px[1] = rgb[1];
  px[2] = rgb[2];
  px[3] = 255;
}

bool inside(long long col, long long row) {
  return col >= 0 && col < kFoxSide && row >= 0 && row < kFoxSide;
}

}  // namespace

FoxCanvas new_fox_canvas(float cx, float cy) {
  FoxCanvas c;
  c.rgba.assign(kPixels * 4, 0);
  c.depth.assign(kPixels, kFarDepth);
  c.cx = cx;
  c.cy = cy;
  return c;
}

// [SECTION] raster_ellipse

void raster_ellipse(FoxCanvas& c, const FoxPrimitive& p) {
  if (c.rgba.size() != kPixels * 4 || c.depth.size() != kPixels) return;
  // 1. Projection of the sheared centre.
  const float theta = p.angle + c.roll;
  const float cos_g = std::cos(c.roll), sin_g = std::sin(c.roll);
  const float xs = p.x + (p.z - 10) * c.kx;
  const float ys = p.y + (p.z - 10) * c.ky;
  const float px = c.cx + 2 * (xs * cos_g - ys * sin_g);
  const float py = c.cy + 2 * (ys * cos_g + xs * sin_g);
  const float cos_t = std::cos(theta), sin_t = std::sin(theta);

  // 2. Bounds. Pixels outside the picture are still visited within a strand's
  // reach of it: their strands can land inside.
  const float h = 2 * (p.rx * std::fabs(sin_t) + p.ry * std::fabs(cos_t));
  const float w = 2 * (p.rx * std::fabs(cos_t) + p.ry * std::fabs(sin_t));
  const long long reach = strand_reach(p.fur);
  const long long row0 = std::max<long long>(to_int(std::floor(py - h)), -reach);
  const long long row1 = std::min<long long>(to_int(std::ceil(py + h)), kFoxSide - 1 + reach);
  const long long col0 = std::max<long long>(to_int(std::floor(px - w)), -reach);
  const long long col1 = std::min<long long>(to_int(std::ceil(px + w)), kFoxSide - 1 + reach);
  if (row0 > row1 || col0 > col1) return;

  const bool shaded = p.fur >= 0;
  const bool furry = p.fur > 0;
  const float gloss_k = furry ? 0.13f : 0.22f;

  for (long long row = row0; row <= row1; ++row) {
    for (long long col = col0; col <= col1; ++col) {
      // 3. Inside the ellipse, and the depth there.
      const float dx = (static_cast<float>(col) - px) / 2;
      const float dy = (static_cast<float>(row) - py) / 2;
      const float u = (dx * cos_t + dy * sin_t) / p.rx;
      const float v = (dy * cos_t - dx * sin_t) / p.ry;
      const float q = 1 - u * u - v * v;
      if (!(q > 0)) continue;  // outside, or a zero radius (NaN)
      const float nz = std::sqrt(q);
      const float depth = p.rz * nz + p.z - (p.x + dx) * c.kx - (p.y + dy) * c.ky;

      // 4. Early rejection of hidden pixels.
      const bool in_image = inside(col, row);
      const std::size_t index = in_image ? std::size_t(row) * kFoxSide + std::size_t(col) : 0;
      if (in_image && c.depth[index] > depth + 0.4f) continue;

      // 5. The normal in the image plane.
      const float nx = u * cos_t - v * sin_t;
      const float ny = u * sin_t + v * cos_t;

      FoxColor color = shaped_color(p, u, v);
      if (shaded) {
        // 6. Light terms.
        const float light = clamp01(-0.45f * nx - 0.73f * ny + 0.54f * nz);
        const float e = 1 - nz;
        const float edge = e * e * e;
        const float back = clamp01(0.55f * nx - 0.45f * ny + 0.14f);
        const float shade = 0.52f * light + 0.56f + 0.12f * nz + 0.42f * edge;
        const float shadow = 0.19f * (1 - light);
        const float rim = 0.72f * back * edge;
        const float l2 = light * light, l4 = l2 * l2, l8 = l4 * l4;
        const float gloss = gloss_k * (l8 * light);
        // 7. Colour.
        color = color * shade;
        color = mix(color, kShadowTone, shadow);
        color = mix(color, kRimTone, rim);
        color = mix(color, kWhite, gloss);
      }

      // 8. Fur noise: a hash of the pixel's offset from the centre.
      float g = 0;
      if (furry) {
        const auto i = static_cast<std::uint32_t>(to_int(std::round(2 * dx)));
        const auto j = static_cast<std::uint32_t>(to_int(std::round(2 * dy)));
        std::uint32_t hash = (i * 73247831u) ^ (j * 908173u);
        hash ^= hash >> 15;
        g = static_cast<float>((hash * 2146121005u) >> 16) / 65536.0f;
        color = color * (0.962f + 0.076f * g);
      }

      // 9. Write.
      const std::uint8_t rgb[3] = {to_channel(color.r), to_channel(color.g), to_channel(color.b)};
      if (in_image && depth >= c.depth[index]) put(c, index, depth, rgb);

      // 10. A hair strand.
      if (furry && g > 0.76f) {
        const float k = (g - 0.71f) * p.fur * 4.1f;
        const float sx = nx * k + 2 * (g - 0.81f);
        const float sy = (ny + 0.38f) * k;
        const int n = to_int(std::ceil(std::fmax(std::fabs(sx), std::fabs(sy))));
        for (int s = 1; s <= n; ++s) {
          const float t = static_cast<float>(s) / static_cast<float>(n);
          const long long hc = col + to_int(std::round(sx * t));
          const long long hr = row + to_int(std::round(sy * t));
          if (!inside(hc, hr)) continue;
          const std::size_t hi = std::size_t(hr) * kFoxSide + std::size_t(hc);
          const float hair_depth = depth + 0.21f * t;
          if (hair_depth >= c.depth[hi]) put(c, hi, hair_depth, rgb);
        }
      }
    }
  }
}

// [SECTION] the figure

FoxPalette fox_palette(std::uint32_t accent_rgb) {
  const FoxColor a{static_cast<float>(accent_rgb >> 16 & 0xFF),
                   static_cast<float>(accent_rgb >> 8 & 0xFF),
                   static_cast<float>(accent_rgb & 0xFF)};
  FoxPalette p;
  p.light = a + (FoxColor{255, 255, 255} - a) * 0.08f;
  p.dark = 0.58f * a + (FoxColor{38, 26, 75} - 0.58f * a) * 0.36f;
  p.cream = kPaper + (a - kPaper) * 0.06f;
  return p;
}

namespace {

float head_roll(const FoxPose& pose) {
  return pose.tilt + 0.025f * std::sin(1.72f * pose.time) + 0.21f * pose.sleep;
}

float sway_of(const FoxPose& pose) {
  return 1.5f * std::sin(2.35f * pose.time);
}

}  // namespace

FoxPlacement fox_placement(const FoxPose& pose, FoxLayer layer) {
  const FoxPlacement body{219, 239 - 2 * pose.hop, 0, 0, 0};
  if (layer == FoxLayer::body) return body;
  const float S = pose.sleep;
  FoxPlacement head;
  head.cx = body.cx + 9 * S;
  head.cy = body.cy + 2 * (sway_of(pose) - 17 + pose.head_dy + 23 * S - 5 * pose.stretch);
  head.kx = 0.22f * pose.look_x;
  head.ky = 0.15f * pose.look_y + 0.11f * S;
  head.roll = head_roll(pose);
  return head;
}

namespace {

// Collects the figure's primitives in drawing order.
class DrawList {
 public:
  explicit DrawList(std::vector<FoxDraw>& out) : out_(out) {}
  FoxLayer layer = FoxLayer::body;

  void add(FoxPart part, float x, float y, float z, float rx, float ry, float rz, float angle,
           FoxColor color, float fur) {
    FoxDraw d;
    d.part = part;
    d.layer = layer;
    d.primitive = FoxPrimitive{x, y, z, rx, ry, rz, angle, color, {}, {}, fur, FoxShape::plain};
    out_.push_back(d);
  }
  void shaped(FoxPart part, FoxShape shape, float x, float y, float z, float rx, float ry, float rz,
              float fur, FoxColor c1, FoxColor c2 = {}, FoxColor c3 = {}) {
    add(part, x, y, z, rx, ry, rz, 0, c1, fur);
    out_.back().primitive.shape = shape;
    out_.back().primitive.color2 = c2;
    out_.back().primitive.color3 = c3;
  }
  // 73 flat dots along a curve for t = -1..1 in steps of 1/36; the radius
  // shrinks toward the ends as r (1 - 0.42 t^2).
  template <class Curve>
  void dots(FoxPart part, float radius, float z, FoxColor color, Curve curve) {
    for (int k = -36; k <= 36; ++k) {
      const float t = static_cast<float>(k) / 36;
      const auto [x, y] = curve(t);
      const float r = radius * (1 - 0.42f * t * t);
      add(part, x, y, z, r, r, 0.12f, 0, color, kFlat);
    }
  }

 private:
  std::vector<FoxDraw>& out_;
};

struct Pair {
  float x, y;
};

void add_body(DrawList& d, const FoxPose& pose, const FoxPalette& pal) {
  const float S = pose.sleep;
  const float sway = sway_of(pose);
  const float s = std::sin(2.2f * pose.time);
  const float c = std::cos(2.2f * pose.time + 1);

  // Tail, from its tip down to the root.
  for (int i = 32; i >= 0; --i) {
    const float h = static_cast<float>(i) / 32;
    const float r = 20 * std::pow(std::fmax(std::sin(kPi * h), 0.0f), 0.66f) + 6 * (1 - h);
    const FoxColor color = mix(mix(pal.dark, pal.light, std::fmin(1.0f, 1.52f * h)), pal.cream,
                               clamp01(7 * (h - 0.63f)));
    d.add(FoxPart::tail, 5 * h * s + 58 * std::sin(2.06f * h) + 16,
          -80 * h * h + 59 + 7 * std::sin(4 * h) + 4 * h * c, 12 * h - 56, r, 1.08f * r, r, 0,
          color, 3);
  }
  d.add(FoxPart::torso, 0, 42 + 9 * S, -6, 34, 40 - 9 * S, 30, 0, pal.dark, 3);
  for (float side : {-1.0f, 1.0f}) {
    d.add(FoxPart::thigh, 27 * side, 60, -4, 16, 19, 14, 0.42f * side, pal.light, 2);
    d.add(FoxPart::hind_foot, 30 * side, 76, 7, 13, 7, 13, 0.13f * side, pal.cream, 1.4f);
  }
  d.shaped(FoxPart::chest, FoxShape::chest, 0, 43 + 9 * S, 6, 25, 33 - 8 * S, 20, 3.2f, pal.cream);
  const FoxColor leg = mix(pal.light, pal.dark, 0.22f);
  d.add(FoxPart::front_leg, -18, 51 - 11 * pose.paw_left, 15, 10, 23 - 13 * pose.paw_left, 10,
        -0.2f, leg, 1.7f);
  d.add(FoxPart::front_leg, 18, 51 - 11 * pose.paw_right, 15, 10, 23 - 13 * pose.paw_right, 10,
        0.2f, leg, 1.7f);
  d.shaped(FoxPart::ruff, FoxShape::ruff, 0, 25 + sway, 16, 33, 10, 22, 0, pal.dark);
  d.add(FoxPart::pendant, 0, 35 + sway, 39, 6.8f, 7.4f, 3, 0, kGold, 0);
  d.add(FoxPart::pendant_highlight, -1.6f, 32.8f + sway, 43, 1.4f, 1.4f, 0.12f, 0, kWhite, kFlat);
  d.dots(FoxPart::pendant_chain, 0.75f, 44, kInk, [&](float t) {
    return Pair{3 * t, 36 + t * t + sway};
  });
}

void add_ears(DrawList& d, const FoxPose& pose, const FoxPalette& pal) {
  const float S = pose.sleep;
  for (float side : {-1.0f, 1.0f}) {
    const float twitch = 0.12f * clamp01(18 * std::cos(3 * pose.time + side) - 17);
    for (int i = 0; i <= 17; ++i) {
      const float u = static_cast<float>(i) / 17;
      const float r = 24 * std::pow(1 - u, 0.74f) + 2.4f;
      const float x = side * (32 + 19 * u + 27 * u * twitch);
      const float y = -25 - 42 * u + 3 * S * u;
      d.add(FoxPart::ear, x, y, -14 - 5 * u, r, 6, 0.63f * r, 0,
            mix(pal.light, pal.dark, clamp01(1.7f * u - 0.25f)), 1.7f);
      if (u < 0.84f) {
        d.add(FoxPart::inner_ear, x, y + 2, -7 - 6 * u, 0.68f * r, 4.2f, 0.442f * r, 0,
              FoxColor{255 - 121.5f * u, 155 - 80.25f * u, 153 - 56.25f * u}, 0.7f);
      }
    }
    d.add(FoxPart::ear_tuft, 34 * side, -37, 10, 3.3f, 9, 3, 0.6f * side, pal.cream, 1.7f);
    d.add(FoxPart::ear_tuft, 37 * side, -38, 10, 3.3f, 10, 3, 0.36f * side, pal.cream, 1.7f);
    d.add(FoxPart::ear_tuft, 40 * side, -39, 10, 3.3f, 11, 3, 0.12f * side, pal.cream, 1.7f);
    d.add(FoxPart::ear_tuft, 43 * side, -40, 10, 3.3f, 12, 3, -0.12f * side, pal.cream, 1.7f);
  }
}

void add_eyes(DrawList& d, const FoxPose& pose, const FoxPalette& pal) {
  const float E = pose.eyes_open;
  const float lx = pose.look_x, ly = pose.look_y;
  for (float side : {-1.0f, 1.0f}) {
    d.add(FoxPart::brow, 22.4f * side, -20 - 2 * E, 32, 6, 2.6f, 2, 0.06f * side,
          mix(kPaper, pal.light, 0.24f), 1.2f);
    if (E > 0.12f) {
      d.add(FoxPart::eye, 20 * side, -2, 36, 10.3f, 12.7f * E, 5, 0.08f * side, kInk, 0);
      d.shaped(FoxPart::iris, FoxShape::iris, 20 * side + 2 * lx, -1.5f + 1.7f * ly * E, 41, 8.6f,
               10.7f * E, 3, kFlat, kInk);
      const float P = -2 + 1.7f * ly * E;
      d.add(FoxPart::eye_highlight, 20 * side + 2 * lx - 2.9f, P - 4.7f * E, 45, 3, 3.6f * E, 0.1f,
            0, kWhite, kFlat);
      d.add(FoxPart::eye_highlight, 20 * side + 2 * lx + 4, P + 2.8f * E, 45, 1.35f * E, 1.35f * E,
            0.12f, 0, kWhite, kFlat);
    } else {
      // Asleep the lids curve down; closed in a smile they arch up.
      const float Y = pose.sleep > 0.4f ? 2.6f : -3.6f;
      d.dots(FoxPart::closed_eye, 1.55f, 42, kInk, [&](float t) {
        return Pair{20 * side + 9 * t, -1 + Y * (1 - t * t)};
      });
    }
    d.add(FoxPart::blush, 33 * side, 10, 33, 6.2f, 2.6f, 1, 0, mix(kPink, pal.cream, 0.22f), 0);
  }
}

void add_face(DrawList& d, const FoxPose& pose, const FoxPalette& pal, std::uint32_t accent_rgb) {
  d.add(FoxPart::muzzle, 0, 20, 36, 15, 10, 7, 0, pal.cream, 1);
  if (pose.mouth > 0.05f) {
    d.add(FoxPart::open_mouth, 0, 20, 45, 6.7f, 2 + 7 * pose.mouth, 2, 0, kInk, kFlat);
    d.add(FoxPart::tongue, 0, 21.5f + 3 * pose.mouth, 47, 4.4f, 4 * pose.mouth, 1, 0, kPink, 0);
  }
  for (float side : {-1.0f, 1.0f}) {
    d.add(FoxPart::muzzle_lobe, 8 * side, 14, 37, 14, 10, 10, -0.17f * side, pal.cream, 1);
    d.dots(FoxPart::mouth_line, 0.86f, 49, kInk, [&](float t) {
      return Pair{5 * side + 5 * t, 17 + 2.7f * (1 - t * t)};
    });
    const FoxColor whisker{157, 121, 112};
    d.add(FoxPart::whisker, 11 * side, 12, 48, 0.6f, 0.6f, 0.12f, 0, whisker, kFlat);
    d.add(FoxPart::whisker, 14 * side, 14, 48, 0.6f, 0.6f, 0.12f, 0, whisker, kFlat);
    d.add(FoxPart::whisker, 11 * side, 16, 48, 0.6f, 0.6f, 0.12f, 0, whisker, kFlat);
  }
  d.add(FoxPart::nose, 0, 9, 48, 6.4f, 4.3f, 3.6f, 0, kInk, 0);
  d.add(FoxPart::nose, 0, 11, 48, 4, 3.7f, 3, 0, kInk, 0);
  d.add(FoxPart::nose_highlight, -1.9f, 7.6f, 52, 2.5f, 0.94f, 1, -0.22f, FoxColor{173, 187, 222},
        kFlat);
  if (pose.in_voice) {
    d.dots(FoxPart::headset_band, 3.6f, 22, kInk, [](float t) {
      return Pair{53 * t, -2 - 40 * (1 - t * t)};
    });
    const FoxColor accent{static_cast<float>(accent_rgb >> 16 & 0xFF),
                          static_cast<float>(accent_rgb >> 8 & 0xFF),
                          static_cast<float>(accent_rgb & 0xFF)};
    for (float side : {-1.0f, 1.0f}) {
      d.add(FoxPart::headset_cup, 52 * side, 1, 19, 10, 18, 12, 0, kInk, 0);
      d.add(FoxPart::headset_pad, 55 * side, 1, 28, 5.5f, 12, 5, 0, accent, 0);
    }
  }
}

void add_head(DrawList& d, const FoxPose& pose, const FoxPalette& pal, std::uint32_t accent_rgb) {
  add_ears(d, pose, pal);
  d.shaped(FoxPart::head, FoxShape::head, 0, 0, 0, 52, 42, 40, 2.2f, pal.light, pal.dark,
           pal.cream);
  for (float side : {-1.0f, 1.0f}) {
    d.add(FoxPart::cheek_ruff, 37 * side, 10, 9, 21, 10, 11, -0.18f * side, pal.cream, 2.4f);
    d.add(FoxPart::cheek_ruff, 34 * side, 17, 9, 19.5f, 10, 11, -0.36f * side, pal.cream, 2.4f);
    d.add(FoxPart::cheek_ruff, 31 * side, 24, 9, 18, 10, 11, -0.54f * side, pal.cream, 2.4f);
  }
  d.add(FoxPart::forehead_tuft, -7, -36, 7, 7, 11, 7, -0.65f, pal.light, 2);
  d.add(FoxPart::forehead_tuft, 0, -37.8186f, 7, 7, 11, 7, -0.52f, mix(pal.light, kWhite, 0.1f), 2);
  d.add(FoxPart::forehead_tuft, 7, -34.4864f, 7, 7, 11, 7, -0.39f, mix(pal.light, kWhite, 0.2f), 2);
  add_eyes(d, pose, pal);
  add_face(d, pose, pal, accent_rgb);
}

void add_paws(DrawList& d, const FoxPose& pose, const FoxPalette& pal) {
  for (float side : {-1.0f, 1.0f}) {
    const float p = side < 0 ? pose.paw_left : pose.paw_right;
    const float X = side * (15 + p * (18 - 26 * pose.paws_in));
    const float Y = 74 - 72 * p + 5 * pose.stretch;
    if (p > 0.08f) {
      const float sx = 19 * side, sy = 49;
      const float ddx = X - sx, ddy = Y - sy;
      const float half = std::sqrt(ddx * ddx + ddy * ddy) / 2;
      d.add(FoxPart::forearm, (sx + X) / 2, (sy + Y) / 2, 45, 9, half + 5, 8, -std::atan2(ddx, ddy),
            pal.light, 1.6f);
    }
    d.add(FoxPart::paw, X, Y, 55, 11.3f, 9 + 3 * p, 9, 0, pal.cream, 1.3f);
    const float T = Y + 3 - 9 * p;
    const FoxColor pad = p > 0.55f ? kPink : pal.cream;
    d.add(FoxPart::toe_pad, X - 5.7f, T + 1, 61, 3.8f, 4.2f, 2.7f, 0, pad, 0);
    d.add(FoxPart::toe_pad, X, T, 61, 3.8f, 4.2f, 2.7f, 0, pad, 0);
    d.add(FoxPart::toe_pad, X + 5.7f, T + 1, 61, 3.8f, 4.2f, 2.7f, 0, pad, 0);
    if (p > 0.55f) d.add(FoxPart::sole_pad, X, Y + 3, 65, 5, 4, 1, 0, kPink, 0);
  }
}

}  // namespace

std::vector<FoxDraw> fox_draw_list(const FoxPose& pose, std::uint32_t accent_rgb) {
  std::vector<FoxDraw> out;
  out.reserve(640);
  const FoxPalette pal = fox_palette(accent_rgb);
  DrawList d(out);
  d.layer = FoxLayer::body;
  add_body(d, pose, pal);
  d.layer = FoxLayer::head;
  add_head(d, pose, pal, accent_rgb);
  d.layer = FoxLayer::body;
  add_paws(d, pose, pal);
  return out;
}

namespace {

// The pose held to the ranges the figure is drawn for: a value that is not
// finite counts as 0, one beyond its range as the range's end, so that no
// input moves the fox out of its square or takes parts of it away.
FoxPose drawable_pose(const FoxPose& in) {
  const auto held = [](float v, float lo, float hi) {
    return std::isfinite(v) ? std::clamp(v, lo, hi) : std::clamp(0.0f, lo, hi);
  };
  constexpr float kLongestTime = 1e6f;  // seconds
  constexpr float kTiltMost = 3.1415927f;
  FoxPose p = in;
  p.time = held(in.time, -kLongestTime, kLongestTime);
  p.look_x = held(in.look_x, -1, 1);
  p.look_y = held(in.look_y, -1, 1);
  p.head_dy = held(in.head_dy, -20, 20);
  p.tilt = held(in.tilt, -kTiltMost, kTiltMost);
  p.eyes_open = held(in.eyes_open, 0, 1);
  p.mouth = held(in.mouth, 0, 1);
  p.paw_left = held(in.paw_left, 0, 2);
  p.paw_right = held(in.paw_right, 0, 2);
  p.paws_in = held(in.paws_in, 0, 1);
  p.hop = held(in.hop, 0, 14);
  p.sleep = held(in.sleep, 0, 1);
  p.stretch = held(in.stretch, 0, 1);
  return p;
}

}  // namespace

FoxImage render_fox_model(const FoxPose& input, std::uint32_t accent_rgb) {
  const FoxPose pose = drawable_pose(input);
  const FoxPlacement places[2] = {fox_placement(pose, FoxLayer::body),
                                  fox_placement(pose, FoxLayer::head)};
  FoxCanvas canvas = new_fox_canvas(places[0].cx, places[0].cy);
  for (const FoxDraw& d : fox_draw_list(pose, accent_rgb)) {
    const FoxPlacement& at = places[d.layer == FoxLayer::body ? 0 : 1];
    canvas.cx = at.cx;
    canvas.cy = at.cy;
    canvas.kx = at.kx;
    canvas.roll = at.roll;
    canvas.ky = at.ky;
    raster_ellipse(canvas, d.primitive);
  }
  return FoxImage{kFoxSide, kFoxSide, std::move(canvas.rgba)};
}

}  // namespace lumeko
