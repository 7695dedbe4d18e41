/*
 * Turns an icon name into placed shapes and strokes or fills them in one colour. icon_shapes finds
 * the name in icon_table and gives its builder a Grid scaled to the requested size; the builder
 * appends shapes, mostly through the Grid's helpers, which convert grid coordinates to points on
 * the way in. paint_icon then maps each shape kind to one painter call. Nothing is cached: the
 * geometry is rebuilt on each call.
 */
#include "kit/icons.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "gui/paint.h"

namespace lumeko {
namespace {

// The grid of one icon: centre, unit (size / 24) and the shapes added so far.
struct Grid {
  float cx, cy, u, size;
  std::vector<IconShape> shapes;

  // Grid (12, 12) lands on the centre and y grows downward. With cx = 100 and size = 48, u is 2
  // and x = 18 becomes 112.
  IconPoint at(float x, float y) const { return {cx + (x - 12) * u, cy + (y - 12) * u}; }
  float stroke() const { return 1.75f * u; }

  // The points are in grid units but the width is already in points, so the caller scales it by u,
  // as stroke() does. The path stays open; outlines drawn this way close by repeating their first
  // point.
  void line(std::initializer_list<std::pair<float, float>> pts, float width) {
    IconShape s;
    s.kind = IconShape::Kind::path;
    s.width = width;
    for (auto [x, y] : pts)
      s.points.push_back(at(x, y));
    shapes.push_back(std::move(s));
  }
  // L(...): an open polyline with the standard stroke.
  void L(std::initializer_list<std::pair<float, float>> pts) { line(pts, stroke()); }
  void C(float x, float y, float r) {
    // The positional values here and below follow IconShape's field order: kind, points, closed,
    // radius, rounding, width. Reordering the three floats there would swap their meaning without
    // a compile error.
    shapes.push_back({IconShape::Kind::circle, {at(x, y)}, false, r * u, 0, stroke()});
  }
  void D(float x, float y, float r) {
    shapes.push_back({IconShape::Kind::disc, {at(x, y)}, false, r * u, 0, 0});
  }
  // A rectangle outline between two grid corners, corner radius in whole points.
  void rect(float x0, float y0, float x1, float y1, float rounding) {
    shapes.push_back(
        {IconShape::Kind::rect, {at(x0, y0), at(x1, y1)}, false, 0, rounding, stroke()});
  }
  // B(x, y; w x h): 3-point corners whatever the size.
  void B(float x, float y, float w, float h) { rect(x, y, x + w, y + h, 3); }
  // A corner radius given in grid units, rounded to whole points.
  float whole(float grid_units) const {
    // whole(6) is 6 at size 24 and 3 at size 12, while a literal radius passed to rect() stays the
    // same at any size.
    return std::clamp(std::round(grid_units * u), 0.0f, 255.0f);
  }
};

// Grid units, in order around the handset. The last point does not repeat the first, because
// phone() sets closed and the stroke adds the edge from (4, 3) back to (3, 4).
constexpr std::array<std::pair<float, float>, 21> phone_outline = {{
    {3, 4},   {3.2f, 7}, {4.5f, 11}, {6.7f, 14.4f}, {9.6f, 17.3f}, {13, 19.5f}, {17, 20.8f},
    {20, 21}, {21, 20},  {21, 16},   {20.3f, 15},   {16, 13.8f},   {15, 14},    {13, 16},
    {10, 14}, {8, 11},   {10, 9},    {10.2f, 8},    {9, 3.7f},     {8, 3},      {4, 3},
}};

// The handset, closed, rotated about the icon centre by `angle` radians.
void phone(Grid& g, float angle) {
  IconShape s;
  s.kind = IconShape::Kind::path;
  s.closed = true;
  s.width = 2.15f * g.u;
  const float c = std::cos(angle), sn = std::sin(angle);
  for (auto [x, y] : phone_outline) {
    // Offsets are taken from the centre, so the rotation keeps the icon in place. With y downward
    // a positive angle turns clockwise on screen; "hangup" passes three quarters of pi, 135
    // degrees.
    const float dx = (x - 12) * g.u, dy = (y - 12) * g.u;
    if (angle == 0) {
      s.points.push_back({g.cx + dx, g.cy + dy});
    } else {
      s.points.push_back({g.cx + (dx * c - dy * sn), g.cy + (dx * sn + dy * c)});
    }
  }
  g.shapes.push_back(std::move(s));
}

void eye(Grid& g) {
  g.L({{2, 12},
       {6, 7},
       {9, 6},
       {15, 6},
       {18, 7},
       {22, 12},
       {18, 17},
       {15, 18},
       {9, 18},
       {6, 17},
       {2, 12}});
  g.C(12, 12, 3);
}

void mic(Grid& g) {
  // The corner radius is 3 points, not 3 units: at size 24 the 6-point-wide body gets fully round
  // ends, at size 48 its 12 points keep small corners.
  g.rect(9, 2, 15, 15, 3);
  g.L({{5, 10}, {5, 13}, {7, 17}, {12, 19}, {17, 17}, {19, 13}, {19, 10}});
  g.L({{12, 19}, {12, 22}});
}

using Builder = void (*)(Grid&);

struct Entry {
  std::string_view name;
  Builder build;
};

// The array size must equal the number of entries: a spare slot would hold an empty name and a
// null build, which icon_shapes would call for an empty name. names_of_table needs the same size,
// as its loop runs over this table.
const std::array<Entry, 43> icon_table = {{
    {"x",
     [](Grid& g) {
       g.L({{6, 6}, {18, 18}});
       g.L({{6, 18}, {18, 6}});
     }},
    {"eye", eye},
    {"hide",
     [](Grid& g) {
       eye(g);
       g.L({{3, 3}, {21, 21}});
     }},
    {"mic", mic},
    {"mute",
     [](Grid& g) {
       mic(g);
       g.L({{2, 2}, {22, 22}});
     }},
    {"game",
     [](Grid& g) {
       g.L({{3, 9},
            {6, 6},
            {18, 6},
            {21, 9},
            {23, 17},
            {21, 19},
            {19, 19},
            {15, 15},
            {9, 15},
            {5, 19},
            {3, 19},
            {1, 17},
            {3, 9}});
       g.L({{6, 10}, {10, 10}});
       g.L({{8, 8}, {8, 12}});
       g.D(15, 11, 1.25f);
       g.D(18, 9, 1.25f);
     }},
    {"stop",
     [](Grid& g) {
       g.shapes.push_back(
           {IconShape::Kind::filled_rect, {g.at(5, 5), g.at(19, 19)}, false, 0, g.whole(2), 0});
     }},
    {"play",
     [](Grid& g) {
       g.shapes.push_back({IconShape::Kind::filled_triangle,
                           {g.at(6, 4), g.at(20, 12), g.at(6, 20)},
                           true,
                           0,
                           0,
                           0});
     }},
    {"copy",
     [](Grid& g) {
       g.B(8, 8, 13, 13);
       // The back sheet is drawn only where it shows: strokes hide nothing, so a complete outline
       // would be seen through the front sheet.
       g.L({{5, 16}, {4, 16}, {3, 15}, {3, 5}, {4, 3}, {15, 3}, {16, 4}, {16, 5}});
     }},
    {"file",
     [](Grid& g) {
       g.L({{5, 2}, {14, 2}, {20, 8}, {20, 22}, {5, 22}, {5, 2}});
       g.L({{14, 2}, {14, 8}, {20, 8}});
       g.L({{9, 13}, {16, 13}});
       g.L({{9, 17}, {14, 17}});
     }},
    {"plus",
     [](Grid& g) {
       g.L({{5, 12}, {19, 12}});
       g.L({{12, 5}, {12, 19}});
     }},
    {"send",
     [](Grid& g) {
       g.L({{3, 10}, {21, 3}, {15, 21}, {11, 14}, {3, 10}});
       g.L({{11, 14}, {20, 4}});
     }},
    {"join",
     [](Grid& g) {
       g.L({{13, 4}, {20, 4}, {20, 20}, {13, 20}});
       g.L({{2, 12}, {15, 12}});
       g.L({{10, 7}, {15, 12}, {10, 17}});
     }},
    {"leave",
     [](Grid& g) {
       g.L({{11, 4}, {4, 4}, {4, 20}, {11, 20}});
       g.L({{10, 12}, {22, 12}});
       g.L({{17, 7}, {22, 12}, {17, 17}});
     }},
    {"user",
     [](Grid& g) {
       g.C(12, 7, 4);
       g.L({{4, 21}, {4, 18}, {6, 15}, {9, 14}, {15, 14}, {18, 15}, {20, 18}, {20, 21}});
     }},
    {"friends",
     [](Grid& g) {
       g.C(12, 7, 3.4f);
       g.L({{5, 21}, {5, 18}, {7, 15}, {10, 14}, {14, 14}, {17, 15}, {19, 18}, {19, 21}});
       g.L({{3, 7}, {3, 13}});
       g.L({{0, 10}, {6, 10}});
     }},
    {"group",
     [](Grid& g) {
       g.C(9, 8, 3.5f);
       g.L({{2, 20}, {2, 18}, {4, 15}, {7, 14}, {11, 14}, {14, 15}, {16, 18}, {16, 20}});
       g.L({{16, 5}, {18, 6}, {19, 8}, {18, 10}, {16, 11}});
       g.L({{18, 14}, {21, 16}, {22, 20}});
     }},
    {"lock",
     [](Grid& g) {
       g.B(4.5f, 10, 15, 11);
       g.L({{8, 10}, {8, 6}, {9, 4}, {12, 3}, {15, 4}, {16, 6}, {16, 10}});
       g.L({{12, 14}, {12, 17}});
     }},
    {"chat",
     [](Grid& g) {
       g.rect(2.5f, 3, 21.5f, 18, g.whole(6));
       // The tail starts and ends on y = 18, the bubble's bottom edge, so the two must move
       // together.
       g.L({{7, 18}, {6, 22}, {12, 18}});
       g.D(8, 10.5f, 1.1f);
       g.D(12, 10.5f, 1.1f);
       g.D(16, 10.5f, 1.1f);
     }},
    {"gear",
     [](Grid& g) {
       g.C(12, 12, 7.5f);
       g.C(12, 12, 3);
       for (int k = 0; k < 8; ++k) {
         // Eight steps of a quarter of pi, 45 degrees each. A tooth runs from the rim at radius
         // 7.5 out to 10.4, and its width is multiplied by u because line() takes points.
         const float a = static_cast<float>(k) * 0.7853982f;
         const float c = std::cos(a), s = std::sin(a);
         g.line({{12 + c * 7.5f, 12 + s * 7.5f}, {12 + c * 10.4f, 12 + s * 10.4f}}, 3 * g.u);
       }
     }},
    {"settings",
     [](Grid& g) {
       // Three sliders, their knobs at different places.
       g.L({{3, 6}, {6, 6}});
       // The slider lines stop at the knob's rim: centre 8.5 and radius 2.5 leave the gap from 6
       // to 11. Moving a knob means moving both line ends.
       g.C(8.5f, 6, 2.5f);
       g.L({{11, 6}, {21, 6}});
       g.L({{3, 12}, {13, 12}});
       g.C(15.5f, 12, 2.5f);
       g.L({{18, 12}, {21, 12}});
       g.L({{3, 18}, {8, 18}});
       g.C(10.5f, 18, 2.5f);
       g.L({{13, 18}, {21, 18}});
     }},
    {"hash",
     [](Grid& g) {
       g.L({{5, 8}, {21, 8}});
       g.L({{3, 16}, {19, 16}});
       g.L({{10, 3}, {6, 21}});
       g.L({{18, 3}, {14, 21}});
     }},
    {"back",
     [](Grid& g) {
       g.L({{20, 12}, {4, 12}});
       g.L({{11, 5}, {4, 12}, {11, 19}});
     }},
    {"right",
     [](Grid& g) {
       g.L({{4, 12}, {20, 12}});
       g.L({{13, 5}, {20, 12}, {13, 19}});
     }},
    {"tick",
     [](Grid& g) {
       g.L({{4, 12}, {10, 18}, {20, 6}});
     }},
    {"more",
     [](Grid& g) {
       g.D(5, 12, 1.8f);
       g.D(12, 12, 1.8f);
       g.D(19, 12, 1.8f);
     }},
    {"voice",
     [](Grid& g) {
       constexpr std::array<std::pair<float, float>, 5> bars = {
           {{4, 3}, {8, 6}, {12, 9}, {16, 5}, {20, 2}}};
       for (auto [x, h] : bars)
         g.L({{x, 12 - h}, {x, 12 + h}});
     }},
    {"phone", [](Grid& g) { phone(g, 0); }},
    {"hangup", [](Grid& g) { phone(g, 2.3561945f); }},
    {"smile",
     [](Grid& g) {
       g.C(12, 12, 9.5f);
       g.L({{8, 14}, {10, 16}, {14, 16}, {16, 14}});
       g.D(9, 9, 1.1f);
       g.D(15, 9, 1.1f);
     }},
    {"screen",
     [](Grid& g) {
       g.rect(2, 3, 22, 17, 3);
       g.L({{12, 17}, {12, 21}});
       g.L({{7, 21}, {17, 21}});
     }},
    {"attach",
     [](Grid& g) {
       g.L({{20, 11},
            {11, 20},
            {8, 21},
            {5, 20},
            {3, 18},
            {3, 14},
            {14, 3},
            {18, 3},
            {20, 5},
            {20, 8},
            {10, 18},
            {8, 18},
            {7, 17},
            {7, 15},
            {16, 6}});
     }},
    {"expand",
     [](Grid& g) {
       g.L({{3, 10}, {3, 4}, {9, 4}});
       g.L({{15, 4}, {21, 4}, {21, 10}});
       g.L({{21, 14}, {21, 20}, {15, 20}});
       g.L({{9, 20}, {3, 20}, {3, 14}});
     }},
    {"pencil",
     [](Grid& g) {
       g.L({{4, 16}, {16, 4}, {20, 8}, {8, 20}, {3, 21}, {4, 16}});
       g.L({{13, 7}, {17, 11}});
     }},
    {"unread",
     [](Grid& g) {
       // The top line ends at 14, short of the dot, whose left edge is at 19 - 2.5 = 16.5.
       g.L({{3, 6}, {14, 6}});
       g.L({{3, 12}, {20, 12}});
       g.L({{3, 18}, {13, 18}});
       g.D(19, 5, 2.5f);
     }},
    {"server",
     [](Grid& g) {
       g.rect(3, 3, 21, 10, 3);
       g.D(7, 6.5f, 1.2f);
       g.rect(3, 14, 21, 21, 3);
       g.D(7, 17.5f, 1.2f);
     }},
    {"search",
     [](Grid& g) {
       g.C(10, 10, 7);
       // The handle starts at the rim: (15, 15) is about 7.07 units from the centre, against a
       // radius of 7.
       g.L({{15, 15}, {21, 21}});
     }},
    {"refresh",
     [](Grid& g) {
       IconShape arc;
       arc.kind = IconShape::Kind::path;
       arc.width = 2.15f * g.u;
       for (int i = 0; i <= 30; ++i) {
         // Runs from 0.68 to about 5.65 radians in 31 points, clockwise from the lower right to
         // near (18.8, 7), where the arrowhead's corner at (19, 7) meets it. Change the two
         // together.
         const float a = 0.68f + static_cast<float>(i) * 0.16566665f;
         arc.points.push_back(g.at(12 + std::cos(a) * 8.4f, 12 + std::sin(a) * 8.4f));
       }
       g.shapes.push_back(std::move(arc));
       g.L({{13, 7}, {19, 7}, {19, 1}});
     }},
    {"palette",
     [](Grid& g) {
       g.C(12, 12, 9.5f);
       g.D(7, 10, 1.4f);
       g.D(11, 6.8f, 1.4f);
       g.D(16, 8, 1.4f);
       g.D(17, 13, 1.4f);
       g.L({{15, 21}, {12, 18}, {12, 16}, {14, 14}});
     }},
    {"headset",
     [](Grid& g) {
       g.L({{3, 14}, {3, 9}, {5, 5}, {9, 3}, {15, 3}, {19, 5}, {21, 9}, {21, 14}});
       g.B(3, 12, 5, 9);
       g.B(16, 12, 5, 9);
     }},
    {"chevron",
     [](Grid& g) {
       g.L({{6, 10}, {12, 16}, {18, 10}});
     }},
    {"download",
     [](Grid& g) {
       g.L({{12, 3}, {12, 16}});
       g.L({{7, 11}, {12, 16}, {17, 11}});
       g.L({{4, 17}, {4, 21}, {20, 21}, {20, 17}});
     }},
    {"bookmark",
     [](Grid& g) {
       // Placed from the size directly rather than on the grid.
       const float s = g.size, x0 = g.cx - 0.31f * s, x1 = g.cx + 0.31f * s;
       // At size 24 the outline is 14.88 points wide and 19.2 high. The notch lies 0.21 of the
       // size above the bottom edge, and the first point is repeated to close the path.
       const float y0 = g.cy - 0.4f * s, y1 = g.cy + 0.4f * s;
       IconShape p;
       p.kind = IconShape::Kind::path;
       p.width = 0.085f * s;
       p.points = {{x0, y0}, {x1, y0}, {x1, y1}, {g.cx, g.cy + 0.19f * s}, {x0, y1}, {x0, y0}};
       g.shapes.push_back(std::move(p));
     }},
}};

// Filled from icon_table, so it must stay defined below it: objects in one source file are
// initialised in order of definition.
const std::array<std::string_view, 43> names_of_table = [] {
  std::array<std::string_view, 43> n{};
  for (std::size_t i = 0; i < icon_table.size(); ++i)
    n[i] = icon_table[i].name;
  return n;
}();

}  // namespace

std::span<const std::string_view> icon_names() {
  return names_of_table;
}

std::vector<IconShape> icon_shapes(std::string_view name, float cx, float cy, float size) {
  for (const Entry& e : icon_table) {
    if (e.name == name) {
      Grid g{cx, cy, size / 24.0f, size, {}};
      e.build(g);
      return std::move(g.shapes);
    }
  }
  return {};
}

void paint_icon(const Painter& p, float cx, float cy, std::string_view name, float size,
                Color color) {
  if (color == kTransparent) return;
  std::vector<Vec2> pts;
  for (const IconShape& s : icon_shapes(name, cx, cy, size)) {
    pts.clear();
    for (IconPoint q : s.points)
      pts.push_back({q.x, q.y});
    const Stroke stroke{s.width, color};
    switch (s.kind) {
      case IconShape::Kind::path:
        // A size of zero or below gives a width that is not positive, and the stroked kinds are
        // then skipped; the filled kinds have no such test.
        if (s.width > 0) stroke_path(p, pts, s.closed, stroke);
        break;
      case IconShape::Kind::circle:
        // Circles and discs must carry one point and rectangles two opposite corners, as the Grid
        // helpers give them.
        if (s.width > 0) stroke_circle(p, pts[0], s.radius, stroke);
        break;
      case IconShape::Kind::disc:
        fill_circle(p, pts[0], s.radius, color);
        break;
      case IconShape::Kind::rect:
        if (s.width > 0)
          stroke_rect(p, {pts[0].x, pts[0].y, pts[1].x, pts[1].y}, s.rounding, stroke);
        break;
      case IconShape::Kind::filled_rect:
        fill_rect(p, {pts[0].x, pts[0].y, pts[1].x, pts[1].y}, s.rounding, color);
        break;
      case IconShape::Kind::filled_triangle:
        fill_convex(p, pts, color);
        break;
    }
  }
}

}  // namespace lumeko
