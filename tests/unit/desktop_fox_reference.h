// A plain reference for the fox renderer: every pixel of a primitive's
// bounding box visited and worked out in the order the steps are written, with
// the library's own rounding and sine. The renderer keeps row spans, skips
// hidden pixels early and avoids library calls where it can prove the result
// the same; its pictures must match this one byte for byte.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "desktop/fox/model.h"

namespace lumeko::fox_test {

namespace reference {

// Casting a NaN or an out-of-range float to int is undefined in C++, so both are settled first:
// NaN gives 0, the rest saturate. As a float, 2147483647 is 2^31, so >= catches each value that
// would not fit.
inline int to_int(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0f) return std::numeric_limits<int>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

// Written as !(v > 0) so that NaN ends up at 0 along with negatives. The cast drops the fraction:
// 254.9 becomes 254.
inline std::uint8_t to_channel(float v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<std::uint8_t>(v);
}

// fmax returns its other argument when one is NaN, so a NaN comes out as 0.
inline float clamp01(float v) {
  return std::fmin(std::fmax(v, 0.0f), 1.0f);
}

inline FoxColor mix(FoxColor a, FoxColor b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

inline FoxColor scale(FoxColor a, float k) {
  return {a.r * k, a.g * k, a.b * k};
}

// Colour before lighting, from the ellipse's own coordinates: u and v run from -1 to 1 along its
// two axes.
inline FoxColor shaped_color(const FoxPrimitive& p, float u, float v) {
  switch (p.shape) {
    case FoxShape::plain:
      return p.color;
    case FoxShape::chest:
      return scale(p.color, 0.73f + 0.26f * clamp01(v + 0.5f) + 0.05f * u);
    case FoxShape::ruff:
      return scale(p.color, 0.8f + 0.15f * std::sin(67 * u + 3 * v));
    case FoxShape::head: {
      const float m = clamp01(2 * (std::fabs(u) - 0.72f) + 0.33f * v);
      const FoxColor side = mix(p.color, p.color2, 0.4f * m);
      // Wavy border between the side colour and color3. At u = 0 the blend starts at v = -0.04 and
      // is complete 1/22 further on; where the sine peaks, near u = 0.45, it starts at v = 0.22.
      const float w = clamp01(22 * (v + 0.04f - 0.26f * std::fabs(std::sin(3.5f * u))));
      return mix(side, p.color3, w);
    }
    case FoxShape::iris: {
      const float g = clamp01(0.8f * v + 0.4f);
      FoxColor base{102 + 153 * g, 52 + 142 * g, 39 + 40 * g};
      const float r2 = u * u + v * v;
      base = mix(base, FoxColor{49, 24, 54}, clamp01(3 * (r2 - 0.72f)));
      // The 0.28 * v term moves the dark disc's centre to v = -0.14. At u = v = 0 the argument is
      // 9 * -0.46, clamped to 0, which gives the pure dark colour.
      const float pupil = clamp01(9 * (0.28f * v + r2 - 0.46f));
      return mix(FoxColor{21, 18, 39}, base, pupil);
    }
  }
  return p.color;
}

inline bool inside(long long col, long long row) {
  return col >= 0 && col < kFoxSide && row >= 0 && row < kFoxSide;
}

// Bounds and depth tests are the caller's job. Depth and colour are written together so that later
// comparisons match what is visible.
inline void put(FoxCanvas& c, std::size_t index, float depth, const std::uint8_t rgb[3]) {
  c.depth[index] = depth;
  c.rgba[index * 4] = rgb[0];
  c.rgba[index * 4 + 1] = rgb[1];
  c.rgba[index * 4 + 2] = rgb[2];
  c.rgba[index * 4 + 3] = 255;
}

}  // namespace reference

inline void reference_raster_ellipse(FoxCanvas& c, const FoxPrimitive& p) {
  using namespace reference;
  const float theta = p.angle + c.roll;
  const float cos_g = std::cos(c.roll), sin_g = std::sin(c.roll);
  const float xs = p.x + (p.z - 10) * c.kx;
  const float ys = p.y + (p.z - 10) * c.ky;
  // Two pixels per model unit; the pixel loop divides by 2 to get back. A primitive at z = 10 is
  // not shifted by kx and ky.
  const float px = c.cx + 2 * (xs * cos_g - ys * sin_g);
  const float py = c.cy + 2 * (ys * cos_g + xs * sin_g);
  const float cos_t = std::cos(theta), sin_t = std::sin(theta);
  // Half sizes of a box that surely holds the turned ellipse, though it may be larger than needed:
  // a circle of radius 10 at 45 degrees gets 28.3 pixels instead of 20. The q test drops the
  // surplus.
  const float h = 2 * (p.rx * std::fabs(sin_t) + p.ry * std::fabs(cos_t));
  const float w = 2 * (p.rx * std::fabs(cos_t) + p.ry * std::fabs(sin_t));
  // Strands of pixels up to this far outside the picture can land inside.
  const long long reach = p.fur > 0 ? to_int(std::ceil(1.65f * p.fur + 0.38f)) + 1 : 0;
  const long long side = kFoxSide;
  // The reach follows from the strand formula: g stays below 1, so k is under 0.29 * 4.1 = 1.189
  // times fur, and ny + 0.38 is at most 1.38, giving about 1.64 * fur; sx can add 0.38.
  const long long row0 = std::max<long long>(to_int(std::floor(py - h)), -reach);
  const long long row1 = std::min<long long>(to_int(std::ceil(py + h)), side - 1 + reach);
  const long long col0 = std::max<long long>(to_int(std::floor(px - w)), -reach);
  const long long col1 = std::min<long long>(to_int(std::ceil(px + w)), side - 1 + reach);
  // The sign of fur selects the finish: negative is flat colour, zero is lit but smooth, positive
  // is lit with strands.
  const bool shaded = p.fur >= 0, furry = p.fur > 0;
  const float gloss_k = furry ? 0.13f : 0.22f;
  for (long long row = row0; row <= row1; ++row) {
    for (long long col = col0; col <= col1; ++col) {
      const float dx = (static_cast<float>(col) - px) / 2;
      const float dy = (static_cast<float>(row) - py) / 2;
      const float u = (dx * cos_t + dy * sin_t) / p.rx;
      const float v = (dy * cos_t - dx * sin_t) / p.ry;
      const float q = 1 - u * u - v * v;
      // The negated test also rejects NaN, which a zero radius can produce at the centre.
      if (!(q > 0)) continue;
      const float nz = std::sqrt(q);
      const float depth = p.rz * nz + p.z - (p.x + dx) * c.kx - (p.y + dy) * c.ky;
      const bool in_image = inside(col, row);
      const std::size_t index = in_image ? std::size_t(row * side + col) : 0;
      // Larger depth is nearer. The 0.4 margin keeps slightly hidden pixels alive because their
      // strands rise by up to 0.21; a pixel further behind loses its strands too, which affects
      // its neighbours.
      if (in_image && c.depth[index] > depth + 0.4f) continue;
      // Turned back to picture axes, so the light stays put when the ellipse rotates.
      const float nx = u * cos_t - v * sin_t;
      const float ny = u * sin_t + v * cos_t;
      FoxColor color = shaped_color(p, u, v);
      if (shaded) {
        const float light = clamp01(-0.45f * nx - 0.73f * ny + 0.54f * nz);
        const float edge = (1 - nz) * (1 - nz) * (1 - nz);
        const float back = clamp01(0.55f * nx - 0.45f * ny + 0.14f);
        const float shade = 0.52f * light + 0.56f + 0.12f * nz + 0.42f * edge;
        const float shadow = 0.19f * (1 - light);
        const float rim = 0.72f * back * edge;
        const float l2 = light * light, l4 = l2 * l2, l8 = l4 * l4;
        const float gloss = gloss_k * (l8 * light);
        color = scale(color, shade);
        color = mix(color, FoxColor{53, 48, 93}, shadow);
        color = mix(color, FoxColor{210, 242, 255}, rim);
        color = mix(color, FoxColor{255, 255, 255}, gloss);
      }
      float g = 0;
      if (furry) {
        // Offsets are counted from the ellipse's centre, so the fur pattern travels with the
        // primitive. Negative offsets wrap to unsigned, where the overflowing products are well
        // defined.
        const auto i = static_cast<std::uint32_t>(to_int(std::round(2 * dx)));
        const auto j = static_cast<std::uint32_t>(to_int(std::round(2 * dy)));
        std::uint32_t hash = (i * 73247831u) ^ (j * 908173u);
        hash ^= hash >> 15;
        g = static_cast<float>((hash * 2146121005u) >> 16) / 65536.0f;
        color = scale(color, 0.962f + 0.076f * g);
      }
      const std::uint8_t rgb[3] = {to_channel(color.r), to_channel(color.g), to_channel(color.b)};
      // On equal depth the later primitive wins, so the draw order matters.
      if (in_image && depth >= c.depth[index]) put(c, index, depth, rgb);
      if (furry && g > 0.76f) {
        const float k = (g - 0.71f) * p.fur * 4.1f;
        const float sx = nx * k + 2 * (g - 0.81f);
        const float sy = (ny + 0.38f) * k;
        // One step per pixel along the longer axis. With fur 2, g = 0.9, nx = 0 and ny = -1, k is
        // 1.558, sx 0.18 and sy -0.97, so n = 1 and the strand covers the pixel above. With n = 0
        // the loop and its division are skipped.
        const int n = to_int(std::ceil(std::fmax(std::fabs(sx), std::fabs(sy))));
        for (int s = 1; s <= n; ++s) {
          const float t = static_cast<float>(s) / static_cast<float>(n);
          const long long hc = col + to_int(std::round(sx * t));
          const long long hr = row + to_int(std::round(sy * t));
          if (!inside(hc, hr)) continue;
          const std::size_t hi = std::size_t(hr * side + hc);
          const float hair_depth = depth + 0.21f * t;
          if (hair_depth >= c.depth[hi]) put(c, hi, hair_depth, rgb);
        }
      }
    }
  }
}

// The whole figure through the reference primitive.
inline FoxImage reference_render(const FoxPose& pose, std::uint32_t accent_rgb) {
  const FoxPlacement places[2] = {fox_placement(pose, FoxLayer::body),
                                  fox_placement(pose, FoxLayer::head)};
  FoxCanvas canvas = new_fox_canvas(places[0].cx, places[0].cy);
  // Both layers share one depth buffer; only the placement is swapped before each primitive, so
  // head and body can hide each other.
  for (const FoxDraw& d : fox_draw_list(pose, accent_rgb)) {
    const FoxPlacement& at = places[d.layer == FoxLayer::body ? 0 : 1];
    canvas.cx = at.cx;
    canvas.cy = at.cy;
    canvas.kx = at.kx;
    canvas.roll = at.roll;
    canvas.ky = at.ky;
    reference_raster_ellipse(canvas, d.primitive);
  }
  return FoxImage{kFoxSide, kFoxSide, std::move(canvas.rgba), {}};
}

}  // namespace lumeko::fox_test
