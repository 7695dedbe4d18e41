// A small software rasteriser for the generated pictures: premultiplied float
// RGBA images, area resampling, affine drawing with bilinear sampling and
// antialiased shapes given by signed distance functions.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace lumeko::emoji_gen {

struct Rgba {
  float r = 0, g = 0, b = 0, a = 0;  // premultiplied, 0..1
};

struct Image {
  int width = 0;
  int height = 0;
  std::vector<Rgba> pixels;  // row by row

  Image() = default;
  Image(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h) {}
  Rgba& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
  const Rgba& at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// An opaque colour from 8-bit sRGB components, premultiplied by alpha.
Rgba colour(std::uint8_t r, std::uint8_t g, std::uint8_t b, float alpha = 1.0f);
Rgba mix(Rgba a, Rgba b, float t);

// Box-filtered resize to exactly w x h (each output pixel averages its source area).
Image resize_area(const Image& src, int w, int h);

// Scale to fit a square of side `side`, aspect kept, centred.
Image fit_square(const Image& src, int side);

// Affine placement: the source centre lands on (cx, cy), scaled by `scale` and
// rotated by `angle` radians, faded by `opacity`; composited "over".
void draw_image(Image& dst, const Image& src, float cx, float cy, float scale, float angle,
                float opacity = 1.0f);

// Fills the shape whose signed distance (in pixels, negative inside) the function
// gives, with an antialiased edge, using a per-pixel paint. Only pixels within
// `reach` of (cx, cy) are visited: the shape must lie inside that square.
using Distance = std::function<float(float x, float y)>;
using Paint = std::function<Rgba(float x, float y)>;
void fill_shape(Image& dst, float cx, float cy, float reach, const Distance& distance,
                const Paint& paint);

// Signed distances of the basic shapes (centre, size in pixels).
float circle_distance(float x, float y, float cx, float cy, float r);
float rounded_box_distance(float x, float y, float cx, float cy, float half_w, float half_h,
                           float radius);
float star_distance(float x, float y, float cx, float cy, float r, int points, float inner);
float heart_distance(float x, float y, float cx, float cy, float size);

// Writes the image as straight-alpha RGBA8 into `out` (stride in bytes) at (ox, oy).
void store_rgba8(const Image& src, std::uint8_t* out, int stride, int ox, int oy);

}  // namespace lumeko::emoji_gen
