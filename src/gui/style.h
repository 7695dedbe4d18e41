// The GUI style: spacing, the visuals of the widget states, selection, radii and
// the animation time. The toolkit's own widgets (windows, scroll bars, tooltips,
// text entry) are painted from it; the program's widgets read it too.
#pragma once

#include <optional>

#include "gui/fonts.h"
#include "gui/geometry.h"

namespace lumeko {

struct Stroke {
  float width = 0;
  Color color = kTransparent;
  friend bool operator==(const Stroke&, const Stroke&) = default;
};

// How a widget looks in one interaction state.
struct WidgetVisuals {
  Color bg_fill;        // background of widgets that must have one (check box, slider knob)
  Color weak_bg_fill;   // background of widgets that may have one (buttons)
  Stroke bg_stroke;     // outline of the background
  float rounding = 2;   // corner radius
  Stroke fg_stroke;     // text and foreground lines
  float expansion = 0;  // the widget's rectangle grows by this much
  friend bool operator==(const WidgetVisuals&, const WidgetVisuals&) = default;
};

struct WidgetStates {
  WidgetVisuals noninteractive, inactive, hovered, active, open;
  friend bool operator==(const WidgetStates&, const WidgetStates&) = default;
};

struct Selection {
  Color bg_fill;
  Stroke stroke;
  friend bool operator==(const Selection&, const Selection&) = default;
};

struct Visuals {
  bool dark_mode = true;
  std::optional<Color> override_text_color;
  WidgetStates widgets;
  Selection selection;
  Color window_fill;
  Stroke window_stroke;
  float window_rounding = 6;
  float menu_rounding = 6;
  Color panel_fill;
  Color extreme_bg_color;  // sunken backgrounds: text-entry fields, scroll tracks
  friend bool operator==(const Visuals&, const Visuals&) = default;
};

Visuals dark_visuals();
Visuals light_visuals();

struct Spacing {
  Vec2 item_spacing{8, 3};
  Vec2 button_padding{4, 1};
  Vec2 interact_size{40, 18};  // minimum size of interactive widgets
  float scroll_bar_width = 8;
  friend bool operator==(const Spacing&, const Spacing&) = default;
};

struct GuiStyle {
  Visuals visuals = dark_visuals();
  Spacing spacing;
  FontChoice body_font;              // default text font
  float animation_time = 1.0f / 12;  // seconds
  friend bool operator==(const GuiStyle&, const GuiStyle&) = default;
};

enum class ThemePreference { Dark, Light };

GuiStyle& style(GuiContext& ctx);  // the style of the preferred theme
const GuiStyle& style(const GuiContext& ctx);
GuiStyle& dark_style(GuiContext& ctx);
GuiStyle& light_style(GuiContext& ctx);
void set_style(GuiContext& ctx, GuiStyle s);  // replaces the style of the preferred theme
ThemePreference theme_preference(const GuiContext& ctx);
void set_theme_preference(GuiContext& ctx, ThemePreference p);

}  // namespace lumeko
