// The appearance section: ready-made themes, backgrounds of the application
// and of the open chat, theme colours and palettes, theme files, a preview of
// a chat, the look switches, falling particles and the reset.
#include <imgui.h>

#include <algorithm>
#include <string>

#include "gui/paint.h"
#include "gui/text_layout.h"
#include "kit/buttons.h"
#include "kit/controls.h"
#include "kit/focus.h"
#include "kit/icons.h"
#include "kit/preferences_paint.h"
#include "kit/text.h"
#include "kit/widget.h"
#include "landscape/landscape.h"
#include "profile/wallpaper.h"
#include "settings/pages.h"
#include "ui/ui.h"

namespace lumeko {

// [SECTION] decisions

bool ready_theme_selected(const Theme& theme, std::size_t tile) {
  const ReadyTheme& t = kReadyThemes[tile];
  // Only the three colours count, so another wallpaper or tint leaves the tile marked, while
  // changing any one of these colours unmarks it.
  return theme.accent == t.accent && theme.bg == t.bg && theme.sidebar == t.sidebar;
}

// Sets the colours and the common background together. Backgrounds chosen for single chats in
// room_walls are left as they are.
void choose_ready_theme(SettingsView& view, std::size_t tile) {
  const ReadyTheme& t = kReadyThemes[tile];
  Theme& theme = view.theme;
  theme.accent = t.accent;
  theme.bg = t.bg;
  theme.sidebar = t.sidebar;
  // Without a tint of its own, the scene is drawn in the accent just set.
  theme.wall_color.reset();
  // Tile and scene share one index, the same pairing that ready_themes paints in its miniatures.
  theme.wallpaper = scene_value(tile);
  theme.landscape = true;
  // At zero intensity the chosen scene would not be seen, so it is raised to 25. Any other value
  // is the user's and stays.
  if (theme.intensity == 0) theme.intensity = 25;
  view.color_edit.open = false;
}

bool editing_chat_wall(const SettingsView& view) {
  // Both are needed: the switch may still be set when no chat is open, and then the common
  // background is the one being edited.
  return view.wall_chat && view.wall_for_chat;
}

// The background that the controls act on: the open chat's own if it is being edited and has one,
// otherwise the common one. scene_grid marks its tile from this value, and background_card
// compares a new choice with it.
Wallpaper current_wall(const SettingsView& view) {
  if (editing_chat_wall(view)) {
    const auto found = view.theme.room_walls.find(view.wall_chat->room);
    if (found != view.theme.room_walls.end()) return found->second;
  }
  return view.theme.wallpaper;
}

bool scene_tile_selected(const SettingsView& view, std::size_t i) {
  const Wallpaper value = current_wall(view);
  if (const auto scene = parse_scene_id(value)) return *scene == i;
  // No stored wallpaper with the landscape switched on counts as the first scene, so a theme
  // without an explicit choice still has a marked tile.
  return i == 0 && value.empty() && view.theme.landscape;
}

// An empty value has two meanings. For the application it is stored as it is; for a chat it
// removes the chat's entry, so the chat follows the common background again.
void set_current_wall(SettingsView& view, Wallpaper value) {
  Theme& theme = view.theme;
  if (theme.intensity == 0) theme.intensity = 25;
  if (!editing_chat_wall(view)) {
    theme.wallpaper = std::move(value);
  } else if (value.empty()) {
    theme.room_walls.erase(view.wall_chat->room);
  } else {
    theme.room_walls[view.wall_chat->room] = std::move(value);
  }
}

// Unlike current_wall, this ignores which side of the switch is being edited: if a chat is open,
// its own background is previewed. An empty entry falls back to the common one.
Wallpaper preview_wall(const SettingsView& view) {
  if (view.wall_chat) {
    const auto found = view.theme.room_walls.find(view.wall_chat->room);
    if (found != view.theme.room_walls.end() && !found->second.empty()) return found->second;
  }
  return view.theme.wallpaper;
}

bool any_animation_on(const Theme& theme) {
  return theme.animation || theme.gif || theme.particles;
}

// What is listed here survives the reset: chat backgrounds, the two sticker and preview switches,
// and the sound. Everything else in Theme takes its default, including the saved palettes, so a
// new field that should survive must be added here.
void reset_appearance(SettingsView& view) {
  Theme fresh;
  // Must be moved out before view.theme is overwritten below.
  fresh.room_walls = std::move(view.theme.room_walls);
  fresh.adult_stickers = view.theme.adult_stickers;
  fresh.sharp_previews = view.theme.sharp_previews;
  fresh.sound = view.theme.sound;
  view.theme = std::move(fresh);
  view.color_edit.open = false;
}

Color contrast_on(Rgb fill) {
  // A weighted brightness with a maximum of 2550, green counting most. Grey 145 gives 1450 and
  // gets the light text, grey 146 gives 1460 and gets the dark one; pure red with 765 takes light
  // text and pure green with 1530 dark.
  return 3 * fill.r + 6 * fill.g + fill.b < 1451 ? rgb(0xF8, 0xFB, 0xFF) : rgb(0x0D, 0x17, 0x29);
}

namespace {

// Lays out the next blocks at `x` of the current line's start, `y` below it.
void place(float x, float y) {
  ImGui::SetCursorScreenPos(ImVec2(x, y));
}

// [SECTION] blocks

void ready_themes(SettingsView& view, GuiContext& ctx) {
  // The whole block is taken as one rectangle, and the tiles are placed in it by hand, four to a
  // row. A width of 824 gives tiles of 200 points that start 208 apart.
  const float W = kit::available_width();
  const Rect region = kit::take_rect({W, 164});
  kit::sense_nothing(region);
  const Painter p = window_painter(ctx);
  const float l = (W - 24) / 4;
  for (std::size_t i = 0; i < kReadyThemes.size(); ++i) {
    const ReadyTheme& t = kReadyThemes[i];
    const float x = region.left + float(i % 4) * (l + 8);
    // The first two points leave room for the hover lift. The second row starts at 85 and ends at
    // 162, within the 164 taken above, so a third row would need a taller region.
    const float y = region.top + 2 + float(i / 4) * 83;
    // Tiles are identified by number alone, and this prefix keeps them apart from the scene tiles,
    // which are numbered the same way.
    ImGui::PushID("theme");
    const kit::Sensed s = kit::sense_click(ctx, {x, y, x + l, y + 77}, kit::widget_id(int(i)));
    ImGui::PopID();
    const float f = kit::amount(ctx, s.id, "hover", s.hovered);
    // The painted tile rises by up to two points while the sensed rectangle stays put. If both
    // moved, a pointer at the lower edge would lose the tile as it rose and make it flicker.
    const Rect tile{x, y - 2 * f, x + l, y + 77 - 2 * f};
    const bool selected = ready_theme_selected(view.theme, i);
    fill_rect(p, tile, 15, to_color(t.bg));
    if (selected) {
      stroke_rect_inside(p, tile, 15, {1.7f, to_color(t.accent)});
    } else {
      stroke_rect_inside(p, tile, 15, {1, mix(divider_color(), to_color(t.accent), 0.7f * f)});
    }
    if (s.ring) kit::paint_focus_ring(p, tile, 15);
    LandscapeParams params;
    params.rect = Rect::from_size({tile.left + 7, tile.top + 6}, {l - 14, 42});
    params.scene = i;
    params.base = to_color(t.sidebar);
    params.accent = to_color(t.accent);
    params.intensity = 0.8f;
    paint_landscape(with_clip(p, params.rect), params, false);
    if (selected) {
      fill_circle(p, {tile.left + 21, tile.top + 20}, 9, to_color(t.accent));
      paint_icon(p, tile.left + 21, tile.top + 20, "tick", 13, contrast_on(t.accent));
    }
    // An unselected name is written on the tile's own background, so its colour is chosen against
    // that and not against the current theme.
    paint_text_centered(p, {tile.left, tile.top + 47, tile.right, tile.top + 73}, t.name, 13,
                        selected ? to_color(t.accent) : contrast_on(t.bg), true);
    if (s.clicked) choose_ready_theme(view, i);
  }
}

void scene_grid(SettingsView& view, GuiContext& ctx, std::optional<Wallpaper>& chosen) {
  const float W = kit::available_width();
  // Two rows of 82 points at a distance of 90 make 172.
  const Rect region = kit::take_rect({W, 172});
  kit::sense_nothing(region);
  const Painter p = window_painter(ctx);
  const float m = (W - 24) / 4;
  // The miniatures use the same tint as the real background: the separate colour if one is set,
  // else the accent.
  const Color accent = to_color(view.theme.wall_color.value_or(view.theme.accent));
  for (std::size_t i = 0; i < LANDSCAPE_SCENES.size(); ++i) {
    const float x = region.left + float(i % 4) * (m + 8);
    const float y = region.top + float(i / 4) * 90;
    const Rect tile{x, y, x + m, y + 82};
    ImGui::PushID("wall");
    const kit::Sensed s = kit::sense_click(ctx, tile, kit::widget_id(int(i)));
    ImGui::PopID();
    const bool selected = scene_tile_selected(view, i);
    fill_rect(p, tile, 10, background_color());
    LandscapeParams params;
    params.rect = Rect::from_size({x + 5, y + 5}, {m - 10, 50});
    params.scene = i;
    params.base = background_color();
    params.accent = accent;
    params.intensity = 0.75f;
    paint_landscape(with_clip(p, params.rect), params, false);
    paint_text_centered(p, {x, y + 55, x + m, y + 81}, LANDSCAPE_SCENES[i].title, 13,
                        selected ? accent_color() : text_color(), true);
    stroke_rect_inside(
        p, tile, 10,
        {selected ? 2.0f : 1.0f, selected || s.hovered ? accent_color() : divider_color()});
    if (s.ring) kit::paint_focus_ring(p, tile, 10);
    // The choice is handed back and not applied here, so background_card can treat tiles and
    // buttons alike.
    if (s.clicked) chosen = scene_value(i);
  }
}

void background_card(SettingsView& view, GuiContext& ctx) {
  settings_card(ctx, "wall-card", [&] {
    section_title(ctx, "Фон приложения");
    if (view.wall_chat) {
      const std::string chat = "@" + view.wall_chat->name;
      // Needs a name of its own because the labels are views: a temporary string would be gone
      // before the control reads it.
      const std::array<std::string_view, 2> labels{"Для приложения", chat};
      if (auto choice = segmented_control(ctx, labels, view.wall_for_chat ? 1 : 0))
        view.wall_for_chat = *choice == 1;
    }
    // Collects the choice of the tiles and of the two buttons below, and it is applied once after
    // all of them are drawn.
    std::optional<Wallpaper> chosen;
    scene_grid(view, ctx, chosen);
    // The buttons are set side by side by hand, each one starting at the previous width plus ten.
    // The middle one exists only while a chat's background is edited, so the photo button moves
    // left without it.
    const ImVec2 row = ImGui::GetCursorScreenPos();
    float x = row.x;
    place(x, row.y);
    if (row_button(ctx, "Без рисунка", "x", 143)) chosen = wallpaper_from_string("scene:none");
    x += 143 + 10;
    if (editing_chat_wall(view)) {
      place(x, row.y);
      // An empty value makes set_current_wall remove the chat's own entry.
      if (row_button(ctx, "Общий фон", "back", 137)) chosen = Wallpaper{};
      x += 137 + 10;
    }
    place(x, row.y);
    if (row_button(ctx, "Своё фото", "plus", 138)) start_image_pick(view, "wall");
    // Choosing what is already in use changes nothing, so it does not raise a zero intensity
    // either.
    if (chosen && !(*chosen == current_wall(view))) set_current_wall(view, std::move(*chosen));

    const ImVec2 row2 = ImGui::GetCursorScreenPos();
    place(row2.x, row2.y + 4);
    // With no separate tint the accent is shown. It is not stored: wall_color is written only when
    // the colour control reports a change, so until then the tint keeps following the accent.
    Rgb shown = view.theme.wall_color.value_or(view.theme.accent);
    float rgbf[3] = {shown.r / 255.0f, shown.g / 255.0f, shown.b / 255.0f};
    if (ImGui::ColorEdit3("##wall-color", rgbf,
                          ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel)) {
      auto to_byte = [](float v) {
        // Adding a half rounds to the nearest step. Without it a value such as 127.9999 would be
        // cut to 127, and a colour could drift darker with each edit.
        return std::uint8_t(std::clamp(int(v * 255.0f + 0.5f), 0, 255));
      };
      view.theme.wall_color = Rgb{to_byte(rgbf[0]), to_byte(rgbf[1]), to_byte(rgbf[2])};
    }
    place(row2.x + 40, row2.y);
    if (row_button(ctx, "Цвет темы", "palette", 135)) view.theme.wall_color.reset();
    place(row2.x + 40 + 135 + 12, row2.y + 10);
    hint_text(ctx, "Оттенок всех рисунков");
    // The swatch, button and hint were placed by hand, so the cursor is put back at the left edge
    // below them before the slider.
    place(row2.x, row2.y + 46);
    slider_row(ctx, "Видимость фона", view.theme.intensity, 0, 95, " %");
    hint_text(ctx, "Для фото подходят PNG, JPEG и статичный WebP до 24 МБ.");
  });
}

void colours_card(SettingsView& view, GuiContext& ctx) {
  settings_card(ctx, "colours-card", [&] {
    const float W = kit::available_width();
    const Rect line = kit::take_rect({W, 56});
    // Three swatches with two gaps of nine: a width of 618 gives 200 each, starting at 0, 209 and
    // 418.
    const float d = (W - 18) / 3;
    color_swatch(view.color_edit, ctx, Rect::from_size(line.min(), {d, 56}), "Акцент", 0,
                 view.theme.accent);
    color_swatch(view.color_edit, ctx, Rect::from_size({line.left + d + 9, line.top}, {d, 56}),
                 "Фон", 1, view.theme.bg);
    color_swatch(view.color_edit, ctx,
                 Rect::from_size({line.left + 2 * (d + 9), line.top}, {d, 56}), "Панель", 2,
                 view.theme.sidebar);
    // The editor state is one for the whole view, and slots 0, 1 and 2 are the accent, background
    // and panel. With another slot open, no picker appears in this card.
    if (view.color_edit.open && view.color_edit.slot <= 2) {
      Rgb& target = view.color_edit.slot == 1   ? view.theme.bg
                    : view.color_edit.slot == 2 ? view.theme.sidebar
                                                : view.theme.accent;
      color_picker(view.color_edit, ctx, target);
    }
  });
}

void palettes_card(SettingsView& view, GuiContext& ctx) {
  settings_card(ctx, "palettes-card", [&] {
    hint_text(ctx, "Мои палитры · три набора цветов на этом устройстве");
    const float W = kit::available_width();
    // Each column holds a strip of 31 points, a gap of 5 and a button of 30.
    const Rect line = kit::take_rect({W, 68});
    const Painter p = window_painter(ctx);
    const float d = (W - 16) / 3;
    for (std::size_t i = 0; i < 3; ++i) {
      const float x = line.left + float(i) * (d + 8);
      const Rect strip{x, line.top, x + d, line.top + 31};
      std::optional<Palette>& slot = view.theme.palettes[i];
      // Keeps the strip's id "apply-palette" distinct among the three slots.
      ImGui::PushID(int(i));
      if (slot) {
        const kit::Sensed s = kit::sense_click(ctx, strip, kit::widget_id("apply-palette"));
        for (std::size_t k = 0; k < 3; ++k)
          fill_rect(p, {x + float(k) * d / 3, strip.top, x + float(k + 1) * d / 3, strip.bottom}, 5,
                    to_color((*slot)[k]));
        if (s.ring) kit::paint_focus_ring(p, strip, 5);
        if (s.hovered) kit::tooltip("Применить палитру");
        if (s.clicked) {
          // The order accent, background, panel must match the one used for saving below. The
          // wallpaper and its tint are not part of a palette.
          view.theme.accent = (*slot)[0];
          view.theme.bg = (*slot)[1];
          view.theme.sidebar = (*slot)[2];
        }
      } else {
        kit::sense_nothing(strip);
        paint_text_centered(p, strip, "Пусто", 13, muted_text_color(), false);
      }
      const std::string id = "palette" + std::to_string(i);
      // An empty slot can only be filled; a used one is overwritten at once with the current three
      // colours.
      if (button(ctx, {x, line.top + 36, x + d, line.top + 66}, id, slot ? "Заменить" : "Запомнить",
                 "", false))
        slot = Palette{view.theme.accent, view.theme.bg, view.theme.sidebar};
      ImGui::PopID();
    }
  });
}

void theme_file_row(SettingsView& view, GuiContext& ctx) {
  // Polled once a frame, and a result appears here when the job has ended. An import hands over
  // its theme through the second argument.
  if (auto done = poll_theme_job(view.theme_job, view.theme)) {
    // Read before the job is replaced by a fresh one below, which would lose its kind.
    const bool imported = view.theme_job.kind == ThemeFileJob::Kind::importing;
    // Success gives an empty text, which also clears a notice left from before.
    view.notice = done->error.value_or(std::string());
    // An open picker would otherwise stay up over colours that the import may have replaced.
    if (imported) view.color_edit.open = false;
    view.theme_job = ThemeFileJob{};
  }
  // Nothing else need cause a frame while the job runs, so one is requested every tenth of a
  // second to keep the polling going.
  if (theme_job_busy(view.theme_job)) request_repaint_after(ctx, 0.1);
  const ImVec2 row = ImGui::GetCursorScreenPos();
  if (row_button(ctx, "Импорт темы", "download", 155)) {
    start_theme_import(view.theme_job);
    view.color_edit.open = false;
  }
  place(row.x + 165, row.y);
  if (row_button(ctx, "Экспорт темы", "right", 155)) start_theme_export(view.theme_job);
  place(row.x + 330, row.y + 10);
  hint_text(ctx, "Без личных фото");
  // The last hint stands lower and to the right, so the next block is started from the row's own
  // left edge.
  place(row.x, row.y + 36 + 13);
}

// Draws a small chat window from the edited theme, so changes made by the blocks above show in the
// same frame. It takes no input.
void preview(const SettingsView& view, GuiContext& ctx) {
  const float W = kit::available_width();
  const Rect r = kit::take_rect({W, 128});
  kit::sense_nothing(r);
  const Painter p = window_painter(ctx);
  const Theme& t = view.theme;
  const float L = r.left, T = r.top, R = r.right;
  fill_rect(p, r, 17, to_color(t.bg));
  paint_wallpaper(preview_wall(view), p, r, 17, t, true);
  fill_rect(p, {L, T, L + 84, r.bottom}, CornerRadii{17, 0, 17, 0}, to_color(t.sidebar));
  fill_rect(p, Rect::from_center({L + 42, T + 26}, {54, 32}), 11,
            kit::fade(to_color(t.accent), 0.25f));
  paint_icon(p, L + 42, T + 26, "chat", 18, to_color(t.accent));
  paint_icon(p, L + 42, T + 64, "group", 18, muted_text_color());
  paint_icon(p, L + 42, T + 102, "gear", 18, muted_text_color());
  // The opacity is stored in percent: 72 becomes 0.72. The clamp covers values from outside the
  // slider's range.
  fill_rect(p, {L + 104, T + 16, R - 67, T + 76}, 15,
            kit::fade(panel_color(), std::clamp(t.bubble_opacity / 100, 0.0f, 1.0f)));
  paint_label(p, {L + 120, T + 22, R - 75, T + 42}, "Lumeko", 14, to_color(t.accent), true);
  // Drawn at the theme's text size, so the size slider can be judged here.
  paint_label(p, {L + 120, T + 45, R - 75, T + 69}, "Так будет выглядеть ваш чат", t.font,
              text_color(), false);
  const Rect own{R - 185, T + 84, R - 17, T + 116};
  fill_rect(p, own, 13, to_color(t.accent));
  paint_text_centered(p, own, "Отлично выглядит!", 14, contrast_on(t.accent), true);
  stroke_rect_inside(p, r, 17, {1, divider_color()});
}

void look_card(SettingsView& view, GuiContext& ctx) {
  Theme& t = view.theme;
  settings_card(ctx, "look-card", [&] {
    slider_row(ctx, "Непрозрачность", t.bubble_opacity, 72, 100, " %");
    const std::array<std::string_view, 2> density{"Обычная плотность", "Компактная"};
    if (auto choice = segmented_control(ctx, density, t.compact ? 1 : 0)) t.compact = *choice == 1;
    slider_row(ctx, "Размер текста", t.font, 13, 23, " пт");
    toggle_row(ctx, t.mascot, "Лисёнок на главной странице");
    // The two sliders are hidden with the fox but their values are kept for when it returns.
    if (t.mascot) {
      slider_row(ctx, "Размер лисёнка", t.fox_size, 72, 135, " %");
      slider_row(ctx, "Активность лисёнка", t.fox_energy, 0, 100, " %");
      hint_text(ctx, "Лисёнка можно перемещать мышью. Двойной щелчок вернёт его в центр.");
    }
    toggle_row(ctx, t.animation, "Анимации и плавные переходы");
    toggle_row(ctx, t.gif, "Воспроизводить GIF, WebP и APNG");
    toggle_row(ctx, t.adult_stickers, "Показывать стикеры 18+");
    toggle_row(ctx, t.sharp_previews, "Чёткие превью в чате");
    if (t.sharp_previews)
      hint_text(ctx,
                "Загружать видимые фото до 8 МБ автоматически, более крупные — при наведении.");
    // The button is there only while one of the three effects is on, so it disappears after use.
    // It also switches off the particles, whose own switch is in the next card.
    if (any_animation_on(t) && row_button(ctx, "Отключить все анимации", "", 226)) {
      t.animation = false;
      t.gif = false;
      t.particles = false;
    }
  });
}

void particles_card(SettingsView& view, GuiContext& ctx) {
  Theme& t = view.theme;
  settings_card(ctx, "particles-card", [&] {
    toggle_row(ctx, t.particles, "Падающие частицы");
    // Leaves the card's lambda, not the page: the card then shows the switch alone.
    if (!t.particles) return;
    const std::array<std::string_view, 3> shapes{"Точки", "Искры", "Дождь"};
    // A stored shape above 2 is shown as the last segment, which keeps the index within the three
    // labels. The stored value changes only when a segment is picked.
    if (auto choice = segmented_control(ctx, shapes, std::min<std::size_t>(t.particle_shape, 2)))
      t.particle_shape = *choice;
    slider_row(ctx, "Количество", t.particle_count, 6, 88, "");
    slider_row(ctx, "Скорость", t.particle_speed, 8, 85, "");
    slider_row(ctx, "Яркость", t.particle_alpha, 4, 85, " %");
    hint_text(ctx, "Частицы видны во всём приложении. В трее эффект приостанавливается.");
  });
}

}  // namespace

// The blocks run top to bottom and all edit view.theme directly, so a click in one is visible to
// those drawn after it. The preview stands after the colours and the theme file for that reason,
// and the reset comes last.
void appearance_settings(SettingsView& view, GuiContext& ctx) {
  ready_themes(view, ctx);
  background_card(view, ctx);
  colours_card(view, ctx);
  palettes_card(view, ctx);
  theme_file_row(view, ctx);
  preview(view, ctx);
  look_card(view, ctx);
  particles_card(view, ctx);
  // 244 points, or what the label needs in the fonts at hand.
  constexpr std::string_view reset_label = "Вернуть оформление Lumeko";
  // The 55 points added are room around the label. A label of 180 needs 235 and gets 244, while
  // one of 200 gets 255.
  const float needed = layout_line(ctx, reset_label, text_font(14, true)).size.x + 25 + 30;
  if (row_button(ctx, reset_label, "back", std::max(244.0f, needed))) reset_appearance(view);
}

}  // namespace lumeko
