// The picture of the tray popup.
#include <algorithm>
#include <string>

#include "kit/fox.h"
#include "kit/icons.h"
#include "kit/text.h"
#include "overlay/alpha_scope.h"
#include "tray/platform/popup.h"
#include "ui/ui.h"
// The X11 headers come last: their macros (None, Status) clash with other names.
#include "os/gui/x11_tray.h"

namespace lumeko {

// Paints back to front: card, fox, header texts, badge, then rows. Positions are in points, and
// the selection's rectangle is the one handle_popup_input tests for hits, so the two must change
// together.
void paint_tray_popup(const Painter& p, const TrayPopup& popup, float opacity, float l) {
  AlphaScope fade(p, opacity);
  const std::size_t n = popup.rows.size();
  const float height = popup_height(n);
  const Color P = mix(sidebar_color(), background_color(), 0.55f);
  const Color A = readable_accent_color();
  fill_rect(p, {4, 4, kPopupWidth - 4, height - 4}, 19, P);
  fill_circle(p, {42, 38}, 22, mix(P, A, 0.12f));
  const Texture fox = fox_texture(*p.ctx, "brand-fox", A, sidebar_color());
  // The fox grows while the popup fades in: half its side goes from 15.38 at opacity 0.38 to 16 at
  // full opacity.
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
    // Separators stand above the first row and above quit, where popup_row_top leaves 10 extra
    // points.
    if (i == 0 || quit) line_segment(p, {24, y - 6}, {238, y - 6}, {1, mix(P, text_color(), 0.1f)});
    // As l goes from 0 to 1, the fill strengthens to a 14 % tint and the label moves 2 points to
    // the right.
    if (selected) fill_rect(p, {12, y, 250, y + 38}, 11, mix(P, C, 0.14f * l));
    paint_icon(p, 36, y + 19, popup.rows[i].icon, 18, C);
    paint_text_at(p, {selected ? 58 + 2 * l : 58.0f, y + 19}, popup.rows[i].label, 14,
                  selected || quit ? C : text_color(), true);
  }
}

os::IconPicture icon_picture_32(const Image& img) {
  os::IconPicture out;
  // The byte count must match the size exactly, since the loops below index the pixels without
  // further checks. A mismatch gives an empty picture.
  if (img.width <= 0 || img.height <= 0 ||
      img.rgba.size() != std::size_t(img.width) * std::size_t(img.height) * 4) {
    return out;
  }
  out.width = out.height = 32;
  out.rgba.resize(32 * 32 * 4);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      // Average the source pixels under the target pixel, weighting colour by alpha.
      const int x0 = x * img.width / 32, x1 = std::max(x0 + 1, (x + 1) * img.width / 32);
      // The max keeps at least one source pixel when the source is under 32 pixels: with a height
      // of 16, y = 0 would otherwise cover rows 0 to 0 and leave n at zero for the division below.
      const int y0 = y * img.height / 32, y1 = std::max(y0 + 1, (y + 1) * img.height / 32);
      double r = 0, g = 0, b = 0, a = 0;
      int n = 0;
      for (int sy = y0; sy < y1; ++sy) {
        for (int sx = x0; sx < x1; ++sx) {
          const std::uint8_t* p = &img.rgba[(std::size_t(sy) * img.width + sx) * 4];
          r += p[0] * p[3], g += p[1] * p[3], b += p[2] * p[3], a += p[3];
          ++n;
        }
      }
      std::uint8_t* q = &out.rgba[(std::size_t(y) * 32 + x) * 4];
      // One opaque red pixel averaged with a transparent one stays pure red at alpha 128, with no
      // dark fringe. Fully transparent targets keep the zeros from resize.
      if (a > 0) {
        q[0] = std::uint8_t(r / a + 0.5), q[1] = std::uint8_t(g / a + 0.5),
        q[2] = std::uint8_t(b / a + 0.5);
      }
      q[3] = std::uint8_t(a / n + 0.5);
    }
  }
  return out;
}

void update_tray_icon(TrayState& tray, bool muted, std::uint8_t overlay_row, bool animate) {
  TrayStatus& s = tray.status;
  const bool changed = s.muted != muted || s.overlay_row != overlay_row || s.animate != animate;
  s.muted = muted, s.overlay_row = overlay_row, s.animate = animate;
  if (changed) hide_tray_popup(tray);
  const std::uint32_t accent = pack(accent_color()), sidebar = pack(sidebar_color());
  // Unchanged colours end the call here, so repeated calls don't tint again. After redock has
  // dropped custom_icon, the test fails and the tinted picture is sent anew.
  if (tray.custom_icon && tray.custom_icon->accent == accent &&
      tray.custom_icon->sidebar == sidebar) {
    return;
  }
  hide_tray_popup(tray);
  if (!tray.window) return;
  const Image tinted = tint_brand_fox(readable_accent_color(), sidebar_color());
  if (tinted.rgba.size() < 65536) return;  // no picture: the next call tries again
  os::IconPicture picture = icon_picture_32(tinted);
  const Color back = sidebar_color();
  picture.back_r = back.r, picture.back_g = back.g, picture.back_b = back.b;
  tray.window->set_picture(picture);
  // Stores the plain accent, not the readable one used for tinting, because the comparison above
  // is made with the plain one.
  tray.custom_icon = CustomTrayIcon{accent, sidebar, std::move(picture)};
}

}  // namespace lumeko
