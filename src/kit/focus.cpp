#include "kit/focus.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <vector>

#include "gui/paint.h"
#include "ui/ui.h"

namespace lumeko::kit {
namespace {

struct FocusChain {
  std::uint64_t frame = ~std::uint64_t{0};  // the frame `order` is being collected for
  std::vector<WidgetId> order;              // this frame's stops, as drawn
  std::vector<WidgetId> previous;           // the last frame's
  WidgetId focused = 0;
  WidgetId anchor = 0;  // the stop Tab goes on from while nothing is focused
  bool by_keyboard = false;
  WidgetId arrived = 0, left = 0;  // this frame's Tab move
  bool pointer_pressed = false;    // a pointer button went down this frame
  bool pointer_claimed = false;    // ... on a stop
};

WidgetId chain_key() {
  return ImHashStr("kit/focus-chain");
}

bool pointer_went_down() {
  const ImGuiIO& io = ImGui::GetIO();
  return std::any_of(std::begin(io.MouseClicked), std::end(io.MouseClicked),
                     [](bool b) { return b; });
}

// Moves the focus along the previous frame's order; step +1 or -1.
void move_focus(FocusChain& c, int step) {
  const std::vector<WidgetId>& order = c.previous;
  if (order.empty()) return;
  const WidgetId from = c.focused ? c.focused : c.anchor;
  const auto at = std::find(order.begin(), order.end(), from);
  WidgetId to;
  if (at == order.end()) {
    to = step > 0 ? order.front() : order.back();
  } else {
    const auto n = static_cast<std::ptrdiff_t>(order.size());
    const std::ptrdiff_t i = (at - order.begin() + step + n) % n;
    to = order[static_cast<std::size_t>(i)];
  }
  c.left = c.focused;
  c.focused = c.anchor = c.arrived = to;
  c.by_keyboard = true;
}

// The chain, turned over to a new frame on the first use in that frame: the
// stops collected so far become the previous order and this frame's Tab is
// applied to them.
FocusChain& chain(GuiContext& ctx) {
  FocusChain& c = ctx.memory().get<FocusChain>(chain_key());
  const std::uint64_t frame = frame_number(ctx);
  if (c.frame == frame) return c;
  c.frame = frame;
  if (!c.order.empty()) c.previous.swap(c.order);
  c.order.clear();
  if (c.pointer_pressed && !c.pointer_claimed) c.focused = 0;
  c.arrived = c.left = 0;
  c.pointer_pressed = pointer_went_down();
  c.pointer_claimed = false;
  if (c.pointer_pressed) c.by_keyboard = false;
  const ImGuiIO& io = ImGui::GetIO();
  if (ImGui::IsKeyPressed(ImGuiKey_Tab, true) && !io.KeyCtrl && !io.KeyAlt) {
    move_focus(c, io.KeyShift ? -1 : +1);
    request_repaint(ctx);
  }
  return c;
}

bool activation_pressed() {
  return ImGui::IsKeyPressed(ImGuiKey_Enter, false) ||
         ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, false) ||
         ImGui::IsKeyPressed(ImGuiKey_Space, false);
}

// The current window lies under the top-most modal: its stops are out of the
// Tab order and take no keys while the modal is open.
bool under_modal() {
  ImGuiWindow* modal = ImGui::GetTopMostPopupModal();
  ImGuiWindow* window = ImGui::GetCurrentWindowRead();
  return modal && window && !ImGui::IsWindowWithinBeginStackOf(window, modal);
}

}  // namespace

FocusStop focus_stop(GuiContext& ctx, WidgetId id, StopKind kind) {
  FocusChain& c = chain(ctx);
  if (under_modal()) return {};
  c.order.push_back(id);
  FocusStop s;
  s.focused = id != 0 && c.focused == id;
  s.ring = s.focused && c.by_keyboard;
  s.arrived = id != 0 && c.arrived == id;
  s.left = id != 0 && c.left == id && !s.focused;
  s.activated = s.focused && !s.arrived && kind == StopKind::control && activation_pressed();
  return s;
}

void set_focus(GuiContext& ctx, WidgetId id, bool by_keyboard) {
  FocusChain& c = chain(ctx);
  if (c.focused != id) c.by_keyboard = false;
  c.focused = c.anchor = id;
  c.by_keyboard = c.by_keyboard || by_keyboard;
  c.pointer_claimed = true;
}

void drop_focus(GuiContext& ctx, WidgetId id) {
  FocusChain& c = chain(ctx);
  if (c.focused == id) c.focused = 0;
}

WidgetId focused_id(GuiContext& ctx) {
  return chain(ctx).focused;
}

bool has_keyboard_focus(GuiContext& ctx, WidgetId id) {
  return id != 0 && chain(ctx).focused == id;
}

void paint_focus_ring(const Painter& p, const Rect& body, float radius) {
  stroke_rect_inside(p, body.expand(3), radius + 3, {2, accent_color()});
}

void paint_focus_ring_circle(const Painter& p, Vec2 center, float radius) {
  stroke_circle(p, center, radius + 2, {2, accent_color()});
}

}  // namespace lumeko::kit
