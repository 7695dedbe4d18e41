// Geometry of the window's own frame and of the sign-in page: the title bar's
// drag area and buttons, the resize borders, the card column and the card's
// modes. Pure; the screen and the window's hit test both read it.
#pragma once

#include "gui/geometry.h"
#include "os/gui/window.h"

namespace lumeko {

inline constexpr float kTitleBarHeight = 37;
inline constexpr float kResizeCorner = 8, kResizeEdge = 5;
inline constexpr float kDragRightMargin = 324;

// What a press at a point of the content does: the drag area moves the
// window, the borders resize it (only while not maximised).
os::HitArea window_hit_area(Vec2 point, Vec2 size, bool maximized);
// The cursor shown over a resize border.
CursorShape resize_cursor(os::HitArea area);

Rect title_drag_rect(float width);
// Window button i (0 minimise, 1 maximise, 2 close or hide to the tray).
Rect title_button_rect(float width, int i);

// The card column at the right of the sign-in page.
float card_column_width(float width);

enum class CardView { waiting, factor, sign_in, sign_up, reset };
float card_height(CardView view, bool reset_mode, bool sign_up);

// The start-up splash's opacity t seconds after the start (0 from 0.72 s).
float splash_opacity(double t);
inline constexpr double kSplashSeconds = 0.72;

}  // namespace lumeko
