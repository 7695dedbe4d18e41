/*
 * Checks the icon set as plain geometry: icon_shapes takes a name, a centre and a size, and hands
 * back the shapes that the tests compare point by point, with no window or drawing. Icons are laid
 * out on a 24-unit grid whose middle, 12, lands on the given centre, so one unit is size / 24
 * points. The tests choose their centre and size to suit that: centre 12 with size 24 gives back
 * raw grid coordinates, while centre 0 leaves pure offsets that can be halved or measured with
 * hypot.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "kit/icons.h"

namespace lumeko {
namespace {

using Kind = IconShape::Kind;

// The set folds repeated names together, so a duplicate cannot help the count reach 43.
TEST(Icons, FortyThreeDistinctNamesEachDrawSomething) {
  std::set<std::string_view> names(icon_names().begin(), icon_names().end());
  EXPECT_EQ(names.size(), 43u);
  EXPECT_TRUE(names.contains("settings")) << "the management button's icon";
  for (std::string_view n : icon_names())
    EXPECT_FALSE(icon_shapes(n, 0, 0, 24).empty()) << n;
}

// Lookup is by exact spelling: a capital, a plural or a trailing space yields an empty list, as
// does the empty name.
TEST(Icons, UnknownOrDifferentlyCasedNamesDrawNothing) {
  for (std::string_view n : {"", "X", "Eye", "eyes", "bookmarks", "phone "}) {
    EXPECT_TRUE(icon_shapes(n, 12, 12, 24).empty()) << n;
  }
}

// Every point of every icon stays on the 24 x 24 grid (a mistyped coordinate
// would leave it); circles and discs included. The turned handset reaches a
// little past the corners and is checked against its unturned form instead.
TEST(Icons, EveryShapeStaysOnTheGrid) {
  for (std::string_view n : icon_names()) {
    if (n == "hangup") continue;
    for (const IconShape& s : icon_shapes(n, 12, 12, 24)) {
      for (IconPoint p : s.points) {
        // A round shape is given by its centre point, so its radius has to fit on both sides. The
        // 0.001 of slack absorbs float rounding; stroke width is not counted.
        EXPECT_GE(p.x - s.radius, -0.001f) << n;
        EXPECT_LE(p.x + s.radius, 24.001f) << n;
        EXPECT_GE(p.y - s.radius, -0.001f) << n;
        EXPECT_LE(p.y + s.radius, 24.001f) << n;
      }
    }
  }
}

TEST(Icons, SizeTwentyFourMapsGridUnitsToPoints) {
  // One unit is one point here, so grid 6 becomes 100 + (6 - 12) = 94 across and 50 - 6 = 44 down.
  auto s = icon_shapes("x", 100, 50, 24);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].kind, Kind::path);
  EXPECT_FALSE(s[0].closed);
  EXPECT_EQ(s[0].points, (std::vector<IconPoint>{{94, 44}, {106, 56}}));
  EXPECT_EQ(s[1].points, (std::vector<IconPoint>{{94, 56}, {106, 44}}));
  EXPECT_FLOAT_EQ(s[0].width, 1.75f);
}

// The field shape is an index into the list icon_shapes returns, so reordering an icon's shapes
// means updating its row.
struct ScaleCase {
  const char* name;
  std::size_t shape;
  float rounding_at_24, rounding_at_12;
};

// Size 12 halves offsets and strokes, but the B rectangles keep 3-point corners;
// "stop" and "chat" corners follow the unit, rounded to whole points.
TEST(Icons, HalfSizeHalvesOffsetsButKeepsFixedCorners) {
  const ScaleCase cases[] = {
      {"copy", 0, 3, 3},   {"lock", 0, 3, 3},   {"headset", 1, 3, 3}, {"mic", 0, 3, 3},
      {"screen", 0, 3, 3}, {"server", 2, 3, 3}, {"stop", 0, 2, 1},    {"chat", 0, 6, 3},
  };
  for (const auto& c : cases) {
    // Both sizes are centred on 0 because only offsets from the centre halve; any other centre
    // would add a constant to each point.
    auto big = icon_shapes(c.name, 0, 0, 24), small = icon_shapes(c.name, 0, 0, 12);
    ASSERT_EQ(big.size(), small.size()) << c.name;
    EXPECT_EQ(big[c.shape].rounding, c.rounding_at_24) << c.name;
    EXPECT_EQ(small[c.shape].rounding, c.rounding_at_12) << c.name;
    for (std::size_t i = 0; i < big.size(); ++i) {
      EXPECT_FLOAT_EQ(small[i].width, big[i].width / 2) << c.name;
      EXPECT_FLOAT_EQ(small[i].radius, big[i].radius / 2) << c.name;
      for (std::size_t k = 0; k < big[i].points.size(); ++k) {
        EXPECT_FLOAT_EQ(small[i].points[k].x, big[i].points[k].x / 2) << c.name;
        EXPECT_FLOAT_EQ(small[i].points[k].y, big[i].points[k].y / 2) << c.name;
      }
    }
  }
}

TEST(Icons, SlashedVariantsAddTheirSlashLast) {
  for (auto [base, slashed] : {std::pair{"eye", "hide"}, std::pair{"mic", "mute"}}) {
    auto b = icon_shapes(base, 12, 12, 24), s = icon_shapes(slashed, 12, 12, 24);
    // The base shapes must come first and in the same order, since the loop pairs them by index.
    ASSERT_EQ(s.size(), b.size() + 1) << slashed;
    for (std::size_t i = 0; i < b.size(); ++i)
      EXPECT_EQ(s[i].points, b[i].points) << slashed;
    EXPECT_EQ(s.back().points.size(), 2u);
    EXPECT_EQ(s.back().points.front().x, s.back().points.front().y) << "a diagonal slash";
  }
}

TEST(Icons, HandsetIsClosedAndHangupIsItTurnedBy135Degrees) {
  auto phone = icon_shapes("phone", 0, 0, 48), hang = icon_shapes("hangup", 0, 0, 48);
  ASSERT_EQ(phone.size(), 1u);
  ASSERT_EQ(hang.size(), 1u);
  EXPECT_TRUE(phone[0].closed);
  EXPECT_EQ(phone[0].points.size(), 21u);
  EXPECT_FLOAT_EQ(phone[0].width, 2.15f * 2);
  // Size 48 makes a unit two points, so this is grid point (3, 4): (3 - 12) * 2 = -18 and (4 - 12)
  // * 2 = -16.
  EXPECT_EQ(phone[0].points[0], (IconPoint{-18, -16}));
  for (std::size_t i = 0; i < 21; ++i) {
    const IconPoint p = phone[0].points[i], q = hang[0].points[i];
    EXPECT_NEAR(std::hypot(p.x, p.y), std::hypot(q.x, q.y), 1e-3);
    // The remainder folds the difference into -pi..pi, so a turn that atan2 reports as -225
    // degrees still compares equal to 135, which is 2.3561945 radians.
    const double turn = std::remainder(std::atan2(q.y, q.x) - std::atan2(p.y, p.x), 2 * M_PI);
    EXPECT_NEAR(turn, 2.3561945, 1e-4) << i;
  }
}

TEST(Icons, SpecialStrokeWidths) {
  auto gear = icon_shapes("gear", 0, 0, 48);
  ASSERT_EQ(gear.size(), 10u);
  // Shapes 2 to 9 are eight radial strokes, running from 7.5 to 10.4 units off the centre, doubled
  // at this size.
  for (std::size_t k = 2; k < 10; ++k) {
    EXPECT_FLOAT_EQ(gear[k].width, 6);
    EXPECT_NEAR(std::hypot(gear[k].points[0].x, gear[k].points[0].y), 15, 1e-3);
    EXPECT_NEAR(std::hypot(gear[k].points[1].x, gear[k].points[1].y), 20.8, 1e-3);
  }
  auto refresh = icon_shapes("refresh", 0, 0, 48);
  ASSERT_EQ(refresh.size(), 2u);
  EXPECT_EQ(refresh[0].points.size(), 31u);
  EXPECT_FLOAT_EQ(refresh[0].width, 4.3f);
  EXPECT_FLOAT_EQ(refresh[1].width, 3.5f);
  for (IconPoint p : refresh[0].points)
    EXPECT_NEAR(std::hypot(p.x, p.y), 16.8, 1e-3);

  // At size 100 the offsets read as hundredths of the size: 31 to each side, 40 up and down, 19
  // down to the notch. The path is not flagged closed, so it repeats its first point to finish the
  // outline.
  auto bookmark = icon_shapes("bookmark", 10, 20, 100);
  ASSERT_EQ(bookmark.size(), 1u);
  EXPECT_FALSE(bookmark[0].closed);
  EXPECT_FLOAT_EQ(bookmark[0].width, 8.5f);
  EXPECT_EQ(
      bookmark[0].points,
      (std::vector<IconPoint>{{-21, -20}, {41, -20}, {41, 60}, {10, 39}, {-21, 60}, {-21, -20}}));
}

TEST(Icons, FilledShapes) {
  auto play = icon_shapes("play", 12, 12, 24);
  ASSERT_EQ(play.size(), 1u);
  EXPECT_EQ(play[0].kind, Kind::filled_triangle);
  EXPECT_EQ(play[0].points, (std::vector<IconPoint>{{6, 4}, {20, 12}, {6, 20}}));
  auto more = icon_shapes("more", 12, 12, 24);
  ASSERT_EQ(more.size(), 3u);
  for (const auto& d : more) {
    EXPECT_EQ(d.kind, Kind::disc);
    EXPECT_FLOAT_EQ(d.radius, 1.8f);
  }
  auto stop = icon_shapes("stop", 12, 12, 24);
  EXPECT_EQ(stop[0].kind, Kind::filled_rect);
  // A rectangle is stored as two opposite corners, not four points.
  EXPECT_EQ(stop[0].points, (std::vector<IconPoint>{{5, 5}, {19, 19}}));
}

}  // namespace
}  // namespace lumeko
