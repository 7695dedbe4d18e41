/*
 * Senses and paints clickable buttons in one pass per frame. Each button first calls sense, which
 * yields the click state and two animated amounts for the widget's identity, then paints from
 * those amounts and returns the click. Sensing uses the caller's rectangle, while the body is
 * painted from an adjusted copy, so the animation does not move the clickable area. Painting runs
 * back to front: glow or fill first, then the focus ring, then the content.
 */
#include "kit/buttons.h"

#include "gui/paint.h"
#include "gui/text_layout.h"
#include "kit/focus.h"
#include "kit/icons.h"
#include "kit/widget.h"
#include "ui/ui.h"

namespace lumeko {
namespace {

struct Amounts {
  kit::Sensed s;
  float hover = 0, press = 0;
};

Amounts sense(GuiContext& ctx, const Rect& rect, std::string_view id_text) {
  Amounts a;
  a.s = kit::sense_click(ctx, rect, kit::widget_id(id_text));
  a.hover = kit::amount(ctx, a.s.id, "hover", a.s.hovered);
  a.press = kit::amount(ctx, a.s.id, "press", a.s.held);
  return a;
}

}  // namespace

Color content_color_on(Color fill) {
  return is_bright(fill) ? rgb(0x0D, 0x17, 0x29) : rgb(0xF8, 0xFB, 0xFF);
}

bool button(GuiContext& ctx, const Rect& rect, std::string_view id_text, std::string_view label,
            std::string_view icon, bool primary) {
  const Amounts a = sense(ctx, rect, id_text);
  const Painter p = window_painter(ctx);
  // A full press insets the body by 1.7 points and a full hover lifts it by 0.75, as y grows
  // downwards.
  const Rect body = rect.shrink(1.7f * a.press).translate({0, -0.75f * a.hover});
  if (a.hover > 0) fill_rect(p, body.expand(2), 16, kit::fade(accent_color(), 0.13f * a.hover));
  const Color fill = primary ? mix(accent_color(), text_color(), 0.14f * a.hover)
                             : mix(panel_color(), text_color(), 0.07f * a.hover);
  fill_rect(p, body, 14, fill);
  if (a.s.ring) kit::paint_focus_ring(p, body, 14);
  // Contrast is judged on the blended fill, since hovering moves it from the accent towards the
  // text colour.
  const Color content = primary ? content_color_on(fill) : text_color();
  const Vec2 c = body.center();
  if (!label.empty()) {
    const Galley g = layout_line(ctx, label, text_font(15, true), content);
    // Label and icon are centred as one group: a 60-point label makes 88, so the text starts 44
    // left of the centre and the icon's centre lies 79 after that start.
    const float total = g.size.x + (icon.empty() ? 0 : 28);
    const float left = c.x - total / 2;
    paint_galley(p, {left, c.y - g.size.y / 2}, g, content);
    if (!icon.empty()) paint_icon(p, left + g.size.x + 19, c.y, icon, 19, content);
  } else {
    paint_icon(p, c.x, c.y, icon, 21, content);
  }
  return a.s.clicked;
}

bool icon_button(GuiContext& ctx, const Rect& rect, std::string_view id_text, std::string_view icon,
                 std::string_view tip, Color color) {
  const Amounts a = sense(ctx, rect, id_text);
  if (a.s.hovered && !tip.empty()) kit::tooltip(tip);
  const Painter p = window_painter(ctx);
  fill_rect(p, rect.shrink(2 * a.press), 12, kit::fade(accent_color(), 0.15f * a.hover));
  if (a.s.ring) kit::paint_focus_ring(p, rect, 12);
  const Vec2 c = rect.center();
  paint_icon(p, c.x, c.y, icon, 20 + 1.5f * a.hover - 2 * a.press,
             mix(color, accent_color(), a.hover));
  return a.s.clicked;
}

bool call_button(GuiContext& ctx, const Rect& rect, bool in_call, bool voice_room) {
  // The identity stays the same in and out of a call, so the animation carries on when icon and
  // colour change.
  const Amounts a = sense(ctx, rect, "voice");
  const std::string_view tip = in_call      ? "Завершить звонок"
                               : voice_room ? "Войти в голосовой чат"
                                            : "Позвонить";
  if (a.s.hovered) kit::tooltip(tip);
  const Painter p = window_painter(ctx);
  const Color base = in_call ? danger_color() : accent_color();
  const Color fill = mix(base, text_color(), 0.12f * a.hover);
  const Rect body = rect.shrink(1.7f * a.press).translate({0, -1.0f * a.hover});
  fill_rect(p, body.expand(2), 15, kit::fade(fill, 0.14f * a.hover));
  fill_rect(p, body, 13, fill);
  if (a.s.ring) kit::paint_focus_ring(p, body, 13);
  const Vec2 c = body.center();
  paint_icon(p, c.x, c.y, in_call ? "hangup" : "phone", 21 + a.hover, content_color_on(fill));
  return a.s.clicked;
}

}  // namespace lumeko
