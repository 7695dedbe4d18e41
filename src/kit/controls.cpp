/*
 * Builds settings rows that take a rectangle from the current layout, sense it and paint it within
 * one call. The slider and the toggle change the caller's value before painting it, so the same
 * frame shows the result. Values stay with the caller; what lasts between frames is the animation
 * amounts and the identity of the one open drop-down list, held in the context's memory.
 * device_combo opens, draws and closes that list, while dropdown_open and device_combo_open only
 * look at the stored identity.
 */
#include "kit/controls.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "gui/modal.h"
#include "gui/paint.h"
#include "gui/text_layout.h"
#include "kit/field.h"
#include "kit/focus.h"
#include "kit/icons.h"
#include "kit/text.h"
#include "kit/widget.h"
#include "ui/ui.h"

namespace lumeko {

using kit::fade;

namespace {

constexpr std::string_view kDefaultDevice = "По умолчанию в системе";

// The one open drop-down list of a context.
struct OpenDropDown {
  // Zero means that no list is open; otherwise this is the id device_combo derives from its row
  // with "list".
  WidgetId id = 0;
};

WidgetId open_dropdown_key() {
  return ImHashStr("kit/open-dropdown");
}

// Returns a reference into the context's memory, so assigning to the result opens or closes a
// list.
WidgetId& open_dropdown(GuiContext& ctx) {
  return ctx.memory().get<OpenDropDown>(open_dropdown_key()).id;
}

// A plain label in the current layout, wrapped at the available width.
void layout_label(GuiContext& ctx, std::string_view text, float size, bool bold, Color color) {
  LayoutJob job;
  job.append(text, {text_font(size, bold), color});
  job.wrap.max_width = std::max(kit::available_width(), 1.0f);
  // The text is laid out before the rectangle is taken, because the height depends on how many
  // lines the wrapping gives.
  const Galley g = layout_text(ctx, job);
  const Rect r = kit::take_rect({std::max(g.size.x, 1.0f), std::max(g.size.y, 1.0f)});
  kit::sense_nothing(r);
  paint_galley(window_painter(ctx), r.min(), g, color);
}

}  // namespace

// Callers pass hovered or held, so a press keeps the highlight up even when the pointer is not
// counted as hovering, as in a slider drag that leaves the track.
float hover_amount(GuiContext& ctx, WidgetId id, bool hovered_or_pressed) {
  return kit::amount(ctx, id, "hover", hovered_or_pressed);
}

void hint_text(GuiContext& ctx, std::string_view text) {
  layout_label(ctx, text, 13, false, muted_text_color());
}

void section_title(GuiContext& ctx, std::string_view text) {
  layout_label(ctx, text, 15, true, text_color());
}

// Blends the frame from rest at t = 0, a sidebar fill with a divider border, to full highlight at
// t = 1. The glow reaches 2 points beyond r and is painted first so that the fill covers its
// middle.
void paint_row_frame(const Painter& p, const Rect& r, float t) {
  fill_rect(p, r.expand(2), 14, fade(accent_color(), 0.1f * t));
  fill_rect(p, r, 12, mix(sidebar_color(), accent_tint_color(), 0.45f * t));
  stroke_rect_inside(p, r, 12, {1, mix(divider_color(), accent_color(), 0.82f * t)});
}

bool row_button(GuiContext& ctx, std::string_view label, std::string_view icon, float width) {
  const Rect r = kit::take_rect({width, 36});
  // The label doubles as the identity, so a row whose label changes counts as a new widget with
  // its own hover amount.
  const kit::Sensed s = kit::sense_click(ctx, r, kit::widget_id(label));
  const float t = hover_amount(ctx, s.id, s.hovered || s.held);
  const float press = s.held ? 1.0f : 0.0f;
  const Painter p = window_painter(ctx);
  fill_rect(p, r.shrink(press), 12, mix(divider_color(), accent_tint_color(), t));
  stroke_rect_inside(p, r, 12, {1, fade(accent_color(), 0.66f * t)});
  if (s.ring) kit::paint_focus_ring(p, r, 12);
  const float w = layout_line(ctx, label, text_font(14, true)).size.x;
  const float room = r.width() - 14, c = r.center().x;
  float start;
  if (!icon.empty()) {
    // Icon and label are centred as one group, limited to the row less 14 points. In a 200-point
    // row an 80-point label gives a 105-point group starting 47.5 from the left edge; a 300-point
    // label is capped at 186 and starts 7 from it.
    const float x = c - std::min(w + 25, room) / 2;
    paint_icon(p, x + 8.5f, r.center().y, icon, 17, accent_color());
    start = x + 25;
  } else {
    start = c - std::min(w, room) / 2;
  }
  // The label's box ends 5 points before the row's right edge and keeps a width of at least 1,
  // however narrow the row is.
  paint_label(p, {start, r.top, start + std::max(r.right - start - 5, 1.0f), r.bottom}, label, 14,
              text_color(), true);
  return s.clicked;
}

void input_row(GuiContext& ctx, std::string_view id_text, std::string& text, std::string_view hint,
               std::size_t max_chars, bool multiline) {
  const Rect r = kit::take_rect({kit::available_width(), multiline ? 86.0f : 42.0f});
  // The row only reserves its space here; clicks and typing belong to the text entry placed inside
  // it under the same id.
  kit::sense_nothing(r);
  const WidgetId id = kit::widget_id(id_text);
  // Hover is tested on the rectangle itself, since the row is not a sensed widget. The flag lets
  // it count while another item is active.
  const bool over = ImGui::IsMouseHoveringRect(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom)) &&
                    ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  // The frame stays lit while the entry is active, wherever the pointer is.
  const float t = kit::amount(ctx, id, "row", kit::active_id() == id || over);
  paint_row_frame(window_painter(ctx), r, t);
  Rect inner{r.left + 13, r.top, r.right - 13, r.bottom};
  if (multiline) inner = {inner.left, r.top + 9, inner.right, r.bottom - 9};
  TextEntryOptions o;
  o.font = o.hint_font = text_font(15, false);
  o.text_color = text_color();
  o.hint_color = muted_text_color();
  o.max_chars = max_chars;
  o.multiline = multiline;
  o.rows = multiline ? 3 : 1;
  text_entry(ctx, inner, id, text, hint, o);
}

void slider_row(GuiContext& ctx, std::string_view label, float& value, float minimum, float maximum,
                std::string_view suffix) {
  const Rect r = kit::take_rect({kit::available_width(), 34});
  kit::sense_nothing(r);
  // A row of 269 points or less leaves the track no width: it then senses
  // nothing and slider_value_at never divides by its width.
  const Rect track{r.left + 187, r.top, r.right - 82, r.bottom};
  const kit::Sensed s =
      kit::sense_click(ctx, track, kit::widget_id(label), CursorShape::ResizeHorizontal);
  const float t = hover_amount(ctx, s.id, s.hovered || s.held);
  // The pointer sets the value for as long as the track is held, and positions beyond its ends
  // clamp to the limits. With a track from 200 to 400 and a range of 0 to 100, a pointer at 250
  // gives 25.
  if (s.held) {
    value = slider_value_at(ImGui::GetIO().MousePos.x, track.left, track.right, minimum, maximum);
  }
  // Arrow keys act only on the focused slider, one unit a press; ImGui repeats the press while a
  // key stays down.
  if (s.focused) {
    value = slider_step_keys(value, minimum, maximum, ImGui::IsKeyPressed(ImGuiKey_LeftArrow),
                             ImGui::IsKeyPressed(ImGuiKey_RightArrow));
  }
  const Painter p = window_painter(ctx);
  const float cy = r.center().y;
  paint_text_at(p, {r.left, cy}, label, 14, secondary_text_color(), false);
  // In a narrow row the track's right end lies left of its start; the bar then has zero width
  // instead of running backwards.
  const float bar_w = std::max(track.width(), 0.0f);
  const float half = (6 + t) / 2;
  const Rect bar{track.left, cy - half, track.left + bar_w, cy + half};
  fill_rect(p, bar, 5, divider_color());
  // The fraction comes from the updated, rounded value, so the knob snaps to whole units. On a
  // range of 0 to 4 a pointer 30% along gives 1.2, rounded to 1, and the knob sits at 25%.
  const float f = slider_fraction(value, minimum, maximum);
  const float knob_x = bar.left + f * bar_w;
  fill_rect(p, {bar.left, bar.top, knob_x, bar.bottom}, 5, accent_color());
  // Halo, light disc and accent core are painted back to front; the core is 3 points smaller in
  // radius, which leaves a light rim.
  fill_circle(p, {knob_x, cy}, 14, fade(accent_color(), 0.22f * t));
  fill_circle(p, {knob_x, cy}, 8 + t, text_color());
  fill_circle(p, {knob_x, cy}, 5 + t, accent_color());
  if (s.ring) kit::paint_focus_ring_circle(p, {knob_x, cy}, 14);
  const Rect box{r.right - 64, r.top + 2, r.right, r.top + 32};
  fill_rect(p, box, 10, mix(sidebar_color(), accent_tint_color(), t));
  paint_text_centered(p, box, slider_value_text(value, suffix), 13, text_color(), true);
}

// Returns true in the frame of the click, when value already holds its new state, so the caller
// must not flip it again.
bool toggle_row(GuiContext& ctx, bool& value, std::string_view label) {
  const Rect r = kit::take_rect({kit::available_width(), 32});
  const kit::Sensed s = kit::sense_click(ctx, r, kit::widget_id(label));
  const float h = hover_amount(ctx, s.id, s.hovered || s.held);
  // Flipping comes before the switch amount is read, so the knob starts towards its new side in
  // this frame.
  if (s.clicked) value = !value;
  const float o = kit::amount(ctx, s.id, "switch", value);
  const Painter p = window_painter(ctx);
  const float c = r.center().y;
  fill_rect(p, {r.left - 6, r.top - 1, r.right + 6, r.bottom + 1}, 10,
            fade(accent_color(), 0.07f * h));
  paint_label(p, {r.left, r.top, r.right - 55, r.top + 32}, label, 14,
              mix(secondary_text_color(), text_color(), h), false);
  fill_rect(p, {r.right - 44, c - 12, r.right, c + 12}, 12,
            mix(divider_color(), accent_color(), o));
  // The knob's centre travels from 32 to 12 points before the right edge, which is 12 points
  // inside either end of the 44-point switch.
  fill_circle(p, {r.right - 44 + 12 + 20 * o, c}, 8 + 0.7f * h, kWhite);
  if (s.ring) kit::paint_focus_ring(p, {r.right - 44, c - 12, r.right, c + 12}, 12);
  return s.clicked;
}

// Reports the clicked segment, the selected one included, and leaves the selection to the caller.
// The highlight moves once the caller passes the new index.
std::optional<std::size_t> segmented_control(GuiContext& ctx,
                                             std::span<const std::string_view> labels,
                                             std::size_t selected) {
  // An empty span has no first label to take the identity from and would make the segment width a
  // division by zero.
  if (labels.empty()) return std::nullopt;
  const Rect r = kit::take_rect({kit::available_width(), 42});
  kit::sense_nothing(r);
  const WidgetId id = kit::widget_id(labels[0]);
  const Painter p = window_painter(ctx);
  fill_rect(p, r, 13, sidebar_color());
  // The 8 points are a margin of 4 on each side. A 308-point row with three labels gives segments
  // of 100, and a highlight halfway between the second and third starts at 4 + 150 = 154.
  const float w = (r.width() - 8) / static_cast<float>(labels.size());
  const float pos =
      kit::animate_value(ctx, kit::derived_id(id, "highlight"), static_cast<float>(selected));
  fill_rect(p, {r.left + 4 + pos * w, r.top + 4, r.left + 4 + pos * w + w, r.top + 38}, 10,
            accent_tint_color());
  std::optional<std::size_t> clicked;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const float left = r.left + 4 + static_cast<float>(i) * w;
    const Rect seg{left, r.top + 4, left + w, r.top + 38};
    const kit::Sensed s = kit::sense_click(ctx, seg, kit::derived_id(id, static_cast<int>(i)));
    const float h = hover_amount(ctx, s.id, s.hovered || s.held);
    // The text colour follows the selected index at once, while the highlight behind it is still
    // sliding.
    paint_text_centered(p, seg, labels[i], 14,
                        i == selected ? accent_color() : mix(muted_text_color(), text_color(), h),
                        true);
    if (s.ring) kit::paint_focus_ring(p, seg, 10);
    if (s.clicked) clicked = i;
  }
  return clicked;
}

bool dropdown_open(GuiContext& ctx) {
  return open_dropdown(ctx) != 0;
}

bool device_combo_open(GuiContext& ctx, std::string_view icon) {
  // This must derive the id exactly as device_combo does, from the icon and then "list", or the
  // comparison fails for an open list.
  return open_dropdown(ctx) == kit::derived_id(kit::widget_id(icon), "list");
}

// The icon doubles as the row's identity, so combos shown together need different icons to have
// lists of their own. An empty selected stands for the system default.
void device_combo(GuiContext& ctx, std::string_view icon, std::string& selected,
                  std::span<const std::string> devices) {
  const Rect r = kit::take_rect({kit::available_width(), 44});
  const kit::Sensed s = kit::sense_click(ctx, r, kit::widget_id(icon));
  const WidgetId list_id = kit::derived_id(s.id, "list");
  WidgetId& open = open_dropdown(ctx);
  // Opening overwrites the stored id, which closes the list of another combo; a click on the row
  // of an open list stores zero.
  if (s.clicked) open = open == list_id ? 0 : list_id;
  const bool is_open = open == list_id;
  const float o = is_open ? 1.0f : hover_amount(ctx, s.id, s.hovered || s.held);
  const Painter p = window_painter(ctx);
  const float cy = r.center().y;
  paint_row_frame(p, r, o);
  paint_icon(p, r.left + 23, cy, icon, 19, accent_color());
  paint_label(p, {r.left + 44, r.top, r.right - 44, r.bottom},
              selected.empty() ? kDefaultDevice : std::string_view(selected), 14, text_color(),
              false);
  paint_icon(p, r.right - 23, cy, "chevron", 17, muted_text_color());
  if (s.ring) kit::paint_focus_ring(p, r, 12);
  if (!is_open) return;

  // The list: a floating area in front of everything, below the row.
  const float pad = 7, entry_h = 38;
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  const std::size_t count = devices.size() + 1;
  // The layout puts the item spacing between entries, so it counts one time fewer than the
  // entries. With five devices the six entries alone need 228 points, so the box stops at 202 plus
  // padding, 216 in all, and scrolls.
  const float content_h =
      static_cast<float>(count) * entry_h + static_cast<float>(count - 1) * spacing;
  const Vec2 size{r.width(), std::min(content_h, 202.0f) + 2 * pad};
  // Position and size are set in each frame the list is open, so it follows the row when the row
  // moves or changes width.
  ImGui::SetNextWindowPos(ImVec2(r.left, r.bottom + 4));
  ImGui::SetNextWindowSize(ImVec2(size.x, size.y));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(pad, pad));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 15);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, toolkit_color(panel_color()));
  ImGui::PushStyleColor(ImGuiCol_Border, toolkit_color(divider_color()));
  ImGui::PushStyleColor(ImGuiCol_ScrollbarGrab, toolkit_color(divider_color()));
  ImGui::PushStyleColor(ImGuiCol_ScrollbarGrabHovered,
                        toolkit_color(mix(divider_color(), accent_color(), 0.5f)));
  ImGui::PushStyleColor(ImGuiCol_ScrollbarGrabActive, toolkit_color(accent_color()));
  char name[32];
  // The id in the name gives each combo's list a window of its own, with its own scroll position.
  // Ten characters, eight digits and the terminator fit the buffer.
  std::snprintf(name, sizeof name, "##dropdown%08X", list_id);
  Rect area = Rect::from_size({r.left, r.bottom + 4}, size);
  // A list taller than its box scrolls, with the toolkit's scroll bar.
  if (ImGui::Begin(name, nullptr,
                   ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                       ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove |
                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing)) {
    // Raised in each frame, because a click in the window below would otherwise bring that one in
    // front of the list.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    // With the scroll bar the entries keep 3 points clear of it.
    const bool bar = ImGui::GetCurrentWindow()->ScrollbarY;
    const float w = std::min(r.width() - 2 * pad - 2, kit::available_width() - (bar ? 3.0f : 0.0f));
    const Painter lp = window_painter(ctx);
    for (std::size_t i = 0; i < count; ++i) {
      // Entry 0 is the system default with an empty value, so it shows as selected when selected
      // is empty; device i - 1 stands at entry i.
      const std::string_view value = i == 0 ? std::string_view() : std::string_view(devices[i - 1]);
      const Rect e = kit::take_rect({w, entry_h});
      const kit::Sensed es =
          kit::sense_click(ctx, e, kit::derived_id(list_id, static_cast<int>(i)));
      const bool is_selected = value == selected;
      const float eh = hover_amount(ctx, es.id, es.hovered || es.held);
      fill_rect(lp, e, 11, fade(accent_color(), is_selected ? 0.19f : 0.1f * eh));
      paint_label(lp, {e.left + 19, e.top, e.right - 19, e.bottom}, i == 0 ? kDefaultDevice : value,
                  14, is_selected ? accent_color() : text_color(), false);
      if (is_selected) paint_icon(lp, e.right - 13, e.center().y, "tick", 15, accent_color());
      if (es.ring) kit::paint_focus_ring(lp, e, 11);
      if (es.clicked) {
        selected = std::string(value);
        // is_open was read earlier, so the remaining entries are still painted in this frame and
        // the list is gone in the next.
        open = 0;
        // The entry goes with the list: the focus returns to the row.
        if (es.focused) kit::set_focus(ctx, s.id, es.ring);
      }
    }
  }
  // ImGui needs End after Begin even when Begin returns false. The pops match the five colours and
  // three style variables pushed above, and must change with them.
  ImGui::End();
  ImGui::PopStyleColor(5);
  ImGui::PopStyleVar(3);
  // A click counts when the button comes up, as the row's own click does, so
  // clicking the row closes the list instead of closing and reopening it.
  const ImVec2 m = ImGui::GetIO().MousePos;
  // The row's own click is left out because the release that opens the list happens outside its
  // area and would close it again in the same frame.
  if (!s.clicked && ImGui::IsMouseReleased(ImGuiMouseButton_Left) && !area.contains({m.x, m.y})) {
    open = 0;
  }
  // Escape closes the list, and only the list.
  if (ImGui::IsKeyPressed(ImGuiKey_Escape, false)) {
    open = 0;
    kit::set_focus(ctx, s.id, s.ring);
  }
  // While it is open, the window under it keeps its backdrop and Escape.
  note_popup_open(ctx);
}

}  // namespace lumeko
