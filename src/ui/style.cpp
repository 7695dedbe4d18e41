// GUI style and fonts: the font set read from the system fonts, the initial
// style, and the per-frame rewrite of the style's colours from the theme.
#include "gui/style.h"

#include <array>
#include <cstring>
#include <memory>

#include "gui/context.h"
#include "os/font_files.h"
#include "ui/ui.h"

namespace lumeko {

namespace {

struct FontRow {
  const char* name;
  const char* file;
  float y_offset_factor;
};

constexpr FontRow kFontTable[] = {
    {kRegularFont, "segoeui.ttf", -0.082f},
    {kBoldFont, "seguisb.ttf", -0.082f},
    {kSymbolFont, "seguisym.ttf", 0.0f},
    {kEmojiFont, "seguiemj.ttf", 0.0f},
};

// The values the current style was built from: light flag, background, sidebar,
// accent (RGBA each) and the animation flag.
using StyleKey = std::array<std::uint8_t, 14>;
constexpr WidgetId kStyleKeyId = 0x5354594C;  // one fixed slot of the context's memory

StyleKey style_key(bool animation) {
  const UiColors& c = ui_colors();
  StyleKey k{};
  k[0] = c.light;
  std::size_t i = 1;
  for (Color col : {c.background, c.sidebar, c.accent})
    for (std::uint8_t ch : {col.r, col.g, col.b, col.a})
      k[i++] = ch;
  k[13] = animation;
  return k;
}

Stroke no_stroke() {
  return {0, kTransparent};
}

void set_fills(WidgetVisuals& w, Color fill) {
  w.bg_fill = w.weak_bg_fill = fill;
}

}  // namespace

FontChoice text_font(float size, bool bold) {
  return {size, bold ? std::string(kBoldFamily) : std::string(kProportionalFamily)};
}

void install_fonts(GuiContext& ctx) {
  install_fonts(ctx, os::default_font_folder());
}

void install_fonts(GuiContext& ctx, const std::filesystem::path& font_folder) {
  FontDefinitions defs = default_font_definitions();
  const std::string proportional(kProportionalFamily);
  std::vector<std::string> regular_list = defs.families[proportional];
  std::vector<std::string> bold_list = regular_list;
  for (const FontRow& row : kFontTable) {
    // Mapped, not read: every size of every context reads the one mapping,
    // and of the large emoji font only the glyphs shown are ever loaded.
    FontData data;
    if (auto mapped = os::map_system_font(row.file, font_folder)) {
      data.view = mapped->bytes();
      data.keeper = std::move(mapped);
    } else if (auto bytes = os::read_system_font(row.file, font_folder)) {
      data.bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
    } else {
      continue;  // a missing font is left out without a message
    }
    data.tweak.y_offset_factor = row.y_offset_factor;
    defs.font_data[row.name] = std::move(data);
    if (row.name == std::string_view(kRegularFont)) {
      regular_list.insert(regular_list.begin(), row.name);
    } else if (row.name == std::string_view(kBoldFont)) {
      bold_list.insert(bold_list.begin(), row.name);
    } else {
      bold_list.push_back(row.name);
      regular_list.push_back(row.name);
    }
  }
  defs.families[std::string(kBoldFamily)] = bold_list;
  defs.families[proportional] = regular_list;
  set_fonts(ctx, std::move(defs));
  // The sizes the screens use most, and the headings and titles of the
  // sign-in screen, the rules page and the splash, so that the one bake below
  // holds them all and no screen waits for a bake when it first shows.
  for (float size : {11.0f, 11.5f, 12.0f, 13.0f, 14.0f, 15.0f, 16.0f, 17.0f, 18.0f})
    for (bool bold : {false, true})
      resolve_font(ctx, text_font(size, bold));
  // Inline emoji measure their key text at 20 points and hold their place in
  // the draft with it at 19 and 23.
  for (float size : {19.0f, 20.0f, 23.0f})
    resolve_font(ctx, text_font(size, false));
  for (float size : {22.0f, 27.0f, 42.0f, 43.0f})
    resolve_font(ctx, text_font(size, true));
  resolve_toolkit_font(ctx, text_font(14, false));  // the body font set below
  bake_fonts(ctx);

  GuiStyle s = style(ctx);
  s.visuals = dark_visuals();
  Visuals& v = s.visuals;
  const Color tint = accent_tint_color(), panel = panel_color(), divider = divider_color();
  const Stroke secondary{1.6f, secondary_text_color()};
  v.dark_mode = true;
  v.override_text_color = text_color();
  v.panel_fill = background_color();
  v.extreme_bg_color = sidebar_color();
  v.window_fill = panel;
  v.window_rounding = 20;
  v.menu_rounding = 12;
  v.selection = {tint, {1.5f, accent_color()}};
  for (WidgetVisuals* w : {&v.widgets.noninteractive, &v.widgets.inactive, &v.widgets.hovered,
                           &v.widgets.active, &v.widgets.open}) {
    w->rounding = 11;
    w->expansion = 0;
    w->bg_stroke = no_stroke();
    w->fg_stroke = secondary;
  }
  v.widgets.noninteractive.bg_stroke = {1.0f, divider};
  set_fills(v.widgets.noninteractive, background_color());
  set_fills(v.widgets.inactive, panel);
  set_fills(v.widgets.hovered, rgb(0x27, 0x33, 0x46));
  set_fills(v.widgets.active, tint);
  set_fills(v.widgets.open, tint);
  v.widgets.active.fg_stroke = {1.8f, accent_color()};
  s.spacing.item_spacing = {9, 8};
  s.spacing.button_padding = {14, 9};
  s.spacing.interact_size.y = 34;
  s.spacing.scroll_bar_width = 5;
  s.body_font = {14, proportional};
  s.animation_time = 0.16f;
  set_style(ctx, std::move(s));
}

void apply_theme_style(GuiContext& ctx, bool animation) {
  const StyleKey key = style_key(animation);
  StyleKey* stored = ctx.memory().find<StyleKey>(kStyleKeyId);
  if (stored && *stored == key) return;
  ctx.memory().set(kStyleKeyId, key);

  GuiStyle& s = style(ctx);
  Visuals& v = s.visuals;
  const Color tint = accent_tint_color(), panel = panel_color(), divider = divider_color();
  const Stroke secondary{1.6f, secondary_text_color()};
  v.dark_mode = !is_light_theme();
  v.override_text_color = text_color();
  v.panel_fill = background_color();
  v.extreme_bg_color = sidebar_color();
  v.window_fill = panel;
  v.window_stroke = {1.0f, divider};
  v.window_rounding = 16;
  v.menu_rounding = 12;
  v.selection = {tint, {1.5f, accent_color()}};
  v.widgets.noninteractive.bg_stroke = {1.0f, divider};
  set_fills(v.widgets.noninteractive, background_color());
  set_fills(v.widgets.inactive, panel);
  set_fills(v.widgets.hovered, tint);
  set_fills(v.widgets.active, tint);
  set_fills(v.widgets.open, tint);
  for (WidgetVisuals* w :
       {&v.widgets.noninteractive, &v.widgets.inactive, &v.widgets.hovered, &v.widgets.open})
    w->fg_stroke = secondary;
  v.widgets.active.fg_stroke = {1.8f, accent_color()};
  s.animation_time = animation ? 0.17f : 0.0f;
  request_repaint(ctx);
}

}  // namespace lumeko
