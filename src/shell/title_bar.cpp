/*
 * Turns window sizes, points and card modes into rectangles, hit areas, cursors and opacity,
 * keeping no state between calls. The hit test ranks resize borders above the drag area, and its
 * result can be passed on to choose the cursor.
 */
#include "shell/title_bar.h"

#include <algorithm>

namespace lumeko {

Rect title_drag_rect(float width) {
  return {6, 5, width - kDragRightMargin, kTitleBarHeight};
}

// Buttons are 38 wide with gaps of 4. At width 1000 they start at 869, 911 and 953, and the last
// ends 9 before the edge.
Rect title_button_rect(float width, int i) {
  const float x = width - 131 + 42 * float(i);
  return {x, 5, x + 38, 33};
}

os::HitArea window_hit_area(Vec2 p, Vec2 size, bool maximized) {
  using os::HitArea;
  const float w = size.x, h = size.y;
  if (!maximized && p.x >= 0 && p.y >= 0 && p.x < w && p.y < h) {
    const bool left = p.x < kResizeCorner, right = p.x >= w - kResizeCorner;
    const bool top = p.y < kResizeCorner, bottom = p.y >= h - kResizeCorner;
    // Corners come before edges because they overlap: (3, 6) lies in the left edge too, but must
    // resize diagonally.
    if (top && left) return HitArea::ResizeTopLeft;
    if (top && right) return HitArea::ResizeTopRight;
    if (bottom && left) return HitArea::ResizeBottomLeft;
    if (bottom && right) return HitArea::ResizeBottomRight;
    if (p.y < kResizeEdge) return HitArea::ResizeTop;
    if (p.y >= h - kResizeEdge) return HitArea::ResizeBottom;
    if (p.x < kResizeEdge) return HitArea::ResizeLeft;
    if (p.x >= w - kResizeEdge) return HitArea::ResizeRight;
  }
  if (title_drag_rect(w).contains(p)) return HitArea::Drag;
  return HitArea::Normal;
}

CursorShape resize_cursor(os::HitArea area) {
  using os::HitArea;
  switch (area) {
    case HitArea::ResizeTop:
    case HitArea::ResizeBottom:
      return CursorShape::ResizeVertical;
    case HitArea::ResizeLeft:
    case HitArea::ResizeRight:
      return CursorShape::ResizeHorizontal;
    case HitArea::ResizeTopLeft:
    case HitArea::ResizeBottomRight:
      return CursorShape::ResizeNwSe;
    case HitArea::ResizeTopRight:
    case HitArea::ResizeBottomLeft:
      return CursorShape::ResizeNeSw;
    default:
      return CursorShape::Default;
  }
}

float card_column_width(float width) {
  // A width of 1000 gives 443; below about 959 the column stays at 425, above about 1196 at 530.
  return std::clamp(0.443f * width, 425.0f, 530.0f);
}

float card_height(CardView view, bool reset_mode, bool sign_up) {
  (void)view;
  // Reset mode wins when both flags are set.
  if (reset_mode) return 520;
  if (sign_up) return 474;
  return 414;
}

float splash_opacity(double t) {
  // Stays at 1 until 0.47 s, then falls to 0 within a quarter second; at 0.595 s it is 0.5.
  return float(std::min(1.0, std::max(0.0, (kSplashSeconds - t) * 4)));
}

}  // namespace lumeko
