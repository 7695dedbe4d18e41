// The picture of the tray popup.
#include <string>

#include "overlay/alpha_scope.h"
#include "tray/platform/popup.h"
#include "ui.h"
#include "ui_fox.h"
#include "ui_icons.h"
#include "ui_text.h"

namespace lumeko {

void paint_tray_popup(const Painter& p, const TrayPopup& popup, float opacity, float l) {
  AlphaScope fade(p, opacity);
  const std::size_t n = popup.rows.size();
  const float height = popup_height(n);
  const Color P = mix(sidebar_color(), background_color(), 0.55f);
  const Color A = readable_accent_color();
  fill_rect(p, {4, 4, kPopupWidth - 4, height - 4}, 19, P);
  fill_circle(p, {42, 38}, 22, mix(P, A, 0.12f));
  const Texture fox = fox_texture(*p.ctx, "brand-fox", A, sidebar_color());
  const float half = 15 + opacity;
  if (fox) paint_image(p, {42 - half, 38 - half, 42 + half, 38 + half}, fox);
  paint_text_at(p, {76, 28}, "Lumeko", 18, text_color(), true);
  const TrayStatus& s = popup.status;
  const char* status = s.in_call ? (s.muted ? "Микрофон выключен" : "В звонке")
                                 : (s.unread != 0 ? "Есть новые сообщения" : "Чаты и звонки");
  paint_text_at(p, {76, 49}, status, 12, muted_text_color(), false);
  if (s.unread != 0) {
    const Rect badge{207, 16, 243, 38};
    fill_rect(p, badge, 11, mix(P, A, 0.16f));
    paint_text_centered(p, badge, s.unread > 99 ? "99+" : std::to_string(s.unread), 12, A, true);
  }
  for (std::size_t i = 0; i < n; ++i) {
    const bool quit = i + 1 == n;
    const bool selected = popup.active && popup.index == i;
    const Color C = quit ? danger_color() : A;
    const float y = popup_row_top(i, n);
    if (i == 0 || quit) line_segment(p, {24, y - 6}, {238, y - 6}, {1, mix(P, text_color(), 0.1f)});
    if (selected) fill_rect(p, {12, y, 250, y + 38}, 11, mix(P, C, 0.14f * l));
    paint_icon(p, 36, y + 19, popup.rows[i].icon, 18, C);
    paint_text_at(p, {selected ? 58 + 2 * l : 58.0f, y + 19}, popup.rows[i].label, 14,
                  selected || quit ? C : text_color(), true);
  }
}

}  // namespace lumeko
