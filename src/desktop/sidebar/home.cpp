// The home page.
#include "desktop/sidebar/home.h"

#include <algorithm>

#include "desktop/fox/mascot.h"
#include "gui/paint.h"
#include "kit/buttons.h"
#include "kit/icons.h"
#include "kit/text.h"
#include "kit/widget.h"
#include "ui/ui.h"

namespace lumeko {

// Lays out and paints the start page: a centred card with a heading, a hint and buttons, and a
// mascot or icon above it. The geometry is computed first, without drawing, from the page's
// rectangle and the theme's fox size, and both the painting and the mascot take their positions
// from it. The selected tab decides the texts and which dialog a button opens.
HomeGeometry home_geometry(const Rect& main, float fox_size) {
  HomeGeometry g;
  const float W = main.width(), H = main.height();
  g.cx = (main.left + main.right) / 2;
  g.a = (main.top + main.bottom) / 2 - 91;
  // The card keeps 15 points of margin on either side up to a width of 469: a page 400 wide gives
  // a half width of 185, one 600 wide gives 234.5.
  g.half = std::min(W - 30, 469.0f) / 2;
  g.card = {g.cx - g.half, g.a + 103, g.cx + g.half, g.a + 295};
  // The smaller of the two scales wins, so a large fox from the theme still shrinks on a low page.
  // Size 120 on a height of 308 gives min(1.2, 0.8) = 0.8.
  const float k =
      std::min(std::clamp(fox_size / 100, 0.72f, 1.35f), std::clamp(H / 385, 0.65f, 1.35f));
  // A smaller fox is centred lower, closer to the card: scale 1.2 puts it at `a`, 0.8 puts it 34
  // points below.
  g.fox_y = g.a + (1.2f - k) * 85;
  return g;
}

namespace {

// The fox above the card, or the chat icon where the mascot is switched off.
void mascot_or_icon(DesktopState& desktop, GuiContext& ctx, const Painter& p, const Rect& main,
                    const HomeGeometry& g) {
  if (!active_theme(desktop).mascot) {
    paint_icon(p, g.cx, g.a, "chat", 68, accent_color());
    return;
  }
  SessionState& s = desktop.session_state;
  FoxJobs jobs;
  // Without a reader the mascot gets empty jobs.
  if (s.reader) jobs = {s.reader->runtime, s.reader->wake_ui};
  fox_mascot(desktop.fox_state, ctx, main, {g.cx, g.fox_y}, s, desktop.dialog != DialogKind::none,
             jobs);
}

}  // namespace

void home_page(DesktopState& desktop, GuiContext& ctx, Rect main) {
  const Theme& theme = active_theme(desktop);
  const HomeGeometry g = home_geometry(main, theme.fox_size);
  const Painter p = with_clip(window_painter(ctx), main);
  // The shadow goes first, shifted down by 5, so the card painted over it leaves just the lower
  // edge visible.
  fill_rect(p, g.card.translate({0, 5}), 25, Color{0, 0, 0, 20});
  fill_rect(p, g.card, 25, kit::fade(sidebar_color(), (is_light_theme() ? 224 : 210) / 255.0f));
  stroke_rect_inside(p, g.card, 25, {1, kit::fade(text_color(), 0.13f)});
  mascot_or_icon(desktop, ctx, p, main, g);
  const bool groups = desktop.groups_tab;
  paint_text_centered(p, {main.left, g.a + 127, main.right, g.a + 165},
                      groups ? "Соберите друзей" : "Начните разговор", 26, text_color(), true);
  paint_text_centered(p, {main.left, g.a + 176.5f, main.right, g.a + 196.5f},
                      groups ? "До 32 участников в сообществе и до 8 в звонке"
                             : "Найдите собеседника или выберите чат слева",
                      15, secondary_text_color(), false);
  const float top = g.a + 227, bottom = g.a + 271;
  if (groups) {
    if (button(ctx, {g.cx - 170, top, g.cx - 6, bottom}, "create-main", "Создать", "plus", true))
      open_dialog(desktop, DialogKind::create_group);
    if (button(ctx, {g.cx + 6, top, g.cx + 170, bottom}, "join-main", "Вступить", "right", false))
      open_dialog(desktop, DialogKind::join_group);
  } else if (button(ctx, {g.cx - 95, top, g.cx + 95, bottom}, "find-main", "Новый чат", "plus",
                    true)) {
    open_dialog(desktop, DialogKind::new_chat);
  }
}

}  // namespace lumeko
