// Theme colours, GUI style and fonts of the interface.
//
// Every painter takes its colours from the UI thread's UiColors, rebuilt at the
// start of each frame from the Theme by set_ui_colors, and from the derived
// colour functions below. apply_theme_style then makes the toolkit's own style
// follow the same colours. text_font names the font for a size.
#pragma once

#include <filesystem>

#include "gui/fonts.h"
#include "gui/geometry.h"
#include "records/theme.h"

namespace lumeko {

class GuiContext;

// [SECTION] Theme colours

struct UiColors {
  bool light = false;  // the background is bright
  Color background = rgb(0x11, 0x17, 0x24);
  Color sidebar = rgb(0x0C, 0x11, 0x1B);
  Color accent = rgb(0x74, 0xAD, 0xFF);
  friend bool operator==(const UiColors&, const UiColors&) = default;
};

// The calling thread's colours (created with the defaults on first use).
const UiColors& ui_colors();
// Derives the thread's colours from a theme; the defaults without one.
void set_ui_colors(const Theme* theme);
inline void set_ui_colors(const Theme& theme) {
  set_ui_colors(&theme);
}

bool is_light_theme();
Color background_color();
Color sidebar_color();
Color accent_color();

Color text_color();
Color secondary_text_color();
Color muted_text_color();
Color danger_color();
Color success_color();
Color divider_color();
Color panel_color();
Color accent_tint_color();
// The accent moved toward black or white until it reads on the sidebar.
Color readable_accent_color();

struct ContrastStep {
  Color candidate;
  bool passes = false;  // contrast ratio with the sidebar at least 4.5
};
// Step k (0..20) of the search behind readable_accent_color.
ContrastStep contrast_step(int k);

// Mixing as stored, no linear light: per channel (alpha included)
// a·(1 − t) + b·t + 0.5 in single precision, clamped, truncated.
Color mix(Color a, Color b, float t);
// 3·R + 6·G + B; bright from 1451 on.
int brightness_sum(Color c);
bool is_bright(Color c);
float linear_channel(std::uint8_t c);
float luminance(Color c);
float contrast_ratio(Color a, Color b);
constexpr Color to_color(Rgb c) {
  return rgb(c.r, c.g, c.b);
}

// [SECTION] GUI style and fonts

// Font names of the font set and the files they are read from.
inline constexpr const char* kRegularFont = "regular";
inline constexpr const char* kBoldFont = "bold";
inline constexpr const char* kSymbolFont = "symbol";
inline constexpr const char* kEmojiFont = "emoji";
inline constexpr const char* kBoldFamily = "bold";

// Once per GUI context before the first frame: the font set and the initial
// style. Fonts are read from the system font folder, or from `font_folder`.
void install_fonts(GuiContext& ctx);
void install_fonts(GuiContext& ctx, const std::filesystem::path& font_folder);
// Every frame after set_ui_colors: rewrites the style's colours when the colours
// or the animation flag changed since the last call (then asks for a frame).
void apply_theme_style(GuiContext& ctx, bool animation);
// The font for a size in points: the proportional family, or "bold".
FontChoice text_font(float size, bool bold);

}  // namespace lumeko
