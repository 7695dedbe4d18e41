/*
 * Scales, places and composites images in premultiplied float RGBA, and converts the result to
 * straight-alpha bytes at the end. Drawing works from the destination: for each pixel in a clipped
 * box, draw_image looks up the source point under the pixel's centre, while fill_shape turns a
 * signed distance into edge coverage. Both blend onto what is already there, so call order is
 * layer order. Pixel centres lie at half coordinates and y points down.
 */
#include "tools/emoji_gen/raster.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumeko::emoji_gen {

namespace {

// Only rescales to 0..1 without undoing the sRGB curve, so all blending here works on encoded
// values.
float srgb(std::uint8_t v) {
  return static_cast<float>(v) / 255.0f;
}

// Source-over for premultiplied colours, which needs no division. Half-opaque white (0.5 in all
// four channels) over opaque black gives 0.5 grey with alpha 1.
Rgba over(Rgba dst, Rgba src) {
  const float k = 1.0f - src.a;
  return {src.r + dst.r * k, src.g + dst.g * k, src.b + dst.b * k, src.a + dst.a * k};
}

// Fades a premultiplied colour: alpha has to shrink along with the colour channels.
Rgba scaled(Rgba c, float k) {
  return {c.r * k, c.g * k, c.b * k, c.a * k};
}

// One axis of the box filter: weights of source cells [lo, hi) for each output cell.
template <typename Get, typename Put>
void resample_axis(int src_len, int dst_len, Get get, Put put) {
  // Source cells per output cell. Going from 3 cells to 2 gives 1.5: output 0 takes all of cell 0
  // and half of cell 1, weighted 2/3 and 1/3. When enlarging, the step is below 1 and the same
  // overlap rule holds.
  const double step = static_cast<double>(src_len) / dst_len;
  for (int o = 0; o < dst_len; ++o) {
    const double lo = o * step;
    const double hi = lo + step;
    Rgba sum;
    for (int s = static_cast<int>(lo); s < src_len && s < hi; ++s) {
      const double w = std::min<double>(s + 1, hi) - std::max<double>(s, lo);
      // Rounding can leave an empty sliver at the border of the range.
      if (w <= 0) continue;
      const Rgba c = get(s);
      const auto fw = static_cast<float>(w / step);
      sum.r += c.r * fw;
      sum.g += c.g * fw;
      sum.b += c.b * fw;
      sum.a += c.a * fw;
    }
    put(o, sum);
  }
}

Rgba sample(const Image& img, float x, float y) {
  // Bilinear over texel centres; outside the image is transparent.
  x -= 0.5f;
  y -= 0.5f;
  // After the half-pixel shift, x = 2.5, the centre of texel 2, becomes 2.0 with fraction 0 and
  // returns that texel unblended. Floor rather than a plain cast, since -0.3 must go to texel -1.
  const int x0 = static_cast<int>(std::floor(x));
  const int y0 = static_cast<int>(std::floor(y));
  const float fx = x - x0;
  const float fy = y - y0;
  // Texels beyond the border count as transparent, which gives a rotated image soft outer edges.
  auto texel = [&](int px, int py) -> Rgba {
    if (px < 0 || py < 0 || px >= img.width || py >= img.height) return {};
    return img.at(px, py);
  };
  const Rgba top = mix(texel(x0, y0), texel(x0 + 1, y0), fx);
  const Rgba bottom = mix(texel(x0, y0 + 1), texel(x0 + 1, y0 + 1), fx);
  return mix(top, bottom, fy);
}

}  // namespace

Rgba colour(std::uint8_t r, std::uint8_t g, std::uint8_t b, float alpha) {
  return {srgb(r) * alpha, srgb(g) * alpha, srgb(b) * alpha, alpha};
}

// Blends alpha like the other channels; t is not clamped, so callers keep it within 0..1.
Rgba mix(Rgba a, Rgba b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
          a.a + (b.a - a.a) * t};
}

// Filters the rows first and then the columns of that intermediate. The box weights are separable,
// so this equals averaging the whole source rectangle at less cost.
Image resize_area(const Image& src, int w, int h) {
  Image wide(w, src.height);
  for (int y = 0; y < src.height; ++y) {
    resample_axis(
        src.width, w, [&](int s) { return src.at(s, y); },
        [&](int o, Rgba c) { wide.at(o, y) = c; });
  }
  Image out(w, h);
  for (int x = 0; x < w; ++x) {
    resample_axis(
        src.height, h, [&](int s) { return wide.at(x, s); },
        [&](int o, Rgba c) { out.at(x, o) = c; });
  }
  return out;
}

// A 72x36 source in a square of 56 becomes 56x28, placed 14 pixels down. The lower limit of 1
// keeps a very thin image from vanishing. The source must not be empty, as the longer side is the
// divisor.
Image fit_square(const Image& src, int side) {
  const int longer = std::max(src.width, src.height);
  const int w =
      std::max(1, static_cast<int>(std::lround(static_cast<double>(src.width) * side / longer)));
  const int h =
      std::max(1, static_cast<int>(std::lround(static_cast<double>(src.height) * side / longer)));
  const Image small = resize_area(src, w, h);
  Image out(side, side);
  // An odd remainder leaves the extra pixel at the right or bottom.
  const int ox = (side - w) / 2;
  const int oy = (side - h) / 2;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x)
      out.at(ox + x, oy + y) = small.at(x, y);
  }
  return out;
}

// Mapping backwards from destination to source leaves no holes when turning or enlarging. Each
// lookup reads just four texels, so shrinking strongly skips source detail; resize beforehand in
// that case.
void draw_image(Image& dst, const Image& src, float cx, float cy, float scale, float angle,
                float opacity) {
  // Also guards the divisions by scale below.
  if (scale <= 0 || opacity <= 0) return;
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  // Half the scaled diagonal, so the box holds the image at any angle.
  const float half =
      0.5f * std::hypot(static_cast<float>(src.width), static_cast<float>(src.height)) * scale;
  const int x0 = std::max(0, static_cast<int>(std::floor(cx - half)));
  const int y0 = std::max(0, static_cast<int>(std::floor(cy - half)));
  const int x1 = std::min(dst.width, static_cast<int>(std::ceil(cx + half)) + 1);
  const int y1 = std::min(dst.height, static_cast<int>(std::ceil(cy + half)) + 1);
  const float scx = 0.5f * src.width;
  const float scy = 0.5f * src.height;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const float dx = (x + 0.5f - cx) / scale;
      const float dy = (y + 0.5f - cy) / scale;
      // inverse rotation
      const float sx = c * dx + s * dy + scx;
      // Undoes the rotation and moves the origin to the source's centre. Since y points down, a
      // positive angle turns the image clockwise.
      const float sy = -s * dx + c * dy + scy;
      const Rgba p = sample(src, sx, sy);
      if (p.a <= 0) continue;
      dst.at(x, y) = over(dst.at(x, y), scaled(p, opacity));
    }
  }
}

void fill_shape(Image& dst, float cx, float cy, float reach, const Distance& distance,
                const Paint& paint) {
  const int x0 = std::max(0, static_cast<int>(std::floor(cx - reach)));
  const int y0 = std::max(0, static_cast<int>(std::floor(cy - reach)));
  const int x1 = std::min(dst.width, static_cast<int>(std::ceil(cx + reach)) + 1);
  const int y1 = std::min(dst.height, static_cast<int>(std::ceil(cy + reach)) + 1);
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const float px = x + 0.5f;
      const float py = y + 0.5f;
      const float d = distance(px, py);
      // Full coverage from half a pixel inside, one half on the outline, none from half a pixel
      // outside. This assumes the distance grows by about 1 per pixel; a function that grows more
      // slowly gets a wider, softer edge.
      const float cover = std::clamp(0.5f - d, 0.0f, 1.0f);
      if (cover <= 0) continue;
      dst.at(x, y) = over(dst.at(x, y), scaled(paint(px, py), cover));
    }
  }
}

float circle_distance(float x, float y, float cx, float cy, float r) {
  return std::hypot(x - cx, y - cy) - r;
}

float rounded_box_distance(float x, float y, float cx, float cy, float half_w, float half_h,
                           float radius) {
  // Measures from the centre of the corner arc. With half sides 10 and radius 3, a point 12 to the
  // right gives qx = 5 and qy = -7, so the distance is 5 - 3 = 2.
  const float qx = std::abs(x - cx) - half_w + radius;
  const float qy = std::abs(y - cy) - half_h + radius;
  const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
  return outside + std::min(std::max(qx, qy), 0.0f) - radius;
}

float star_distance(float x, float y, float cx, float cy, float r, int points, float inner) {
  // Radial approximation: good enough for a soft sticker outline.
  const float dx = x - cx;
  const float dy = y - cy;
  // The quarter turn points a tip straight up, where atan2 gives -pi/2.
  const float angle = std::atan2(dy, dx) + std::numbers::pi_v<float> / 2;
  const float sector = 2 * std::numbers::pi_v<float> / points;
  // fmod keeps the sign of the angle, so negative remainders are moved up into 0..sector.
  float t = std::fmod(angle, sector);
  if (t < 0) t += sector;
  t = std::abs(t / sector - 0.5f) * 2;  // 1 at a tip, 0 between tips
  // The radius runs from r * inner between tips to r at a tip. The square narrows the tips: with r
  // = 10 and inner = 0.62, halfway (t = 0.5) gives 7.15.
  const float edge = r * (inner + (1 - inner) * t * t);
  return (std::hypot(dx, dy) - edge) * 0.8f;
}

float heart_distance(float x, float y, float cx, float cy, float size) {
  // Two circles over a rotated square.
  const float u = (x - cx) / size;
  // Works in units of size; the last line scales the distance back to pixels.
  const float v = (y - cy) / size + 0.15f;
  const float c1 = std::hypot(u + 0.28f, v + 0.12f) - 0.4f;
  const float c2 = std::hypot(u - 0.28f, v + 0.12f) - 0.4f;
  // Turns the point by 45 degrees, so the square stands on a corner and forms the lower tip.
  const float k = std::numbers::sqrt2_v<float> / 2;
  const float ru = (u + v) * k;
  const float rv = (v - u) * k;
  const float box = std::max(std::abs(ru - 0.05f), std::abs(rv - 0.05f)) - 0.45f;
  // The smallest distance gives the union of the three parts.
  return std::min({c1, c2, box}) * size;
}

void store_rgba8(const Image& src, std::uint8_t* out, int stride, int ox, int oy) {
  auto byte = [](float v) {
    // Clamped before the cast, since a value outside 0..255 would not convert properly. Adding 0.5
    // rounds: 0.5 becomes 128.
    return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
  };
  for (int y = 0; y < src.height; ++y) {
    // ox and oy are in pixels. Only this rectangle is written, so several frames can share one
    // buffer, which the caller must make large enough.
    std::uint8_t* row =
        out + static_cast<std::size_t>(oy + y) * stride + static_cast<std::size_t>(ox) * 4;
    for (int x = 0; x < src.width; ++x) {
      const Rgba p = src.at(x, y);
      // Avoids dividing by a zero alpha.
      if (p.a <= 0.0f) {
        row[x * 4 + 0] = row[x * 4 + 1] = row[x * 4 + 2] = row[x * 4 + 3] = 0;
        continue;
      }
      // Removes the premultiplication: red 0.25 at alpha 0.5 is stored as 0.5, byte 128.
      const float k = 1.0f / p.a;
      row[x * 4 + 0] = byte(p.r * k);
      row[x * 4 + 1] = byte(p.g * k);
      row[x * 4 + 2] = byte(p.b * k);
      row[x * 4 + 3] = byte(p.a);
    }
  }
}

}  // namespace lumeko::emoji_gen
