// Small pieces every widget of the kit is made of, on top of the GUI toolkit:
// identities derived from the enclosing area, click sensing on a rectangle,
// taking a rectangle from the current layout, animated amounts per kind and
// translucent colours.
#pragma once

#include <string_view>

#include "gui/context.h"
#include "gui/geometry.h"

namespace lumeko::kit {

// The identity of a key inside the current area (the toolkit's id stack).
WidgetId widget_id(std::string_view key);
WidgetId widget_id(int index);
// A second identity of a widget for one kind of remembered value ("hover",
// "press", "focus", "list" ...), or for one of its parts by index.
WidgetId derived_id(WidgetId parent, std::string_view kind);
WidgetId derived_id(WidgetId parent, int index);

struct Sensed {
  WidgetId id = 0;
  Rect rect;
  bool hovered = false;  // pointer over it and nothing blocks it
  bool held = false;     // primary button held down on it (pressing or dragging)
  bool clicked = false;  // primary click or keyboard activation this frame
  bool focused = false;  // the keyboard focus is on it (kit/focus.h)
  bool ring = false;     // ... reached by the keyboard: paint the focus ring
};

enum class Focusable { yes, no };

// Registers the rectangle under the id for this frame and senses clicks on it;
// `cursor` is shown while hovered. A focusable one is a focus stop: Tab can
// reach it, a press gives it the focus, and Enter or Space while it has the
// focus click it.
Sensed sense_click(GuiContext& ctx, const Rect& r, WidgetId id,
                   CursorShape cursor = CursorShape::PointingHand,
                   Focusable focusable = Focusable::yes);
// Registers a rectangle that senses nothing.
void sense_nothing(const Rect& r);

// Takes a rectangle of the size at the current layout position and moves the
// layout on; the available width of the layout.
Rect take_rect(Vec2 size);
float available_width();

// The amount (0..1) that follows `on` over the style's animation time, kept
// under the widget's identity for that kind.
float amount(GuiContext& ctx, WidgetId id, std::string_view kind, bool on);

// A number that moves linearly toward `target` over the style's animation
// time whenever the target changes (at once when that time is 0).
float animate_value(GuiContext& ctx, WidgetId id, float target);

// The toolkit's active item (a pressed widget or the text entry being edited).
WidgetId active_id();

// Every channel times f, rounded and clamped: c made translucent.
Color fade(Color c, float f);

// The toolkit's hover tooltip.
void tooltip(std::string_view text);

inline Vec2 to_vec(float x, float y) {
  return {x, y};
}

}  // namespace lumeko::kit
