// The overlay's content and its settings page.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "kit/avatar.h"
#include "kit/controls.h"
#include "kit/icons.h"
#include "kit/text.h"
#include "overlay/alpha_scope.h"
#include "overlay/overlay.h"
#include "ui/ui.h"

namespace lumeko {
namespace {

// A colour faded to f: every channel, alpha included, times f, rounded.
Color faded(Color c, float f) {
  // Rounds to nearest: 200 at f = 0.13 gives 26. The clamp lets an f above 1 saturate at 255
  // instead of wrapping in the byte.
  auto ch = [f](std::uint8_t v) {
    return static_cast<std::uint8_t>(std::clamp(std::floor(v * f + 0.5f), 0.0f, 255.0f));
  };
  return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}

// A line across an icon of the given size in points.
void cross_out(const Painter& p, float qx, float qy, float size, float s) {
  // The line runs 0.4 of the icon size each way from its centre, 6 points for a 15 point icon. The
  // caller passes a size that is already scaled, so s affects just the stroke width.
  const float d = 0.4f * size;
  line_segment(p, {qx - d, qy - d}, {qx + d, qy + d}, {1.5f * s, danger_color()});
}

}  // namespace

// Draws back to front: panel, header, then one cell per entry, all inside a clip of overlay_size.
// Lengths are design units times s. The settings page calls it with sample entries, so a layout
// change here shows in the preview too.
void paint_overlay(const Options& options, const Painter& painter, Vec2 corner,
                   const std::vector<OverlayEntry>& entries, bool animate) {
  if (entries.empty()) return;
  // Both options are limited here as well, whatever value is stored: the scale ends in 0.7..1.5
  // and the opacity in 0.1..1, so a stored opacity of 0 still paints at a tenth.
  const float s = static_cast<float>(std::clamp<int>(options.scale, 70, 150)) / 100.0f;
  const float o = static_cast<float>(std::clamp<int>(options.opacity, 10, 100)) / 100.0f;
  // Cells stop at eight, while the badge below prints the full number of entries.
  const std::size_t n = std::min<std::size_t>(entries.size(), 8);
  const Vec2 size = overlay_size(options, entries.size());
  const Painter p = with_clip(painter, {corner.x, corner.y, corner.x + size.x, corner.y + size.y});
  const float px = corner.x + 2 * s, py = corner.y + 2 * s, pr = corner.x + size.x - 2 * s;
  const Color A = ui_colors().accent;
  const Color K = mix(ui_colors().sidebar, A, 0.048f);
  const double t = frame_time(*p.ctx);

  // The panel follows the most visible entry, so it stays until the last one has faded out.
  float F = 0;
  for (const OverlayEntry& e : entries)
    F = std::max(F, e.fade);
  // Truncated to a whole byte: F = 1 and o = 0.5 give 127. The panel colour is then scaled by
  // 127/255 in all four channels, which makes it premultiplied.
  const int alpha = static_cast<int>(std::clamp(255.0f * F * o, 0.0f, 255.0f));
  const Color panel = faded(Color{K.r, K.g, K.b, 255}, static_cast<float>(alpha) / 255.0f);
  if (alpha > 0) {
    const float radius = static_cast<float>(std::clamp(static_cast<int>(15 * s), 0, 255));
    fill_rect(p, {px, py, pr, corner.y + size.y - 2 * s}, radius, panel);
  }

  if (!options.icons) {
    // The header shares the panel's factor F * o, while each entry below gets its own fade * o, so
    // one member can fade out under a steady header.
    AlphaScope header(p, F * o);
    paint_icon(p, px + 19 * s, py + 14 * s, "phone", 13 * s, A);
    paint_text_at(p, {px + 33 * s, py + 14 * s}, options.speakers ? "Говорят" : "В звонке",
                  11.5f * s, secondary_text_color(), true);
    const Rect badge{pr - 20 * s - 11 * s, py + 14 * s - 8 * s, pr - 20 * s + 11 * s,
                     py + 14 * s + 8 * s};
    fill_rect(p, badge, 7 * s, faded(A, 0.13f));
    paint_text_centered(p, badge, std::to_string(entries.size()), 11 * s, A, true);
  }

  for (std::size_t i = 0; i < n; ++i) {
    const OverlayEntry& e = entries[i];
    AlphaScope scope(p, e.fade * o);
    const float fi = static_cast<float>(i);
    // Icon mode is a row and list mode a column, both with a step of 34 units: at scale 1 the
    // third entry is centred 90 units right of the panel edge, or 115 below it. The term with 1 -
    // fade starts an entry 4 units low and lifts it into place as it appears.
    const float cx = options.icons ? px + s * (22 + 34 * fi) : px + 23 * s;
    const float cy = options.icons ? py + s * (22 + 4 * (1 - e.fade))
                                   : py + s * (47 + 34 * fi + 4 * (1 - e.fade));
    if (!options.icons && e.emphasis > 0) {
      fill_rect(p, {px + 5 * s, cy - 15.5f * s, pr - 5 * s, cy + 15.5f * s},
                static_cast<float>(static_cast<int>(10 * s)), faded(A, 0.13f * e.emphasis));
    }
    // The radius of 13.4 against the avatar's 11.4 keeps the ring outside the picture.
    if (e.emphasis > 0) stroke_circle(p, {cx, cy}, 13.4f * s, {1.7f * s, faded(A, e.emphasis)});
    if (e.card) {
      paint_avatar(*e.card, p, cx, cy, e.user_name, false, 11.4f * s);
    } else {
      paint_initial_avatar(p, cx, cy, e.user_name, false, 11.4f * s);
    }
    if (options.icons) {
      // Muted wins over silenced when both hold. The disc in the panel colour separates the small
      // icon from the avatar beneath it.
      if (e.muted || e.silenced) {
        fill_circle(p, {cx + 9 * s, cy + 9 * s}, 7 * s, K);
        paint_icon(p, cx + 9 * s, cy + 9 * s, e.muted ? "mute" : "headset", 10 * s, danger_color());
        if (!e.muted) cross_out(p, cx + 9 * s, cy + 9 * s, 10 * s, s);
      }
      // Icon mode has no label or bars, and so skips the repaint request that drives the bars.
      continue;
    }
    paint_label(p, {cx + 20 * s, cy - 14 * s, pr - 35 * s, cy + 14 * s}, e.label, 13 * s,
                mix(text_color(), A, 0.64f * e.emphasis), true);
    const float qx = pr - 21 * s;
    if (e.muted) {
      paint_icon(p, qx, cy, "mute", 15 * s, danger_color());
    } else if (e.silenced) {
      paint_icon(p, qx, cy, "headset", 15 * s, danger_color());
      cross_out(p, qx, cy, 15 * s, s);
    } else if (e.emphasis > 0) {
      // Five bars, tallest in the middle: at full emphasis without movement the half heights are
      // 6.75 units at the centre and 3.35 at the ends. The wave adds at most 1.7 either way, so
      // the height stays positive.
      for (int j = -2; j <= 2; ++j) {
        const float b = animate ? 1.7f * std::sin(2.35f * j + 10 * static_cast<float>(t)) : 0.0f;
        const float half = s * (e.emphasis * (5.6f - 1.7f * std::abs(j) + b) + 1.15f);
        const float x = qx + 3.5f * s * j;
        fill_rect(p, {x - 1.1f * s, cy - half, x + 1.1f * s, cy + half}, 2, faded(A, e.emphasis));
      }
    }
    // Asks for the next frame in 50 ms, about 20 per second, to keep the bars moving while someone
    // speaks.
    if (animate && e.speaking) request_repaint_after(*p.ctx, 0.05);
  }
}

void overlay_settings_page(Options& o, GuiContext& ctx, const std::string& own_name,
                           const Card& own_card, const std::string& wallpaper, bool animation,
                           const WallpaperPainter& paint_wallpaper) {
  // The sliders work on floats, so the byte options are copied out here and written back rounded
  // below.
  float opacity = o.opacity, scale = o.scale;
  slider_row(ctx, "Непрозрачность", opacity, 10, 100, " %");
  slider_row(ctx, "Масштаб", scale, 70, 150, " %");
  o.opacity = static_cast<std::uint8_t>(std::clamp(std::round(opacity), 0.0f, 255.0f));
  o.scale = static_cast<std::uint8_t>(std::clamp(std::round(scale), 0.0f, 255.0f));
  toggle_row(ctx, o.speakers, "Только говорящие");
  toggle_row(ctx, o.icons, "Только аватары");
  toggle_row(ctx, o.follow, "Следовать за активным монитором");
  static constexpr std::array<std::string_view, 4> corners = {"Слева вверху", "Справа вверху",
                                                              "Слева внизу", "Справа внизу"};
  if (auto chosen = segmented_control(ctx, corners, overlay_corner(o))) {
    choose_overlay_corner(o, *chosen);
  }
  hint_text(
      ctx,
      "Перетащите оверлей на макете экрана. Ctrl + Shift + O скрывает и возвращает его в звонке.");

  // The mock-up of the screen.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The toolkit asserts on an invisible button of zero width, hence the minimum of one point.
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const Rect area{at.x, at.y, at.x + width, at.y + 200};
  // IsItemActive below refers to the last submitted item, so no other toolkit item may come
  // between this button and that test.
  ImGui::InvisibleButton("overlay-mockup", ImVec2(width, 200));
  const Painter p = with_clip(window_painter(ctx), area);
  fill_rect(p, area, 10, background_color());
  if (paint_wallpaper) {
    paint_wallpaper(p, {area.left + 2, area.top + 2, area.right - 2, area.bottom - 2}, 10,
                    wallpaper, animation);
  }

  std::vector<OverlayEntry> samples;
  // The sample is fully visible and speaking, so it shows the speaking marks. The second, muted
  // sample is left out when the overlay is limited to speakers.
  samples.push_back(
      {own_name, "Вы", std::make_shared<const Card>(own_card), 0, 1, 1, false, false, true});
  if (!o.speakers) samples.push_back({"Алиса", "Алиса", nullptr, 0, 1, 0, true, false, false});
  const Vec2 size = overlay_size(o, samples.size());
  const float free_w = area.right - area.left - size.x, free_h = area.bottom - area.top - size.y;
  // The drag is applied before the corner is computed, so the preview follows the pointer in the
  // same frame.
  if (ImGui::IsItemActive()) {
    const ImVec2 m = ImGui::GetIO().MousePos;
    o.x = drag_place(m.x, area.left, size.x, free_w);
    o.y = drag_place(m.y, area.top, size.y, free_h);
  }
  // Places are thousandths of the free room: 500 with 300 points free puts the preview 150 points
  // in. A preview larger than the mock-up has negative free room and is pinned to the top left.
  const Vec2 corner{area.left + std::min<int>(o.x, 1000) * std::max(free_w, 0.0f) / 1000,
                    area.top + std::min<int>(o.y, 1000) * std::max(free_h, 0.0f) / 1000};
  paint_overlay(o, p, corner, samples, animation);
}

}  // namespace lumeko
