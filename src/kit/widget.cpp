/*
 * Turns widget rectangles into ids, click results and animated values, over the toolkit's
 * immediate-mode calls. A widget takes its rectangle from the layout, senses clicks on it under an
 * id hashed from the current id stack, and keeps animation state in the context's memory under ids
 * derived from that one. Nothing is stored here between frames, so a widget must produce the same
 * id each frame to keep its focus and animations.
 */
#include "kit/widget.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "gui/fonts.h"
#include "gui/style.h"
#include "kit/focus.h"

namespace lumeko::kit {

WidgetId widget_id(std::string_view key) {
  return ImGui::GetID(key.data(), key.data() + key.size());
}

WidgetId widget_id(int index) {
  return ImGui::GetCurrentWindow()->GetID(index);
}

WidgetId derived_id(WidgetId parent, std::string_view kind) {
  return ImGui::GetIDWithSeed(kind.data(), kind.data() + kind.size(), parent);
}

WidgetId derived_id(WidgetId parent, int index) {
  return ImGui::GetIDWithSeed(index, parent);
}

Sensed sense_click(GuiContext& ctx, const Rect& r, WidgetId id, CursorShape cursor,
                   Focusable focusable) {
  Sensed s;
  s.id = id;
  s.rect = r;
  const ImRect bb(r.left, r.top, r.right, r.bottom);
  FocusStop stop;
  if (focusable == Focusable::yes) {
    // Registered before the clipping test, so that Tab also reaches a stop
    // scrolled out of view, and brings it into view.
    stop = focus_stop(ctx, id);
    if (stop.arrived) ImGui::ScrollToRect(ImGui::GetCurrentWindow(), bb);
  }
  // A clipped item leaves here with only id and rect set; its hovered, clicked and focused flags
  // stay false.
  if (!ImGui::ItemAdd(bb, id)) return s;
  s.clicked = ImGui::ButtonBehavior(bb, id, &s.hovered, &s.held, 0);
  if (s.hovered) set_cursor(ctx, cursor);
  if (focusable == Focusable::yes) {
    if (s.hovered && ImGui::GetIO().MouseClicked[ImGuiMouseButton_Left]) set_focus(ctx, id);
    s.clicked = s.clicked || stop.activated;
    s.focused = has_keyboard_focus(ctx, id);
    s.ring = s.focused && stop.ring;
  }
  return s;
}

void sense_nothing(const Rect& r) {
  ImGui::ItemAdd(ImRect(r.left, r.top, r.right, r.bottom), 0);
}

Rect take_rect(Vec2 size) {
  // Read before ItemSize, which moves the cursor past the item.
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::ItemSize(ImVec2(size.x, size.y));
  return Rect::from_size({pos.x, pos.y}, size);
}

float available_width() {
  return ImGui::GetContentRegionAvail().x;
}

float amount(GuiContext& ctx, WidgetId id, std::string_view kind, bool on) {
  return animate_bool(ctx, derived_id(id, kind), on);
}

namespace {
struct MovingValue {
  float from = 0, to = 0;
  double start = 0;
};
}  // namespace

float animate_value(GuiContext& ctx, WidgetId id, float target) {
  const double now = frame_time(ctx);
  MovingValue* m = ctx.memory().find<MovingValue>(id);
  // The first call shows the target at once: there is no earlier value to move from.
  if (!m) {
    ctx.memory().set(id, MovingValue{target, target, now});
    return target;
  }
  const float span = style(ctx).animation_time;
  const auto at = [&](double t) {
    if (span <= 0 || t - m->start >= span) return m->to;
    return m->from + (m->to - m->from) * static_cast<float>((t - m->start) / span);
  };
  // The braces read at(now) before the old record is overwritten, so a change of target midway
  // continues from the value on screen: halfway from 0 to 10, a new target 0 starts at 5.
  if (m->to != target) {
    *m = {at(now), target, now};
  }
  const float v = at(now);
  // Frames are requested only while the value is still moving.
  if (v != m->to) request_repaint(ctx);
  return v;
}

WidgetId active_id() {
  return ImGui::GetCurrentContext()->ActiveId;
}

Color fade(Color c, float f) {
  // Clamped before the cast, since converting an out-of-range float is undefined; 255 at 0.5 is
  // 127.5 and rounds to 128.
  const auto ch = [f](std::uint8_t v) {
    return static_cast<std::uint8_t>(std::clamp(std::round(v * f), 0.0f, 255.0f));
  };
  return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}

void tooltip(std::string_view text) {
  note_toolkit_text(text);
  // The length is passed because a view need not end in a zero, and the fixed format keeps percent
  // signs in the text literal.
  ImGui::SetTooltip("%.*s", static_cast<int>(text.size()), text.data());
}

}  // namespace lumeko::kit
