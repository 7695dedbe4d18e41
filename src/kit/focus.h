// Keyboard focus across the kit's widgets.
//
// Every widget that can take the keyboard focus registers itself as a focus
// stop once per frame, in the order the screen draws it, so the order of the
// stops is the order of the screen's code. Tab moves the focus to the stop
// after the focused one in the previous frame's order, Shift+Tab to the one
// before it, wrapping at both ends; with nothing focused Tab goes on from the
// stop that had the focus last, or starts at the first. Enter and Space
// activate a focused control (a text entry takes them as its own keys).
// While a modal is open only the stops inside the top-most one count. A
// stop reached by the keyboard shows the focus ring until the pointer is
// pressed; a pointer press on a stop gives it the focus without the ring, one
// elsewhere takes the focus away.
//
// Text entries keep their focus as the toolkit's active item (kit/field.h);
// the focus here follows it and moves it when Tab arrives or leaves.
//
// The state lives in the GUI context's memory; nothing here is global.
#pragma once

#include "gui/context.h"
#include "gui/geometry.h"

namespace lumeko {

struct Painter;

namespace kit {

enum class StopKind {
  control,  // activated by Enter and Space
  entry,    // a text entry: Enter and Space are its own
};

struct FocusStop {
  bool focused = false;    // the keyboard focus is on the stop
  bool ring = false;       // it came by the keyboard: the widget paints the focus ring
  bool activated = false;  // a focused control: Enter or Space pressed this frame
  bool arrived = false;    // Tab moved the focus here this frame
  bool left = false;       // Tab moved the focus away from here this frame
};

// Registers the stop for this frame and tells how the focus stands for it.
FocusStop focus_stop(GuiContext& ctx, WidgetId id, StopKind kind = StopKind::control);

// Gives the stop the focus: by the pointer (no ring) or by the keyboard.
void set_focus(GuiContext& ctx, WidgetId id, bool by_keyboard = false);
// Takes the focus away when it is on the stop (the stop is still where Tab
// goes on from).
void drop_focus(GuiContext& ctx, WidgetId id);
// The focused stop, 0 for none.
WidgetId focused_id(GuiContext& ctx);
bool has_keyboard_focus(GuiContext& ctx, WidgetId id);

// The ring around a focused control's body: a 2-point accent band 1 point
// outside the body, its corners following the body's radius.
void paint_focus_ring(const Painter& p, const Rect& body, float radius);
void paint_focus_ring_circle(const Painter& p, Vec2 center, float radius);

}  // namespace kit
}  // namespace lumeko
