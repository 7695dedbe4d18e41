// The incoming-call card and the profile card header of the controls module.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gui/paint.h"
#include "gui/text_layout.h"
#include "kit/avatar.h"
#include "kit/buttons.h"
#include "kit/controls.h"
#include "kit/focus.h"
#include "kit/icons.h"
#include "kit/media.h"
#include "kit/text.h"
#include "kit/widget.h"
#include "profile/preferences.h"
#include "ui/ui.h"

namespace lumeko {

using kit::fade;

// Icon and text are centred as one group, the text starting 23 points after the group's left edge.
// A 77-point text makes a 100-point group, so the icon's centre lies 42 left of the card's centre
// and the text starts 27 left of it.
void paint_card_caption(const Painter& p, const Rect& card, float y, std::string_view text,
                        std::string_view icon, Color color, bool bold) {
  const Galley g = layout_line(*p.ctx, text, text_font(14, bold), color);
  const float line = card.top + y;
  const float left = card.center().x - (g.size.x + 23) / 2;
  paint_icon(p, left + 8, line, icon, 16, color);
  paint_galley(p, {left + 23, line - g.size.y / 2}, g, color);
}

namespace {

// Senses a 48-point square around c, while the painted disc grows from radius 23 to 24 with hover
// and so just reaches the square's sides.
bool round_button(GuiContext& ctx, Vec2 c, std::string_view id_text, std::string_view tip,
                  std::string_view icon, Color color) {
  const kit::Sensed s =
      kit::sense_click(ctx, Rect::from_center(c, {48, 48}), kit::widget_id(id_text));
  if (s.hovered) kit::tooltip(tip);
  const float t = hover_amount(ctx, s.id, s.hovered || s.held);
  const Painter p = window_painter(ctx);
  fill_circle(p, c, 23 + t, color);
  if (s.ring) kit::paint_focus_ring_circle(p, c, 24);
  paint_icon(p, c.x, c.y, icon, 23, content_color_on(color));
  return s.clicked;
}

}  // namespace

// Paints the whole card from the given time, so the caller must pass an advancing value for it to
// move. A null card is allowed and falls back to the initial avatar. The buttons only report their
// clicks; the caller acts on them.
CallCardResult incoming_call_card(GuiContext& ctx, float time, const Card* card,
                                  std::string_view user, std::string_view display,
                                  std::string_view status, bool muted) {
  // A 390-point screen gives a card of 358; the width stays between 320 and 416, even where the
  // screen is narrower than the card.
  const float W = std::clamp(screen_size(ctx).x - 32, 320.0f, 416.0f);
  const Rect C = kit::take_rect({W, 338});
  kit::sense_nothing(C);
  const float cx = C.center().x, cy = C.top + 113;
  const Painter p = window_painter(ctx);

  paint_card_caption(p, C, 31, "Входящий звонок", "phone", accent_color(), true);
  // Two rings run half a cycle apart. Each grows from radius 43 to 60 while its colour fades to
  // nothing, so the jump back to the start does not show on the outside.
  for (float k : {0.0f, 0.5f}) {
    const float v = time * 0.52f + k;
    const float ph = v - std::floor(v);
    const float r = 43 + 17 * ph;
    fill_circle(p, {cx, cy}, r, fade(accent_color(), 0.08f * (1 - ph)));
    stroke_circle(p, {cx, cy}, r, {1, fade(accent_color(), 0.52f * (1 - ph))});
  }
  for (int i = 0; i < 18; ++i) {
    const float fi = static_cast<float>(i);
    // The cosine gives a wave between 0 and 1 that lags 1.1 radians per bar and so travels
    // outwards; the second factor weakens it from 1 at the first bar to 1/18 at the last.
    const float e = (std::cos(-1.1f * fi + 5 * time) * 0.5f + 0.5f) * (1 - fi / 18);
    // This is half the bar's height. The 1.5 keeps a short bar visible where the wave is at zero.
    const float h = (std::sin(2.7f * fi) * 8 + 10) * e + 1.5f;
    const Stroke bar{2.4f, fade(accent_color(), 0.77f * e + 0.16f)};
    for (float side : {-1.0f, 1.0f}) {
      // The outermost bars stand 151 points from the centre, inside the 160 points of the
      // narrowest card.
      const float x = cx + side * (66 + 5 * fi);
      line_segment(p, {x, cy - h}, {x, cy + h}, bar);
    }
  }
  // Painted after the rings to hide their inner part; the avatar's radius of 39 leaves a 3-point
  // border of this disc.
  fill_circle(p, {cx, cy}, 42, background_color());
  if (card) {
    paint_avatar(*card, p, cx, cy, user, false, 39);
  } else {
    paint_initial_avatar(p, cx, cy, user, false, 39);
  }

  const float w = layout_line(ctx, display, text_font(23, true)).size.x;
  // The emoji status needs room beside the name, so the width includes it and the two are centred
  // together.
  const float extra = card && !card->emoji_status.empty() ? 36 : 2;
  const float name_w = std::min(w + extra, W - 42);
  Rect name = Rect::from_center({cx, C.top + 188}, {name_w, 32});
  paint_name_with_badge(card, p, name, display, 23, text_color(), true);
  const float hy = C.top + 215;
  paint_text_centered(p, {cx, hy, cx, hy}, "@" + std::string(user), 14, muted_text_color(), false);
  paint_card_caption(p, C, 249, status, muted ? "mute" : "mic", secondary_text_color(), false);

  CallCardResult out;
  out.declined = round_button(ctx, {cx - 64, C.top + 293}, "ring-decline", "Отклонить", "hangup",
                              danger_color());
  out.answered = round_button(ctx, {cx + 64, C.top + 293}, "ring-answer", "Ответить", "phone",
                              success_color());
  return out;
}

void profile_header(GuiContext& ctx, const Card& card, std::string_view user) {
  const float W = kit::available_width();
  // The cover takes a third of the width and 72 points follow below it: a width of 300 gives a
  // cover of 100 and a header of 172.
  const Rect R = kit::take_rect({W, 72 + W / 3});
  kit::sense_nothing(R);
  const Rect K{R.left, R.top, R.right, R.top + W / 3};
  const Color C = to_color(card.color);
  const Painter p = window_painter(ctx);
  fill_rect(p, R, 19, panel_color());
  // When no cover image is painted, the cover is filled with a dark tint of the profile colour and
  // 18 waves.
  if (!paint_cover_image(p, K, card.cover, false, 17)) {
    fill_rect(p, K, 17, mix(rgb(0x0E, 0x18, 0x2E), C, 0.22f));
    const Painter clipped = with_clip(p, K.shrink(1));
    // The 97 points bound 96 equal steps, so a wave reaches both edges; the buffer is overwritten
    // for each wave.
    std::vector<Vec2> line(97);
    for (int i = 0; i < 18; ++i) {
      const float fi = static_cast<float>(i);
      for (int k = 0; k <= 96; ++k) {
        const float fk = static_cast<float>(k) / 96;
        line[k] = {K.left + K.width() * fk,
                   K.center().y - 21 + 2.5f * fi + 19 * std::sin(0.14f * fi + 8 * fk)};
      }
      stroke_path(clipped, line, false, {1.2f, fade(C, 0.35f + 0.02f * fi)});
    }
  }
  // The avatar's centre lies 6 points below the cover, so it overlaps the cover's edge. The
  // panel-coloured disc leaves a 4-point gap around it.
  const Vec2 a{R.left + 57, K.bottom + 6};
  fill_circle(p, a, 42, panel_color());
  paint_avatar(card, p, a.x, a.y, user, true, 38);
  // A blank name (a no-break space too) gives way to the user name, without "@".
  const std::string_view shown =
      display_name_or_handle(card, user) == card.display ? std::string_view(card.display) : user;
  Rect name{R.left + 114, K.bottom + 6, R.right - 18, K.bottom + 34};
  paint_name_with_badge(&card, p, name, shown, 19, C, true);
  const std::string second = "@" + std::string(user) + "   ·   " + card.mood + "   " + card.status;
  paint_label(p, {R.left + 114, K.bottom + 34, R.right - 18, K.bottom + 58}, second, 13,
              muted_text_color(), false);
}

}  // namespace lumeko
