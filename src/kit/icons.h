// Named vector icons. Every pictogram of the interface is drawn at run time from
// a few lines, circles and rounded rectangles on a 24 x 24 grid that scales with
// the requested size; all of them in one colour.
//
// icon_shapes() is the geometry alone (no GUI context needed); paint_icon()
// hands those shapes to a painter.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "gui/geometry.h"

namespace lumeko {

struct Painter;

struct IconPoint {
  float x = 0, y = 0;  // points
  bool operator==(const IconPoint&) const = default;
};

// One shape of an icon, already placed in points.
struct IconShape {
  enum class Kind {
    path,             // stroked polyline through points (closed when `closed`)
    circle,           // stroked circle outline around points[0]
    disc,             // filled disc around points[0]
    rect,             // stroked rounded rectangle points[0] (top left) .. points[1]
    filled_rect,      // filled rounded rectangle points[0] .. points[1]
    filled_triangle,  // filled triangle through the three points
  };
  Kind kind = Kind::path;
  std::vector<IconPoint> points;
  bool closed = false;
  float radius = 0;    // circle and disc radius, points
  float rounding = 0;  // rectangle corner radius, whole points
  float width = 0;     // stroke width, points (0 for filled shapes)
};

// The 42 known names, in no particular order.
std::span<const std::string_view> icon_names();

// The shapes of the named icon centred at (cx, cy), size = side of the grid in
// points, in drawing order. An unknown name (matched exactly, case-sensitively)
// gives no shapes.
std::vector<IconShape> icon_shapes(std::string_view name, float cx, float cy, float size);

// Adds the named icon to the painter, centred at (cx, cy), `size` points
// large, in one colour. Unknown names paint nothing.
void paint_icon(const Painter& p, float cx, float cy, std::string_view name, float size,
                Color color);

}  // namespace lumeko
