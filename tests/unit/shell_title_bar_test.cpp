// The window frame's geometry: which press moves or resizes the window, and
// the sign-in page's card column and splash.
#include <gtest/gtest.h>

#include "shell/title_bar.h"

namespace lumeko {
namespace {

using os::HitArea;

// Checks the frame's calculations by value, without opening a window: a point and the window size
// give a hit area, a hit area gives a cursor, the window width gives the card column, and a time
// gives the splash opacity. The calls are independent of each other, so the cases sit on both
// sides of each boundary.
TEST(ShellWindowFrame, HitAreas) {
  // At this size the right and bottom corners are tested at 1128 and 746, 8 in from the edge,
  // while a plain edge reacts only within 5. So (7.9, 7.9) is a corner although neither edge alone
  // would react there.
  const Vec2 size{1136, 754};
  struct Case {
    Vec2 point;
    bool maximized;
    HitArea area;
  } cases[] = {
      {{0, 0}, false, HitArea::ResizeTopLeft},
      {{7.9f, 7.9f}, false, HitArea::ResizeTopLeft},
      {{1128, 0}, false, HitArea::ResizeTopRight},
      {{0, 746}, false, HitArea::ResizeBottomLeft},
      {{1135, 753}, false, HitArea::ResizeBottomRight},
      {{500, 0}, false, HitArea::ResizeTop},
      {{500, 4.9f}, false, HitArea::ResizeTop},
      {{500, 5}, false, HitArea::Drag},
      {{500, 750}, false, HitArea::ResizeBottom},
      {{2, 300}, false, HitArea::ResizeLeft},
      {{1133, 300}, false, HitArea::ResizeRight},
      {{6, 20}, false, HitArea::Drag},
      {{1136 - 324 - 0.1f, 20}, false, HitArea::Drag},
      {{1136 - 324, 20}, false, HitArea::Normal},  // the drag area ends 324 before the edge
      {{1100, 20}, false, HitArea::Normal},        // window buttons
      {{500, 37}, false, HitArea::Normal},         // below the title bar
      {{500, 400}, false, HitArea::Normal},
      // Maximised: no border reacts, the drag area still does.
      {{0, 0}, true, HitArea::Normal},
      {{500, 1}, true, HitArea::Normal},
      {{1135, 300}, true, HitArea::Normal},
      {{500, 20}, true, HitArea::Drag},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.point.x << "," << c.point.y << " max " << c.maximized);
    EXPECT_EQ(window_hit_area(c.point, size, c.maximized), c.area);
  }
}

TEST(ShellWindowFrame, ResizeCursors) {
  EXPECT_EQ(resize_cursor(HitArea::ResizeTop), CursorShape::ResizeVertical);
  EXPECT_EQ(resize_cursor(HitArea::ResizeLeft), CursorShape::ResizeHorizontal);
  EXPECT_EQ(resize_cursor(HitArea::ResizeTopLeft), CursorShape::ResizeNwSe);
  EXPECT_EQ(resize_cursor(HitArea::ResizeBottomRight), CursorShape::ResizeNwSe);
  EXPECT_EQ(resize_cursor(HitArea::ResizeTopRight), CursorShape::ResizeNeSw);
  EXPECT_EQ(resize_cursor(HitArea::ResizeBottomLeft), CursorShape::ResizeNeSw);
}

TEST(ShellWindowFrame, CardColumn) {
  struct Case {
    float width, column;
  } cases[] = {{900, 425},       {959, 425},  {1136, 503.248f},
               {1196, 529.828f}, {1197, 530}, {1600, 530}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    EXPECT_NEAR(card_column_width(c.width), c.column, 0.01f);
  }
}

// Opaque up to 0.47, gone from 0.72; halfway, at 0.595, the opacity is 0.5.
TEST(ShellWindowFrame, SplashFades) {
  struct Case {
    double t;
    float opacity;
  } cases[] = {{0, 1}, {0.47, 1}, {0.595, 0.5f}, {0.72, 0}, {2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_NEAR(splash_opacity(c.t), c.opacity, 1e-4f);
  }
}

}  // namespace
}  // namespace lumeko
