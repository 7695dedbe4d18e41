// Points, rectangles and colours shared by every painter of the program.
// Sizes are in points (logical pixels), the origin at the top left.
#pragma once

#include <algorithm>
#include <cstdint>

namespace lumeko {

struct Vec2 {
  float x = 0, y = 0;
  friend bool operator==(Vec2, Vec2) = default;
};

inline Vec2 operator+(Vec2 a, Vec2 b) {
  return {a.x + b.x, a.y + b.y};
}
inline Vec2 operator-(Vec2 a, Vec2 b) {
  return {a.x - b.x, a.y - b.y};
}
inline Vec2 operator*(Vec2 a, float k) {
  return {a.x * k, a.y * k};
}

struct Rect {
  float left = 0, top = 0, right = 0, bottom = 0;

  static Rect from_size(Vec2 min, Vec2 size) {
    return {min.x, min.y, min.x + size.x, min.y + size.y};
  }
  static Rect from_center(Vec2 c, Vec2 size) {
    return {c.x - size.x / 2, c.y - size.y / 2, c.x + size.x / 2, c.y + size.y / 2};
  }
  float width() const { return right - left; }
  float height() const { return bottom - top; }
  Vec2 min() const { return {left, top}; }
  Vec2 max() const { return {right, bottom}; }
  Vec2 size() const { return {width(), height()}; }
  Vec2 center() const { return {(left + right) / 2, (top + bottom) / 2}; }
  bool empty() const { return !(right > left && bottom > top); }
  bool contains(Vec2 p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  Rect expand(float d) const { return {left - d, top - d, right + d, bottom + d}; }
  Rect shrink(float d) const { return expand(-d); }
  Rect translate(Vec2 d) const { return {left + d.x, top + d.y, right + d.x, bottom + d.y}; }
  bool intersects(const Rect& o) const {
    return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
  }
  Rect intersect(const Rect& o) const {
    return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
            std::min(bottom, o.bottom)};
  }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Four 8-bit channels, red, green, blue and alpha. Painters take colours with
// premultiplied alpha (a translucent colour has every channel scaled by its
// alpha); opaque colours read the same either way.
struct Color {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(Color, Color) = default;
};

constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return {r, g, b, 255};
}
constexpr Color kTransparent{0, 0, 0, 0};
constexpr Color kWhite{255, 255, 255, 255};
constexpr Color kBlack{0, 0, 0, 255};

// Packed as r | g << 8 | b << 16 | a << 24, the byte order of MeshVertex.
constexpr std::uint32_t pack(Color c) {
  return std::uint32_t(c.r) | std::uint32_t(c.g) << 8 | std::uint32_t(c.b) << 16 |
         std::uint32_t(c.a) << 24;
}
constexpr Color unpack(std::uint32_t v) {
  return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}

}  // namespace lumeko
