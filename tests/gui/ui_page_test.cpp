// A test page in the light and the dark theme: Cyrillic text at several sizes
// and weights, colour emoji, rounded shapes with per-corner radii, inside
// strokes, a cut label, a toolkit text entry and a mesh. Screenshots:
// <build>/screenshots/ui_page_dark.png and ui_page_light.png.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <string>

#include "gui/context.h"
#include "gui/paint.h"
#include "gui/text_layout.h"
#include "tests/support/gui_harness.h"
#include "ui/ui.h"

namespace lumeko {
namespace {

// `at` is the top left corner of the text, so callers that centre a text lay it out themselves and
// subtract half its size.
void label(const Painter& p, Vec2 at, const std::string& text, float size, bool bold, Color c) {
  const Galley g = layout_line(*p.ctx, text, text_font(size, bold), c);
  paint_galley(p, at, g, c);
}

// Draws the page; returns the rectangle of the primary button.
Rect page(GuiContext& ctx, std::string& field) {
  Painter p = window_painter(ctx);
  const Vec2 s = screen_size(ctx);
  fill_rect(p, {0, 0, s.x, s.y}, 0, background_color());
  // Sidebar with a card list.
  fill_rect(p, {0, 0, 220, s.y}, CornerRadii(0, 18, 0, 18), sidebar_color());
  label(p, {20, 18}, "Чаты", 18, true, text_color());
  const char* names[] = {"Анна Петрова", "Ёжик в тумане 🦔", "Команда — дизайн"};
  const char* lines[] = {"Привет! Как дела? 😀", "Смотри → там…", "Созвон в 15:30 • завтра"};
  for (int i = 0; i < 3; ++i) {
    // Rows are 54 high with a gap of 8: the first covers 56 to 110, the second 118 to 172.
    const Rect row{12, 56.0f + i * 62, 208, 110.0f + i * 62};
    if (i == 0) paint_rect(p, row, 12, accent_tint_color(), {1, accent_color()});
    fill_circle(p, {row.left + 26, row.center().y}, 18,
                mix(background_color(), accent_color(), 0.36f));
    const char* initials[] = {"А", "Ё", "К"};
    const Galley ini = layout_line(ctx, initials[i], text_font(16, true), text_color());
    paint_galley(p, {row.left + 26 - ini.size.x / 2, row.center().y - ini.size.y / 2}, ini,
                 text_color());
    label(p, {row.left + 52, row.top + 8}, names[i], 14, true, text_color());
    LayoutJob job;
    job.append(lines[i], {text_font(13, false), muted_text_color()});
    // The width is 196 - 60 = 136: the text starts 52 into the row and stops 8 before its right
    // edge. One row is allowed, and what does not fit ends in the ellipsis.
    job.wrap = {row.right - row.left - 60, 1, true, "…"};
    paint_galley(p, {row.left + 52, row.top + 28}, layout_text(ctx, job), muted_text_color());
  }
  // Main pane: heading, text, a card with mixed radii and an inside stroke.
  label(p, {250, 18}, "Оформление", 22, true, text_color());
  label(p, {250, 52}, "Цвета, шрифты и скругления — всё как в теме.", 15, false,
        secondary_text_color());
  const Rect card{250, 86, 640, 196};
  paint_rect(p, card, CornerRadii(20, 6, 6, 20), panel_color(), {1.5f, divider_color()});
  label(p, {270, 100}, "Карточка · 14 пт", 14, true, text_color());
  label(p, {270, 124},
        "Эмодзи: 😀 🎉 ❤️ 🦊 👍  Символы: « » − → … — •", 14,
        false, text_color());
  LayoutJob cut;
  cut.append("Очень длинная строка, которая не помещается в отведённое ей место и обрезается",
             {text_font(13, false), muted_text_color()});
  cut.wrap = {340, 1, true, "…"};
  paint_galley(p, {270, 150}, layout_text(ctx, cut), muted_text_color());
  line_segment(p, {270, 178}, {620, 178}, {1, divider_color()});
  // Buttons.
  const Rect primary{250, 214, 410, 250};
  const Color a = accent_color();
  // A faint rim 2 points wide, drawn first so that the button covers its middle. Radius 16 is the
  // button's 14 plus those 2, which keeps the corners concentric. The channels are divided by 8 to
  // match alpha 32, about an eighth of 255, as a premultiplied colour needs.
  fill_rect(p, primary.expand(2), 16,
            Color{std::uint8_t(a.r / 8), std::uint8_t(a.g / 8), std::uint8_t(a.b / 8), 32});
  fill_rect(p, primary, 14, accent_color());
  // The label turns dark on a bright accent and light on a dark one, so it stays readable in both
  // themes.
  const Color on_accent = is_bright(accent_color()) ? rgb(0x0D, 0x17, 0x29) : rgb(0xF8, 0xFB, 0xFF);
  const Galley bl = layout_line(ctx, "Сохранить", text_font(15, true), on_accent);
  paint_galley(p, {primary.center().x - bl.size.x / 2, primary.center().y - bl.size.y / 2}, bl,
               on_accent);
  const Rect secondary{424, 214, 584, 250};
  fill_rect(p, secondary, 14, panel_color());
  const Galley sl = layout_line(ctx, "Отмена", text_font(15, true), text_color());
  paint_galley(p, {secondary.center().x - sl.size.x / 2, secondary.center().y - sl.size.y / 2}, sl,
               text_color());
  // Circles and rings, a pill, a danger and a success dot.
  fill_circle(p, {620, 232}, 14, danger_color());
  stroke_circle(p, {660, 232}, 13, {2, success_color()});
  fill_rect(p, {690, 220, 780, 244}, 12, mix(accent_color(), kWhite, 0.2f));
  // A gradient mesh (hue bar).
  Mesh m;
  // Texture coordinates of a white texel, so the vertex colours come out unchanged.
  const Vec2 w = white_uv(p);
  for (int i = 0; i <= 12; ++i) {
    const float x = 250 + i * 45.0f;
    const float hue = i / 12.0f * 6;
    auto ch = [&](float o) {
      // The hue runs from 0 to 6 and wraps, so both ends match. At i = 0 the offsets 5, 3 and 1
      // give k = 5, 3, 1 and the colour (0, 255, 255); at i = 6 they give k = 2, 0, 4 and (255, 0,
      // 0).
      float k = std::fmod(hue + o, 6.0f);
      float v = std::clamp(std::min(k, 4 - k), 0.0f, 1.0f);
      return std::uint8_t(v * 255);
    };
    const std::uint32_t c = pack(rgb(ch(5), ch(3), ch(1)));
    m.vertices.push_back({x, 270, w.x, w.y, c});
    m.vertices.push_back({x, 284, w.x, w.y, c});
  }
  for (std::uint32_t i = 0; i < 12; ++i) {
    // Column i owns vertices 2i (top) and 2i + 1 (bottom), so two triangles join it to the next
    // column. The last quad, i = 11, uses 22 to 25 of the 26 vertices. This `a` hides the accent
    // colour of the same name.
    const std::uint32_t a = 2 * i;
    m.indices.insert(m.indices.end(), {a, a + 1, a + 3, a, a + 3, a + 2});
  }
  append_mesh(p, m);
  // The 3 point stroke ends exactly at the mesh's bounds, 250 to 790 and 270 to 284, and its inner
  // curve covers the mesh's square corners, which makes the bar look rounded.
  stroke_rect_inside(p, {247, 267, 793, 287}, 8, {3, background_color()});
  // The toolkit's own text entry, styled from the theme.
  ImGui::SetCursorScreenPos(ImVec2(250, 306));
  // Stays in force for the entry and the list, and must be matched by the PopFont after EndChild.
  ImGui::PushFont(resolve_font(ctx, text_font(16, false)).font);
  ImGui::SetNextItemWidth(390);
  char buf[256];
  // The toolkit edits a fixed buffer in place, so the text is copied in on each frame and copied
  // back when it changed. Text over 255 bytes would be cut here.
  std::snprintf(buf, sizeof buf, "%s", field.c_str());
  if (ImGui::InputTextWithHint("##field", "Сообщение…", buf, sizeof buf)) field = buf;
  // A scrolling list and a tooltip, painted by the toolkit from the style.
  ImGui::SetCursorScreenPos(ImVec2(660, 86));
  ImGui::BeginChild("list", ImVec2(220, 110), ImGuiChildFlags_Border);
  for (int i = 1; i <= 12; ++i)
    ImGui::Text("Участник %d — в сети", i);
  // Needed whatever BeginChild returned.
  ImGui::EndChild();
  ImGui::PopFont();
  ImGui::SetTooltip("Подсказка: Ctrl+K — поиск");
  return primary;
}

void show_theme(const Theme& t, const char* shot) {
  test::GuiHarness h({900, 360});
  install_fonts(h.ctx());
  std::string field = "Текст с эмодзи 😀 и ё";
  Rect primary;
  auto ui = [&](GuiContext& ctx) {
    set_ui_colors(t);
    apply_theme_style(ctx, t.animation);
    primary = page(ctx, field);
  };
  // The tooltip follows the mouse, so it is parked before the frames run, giving the tooltip a
  // fixed place in the screenshot.
  h.move({700, 318});
  h.settle(ui);
  EXPECT_EQ(h.pixel(880, 340), background_color());
  // At x 270, between the button's left edge at 250 and its centred label, so the plain fill is
  // read.
  EXPECT_EQ(h.pixel(int(primary.center().x) - 60, int(primary.center().y)), accent_color());
  EXPECT_EQ(h.pixel(5, 300), sidebar_color());
  h.screenshot(shot);
  // The colours outlive the harness, so they are cleared for the tests that follow.
  set_ui_colors(nullptr);
}

TEST(UiPage, DarkTheme) {
  show_theme(Theme{}, "ui_page_dark");
}

TEST(UiPage, LightTheme) {
  // Fields not set here keep the default theme's values.
  Theme t;
  t.bg = {0xF4, 0xF6, 0xFA};
  t.sidebar = {255, 255, 255};
  t.accent = {0x2F, 0x6F, 0xEB};
  show_theme(t, "ui_page_light");
}

}  // namespace
}  // namespace lumeko
