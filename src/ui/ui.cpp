/*
 * Turns a theme's background, sidebar and accent into the calling thread's colour record and
 * computes the other interface colours from it on demand. set_ui_colors has to run first for a
 * theme to show; until then the getters answer from the defaults. The background's brightness sets
 * the light flag, which then picks between paired constants and mixing weights. Nothing derived is
 * stored here, so a getter called after a theme change returns the new colour.
 */
#include "ui/ui.h"

#include <algorithm>
#include <cmath>

namespace lumeko {

namespace {

// The one colour record of the UI thread; a worker that reads it gets its own defaults.
UiColors& colors() {
  thread_local UiColors c;
  return c;
}

constexpr Color kLightAccentTarget = rgb(0x0C, 0x16, 0x2D);
constexpr float kContrastGoal = 4.5f;

Color pick(Color light, Color dark) {
  return colors().light ? light : dark;
}

}  // namespace

Color mix(Color a, Color b, float t) {
  auto ch = [t](std::uint8_t x, std::uint8_t y) {
    const float v = float(x) * (1.0f - t) + float(y) * t + 0.5f;
    return std::uint8_t(std::clamp(v, 0.0f, 255.0f));
  };
  return {ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b), ch(a.a, b.a)};
}

int brightness_sum(Color c) {
  return 3 * c.r + 6 * c.g + c.b;
}
bool is_bright(Color c) {
  // The weights add up to 10, so a grey turns bright between 145 (sum 1450) and 146 (sum 1460).
  return brightness_sum(c) >= 1451;
}

float linear_channel(std::uint8_t c) {
  // The sRGB decoding curve with its constants scaled by 255, so the byte needs no division first.
  // The straight and curved parts meet at about 0.003.
  if (c <= 10) return float(c) / 3294.6f;
  return std::pow((float(c) + 14.025f) / 269.025f, 2.4f);
}

float luminance(Color c) {
  return 0.3f * linear_channel(c.r) + 0.59f * linear_channel(c.g) + 0.11f * linear_channel(c.b);
}

float contrast_ratio(Color a, Color b) {
  const float la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

const UiColors& ui_colors() {
  return colors();
}

void set_ui_colors(const Theme* theme) {
  if (!theme) {
    colors() = UiColors{};
    return;
  }
  const Color bg = to_color(theme->bg);
  const Color side = to_color(theme->sidebar);
  const Color accent = to_color(theme->accent);
  UiColors c;
  c.light = is_bright(bg);
  c.background = bg;
  // Text colours depend on the background alone, so a sidebar of the opposite brightness is not
  // used as given: black with a white sidebar yields grey 31.
  c.sidebar = is_bright(side) != c.light ? mix(bg, side, 0.12f) : side;
  c.accent = is_bright(accent) == c.light
                 ? mix(accent, c.light ? kLightAccentTarget : kWhite, 0.48f)
                 : accent;
  colors() = c;
}

bool is_light_theme() {
  return colors().light;
}
Color background_color() {
  return colors().background;
}
Color sidebar_color() {
  return colors().sidebar;
}
Color accent_color() {
  return colors().accent;
}

Color text_color() {
  return pick(rgb(0x1D, 0x28, 0x3D), rgb(0xED, 0xF2, 0xFC));
}
Color secondary_text_color() {
  return pick(rgb(0x38, 0x49, 0x64), rgb(0xC6, 0xD3, 0xE9));
}
Color muted_text_color() {
  return pick(rgb(0x55, 0x65, 0x80), rgb(0x96, 0xA6, 0xC1));
}
Color danger_color() {
  return pick(rgb(0xBC, 0x2F, 0x4A), rgb(0xFF, 0x7B, 0x88));
}
Color success_color() {
  return pick(rgb(0x04, 0x77, 0x59), rgb(0x56, 0xD6, 0xA7));
}

Color divider_color() {
  const UiColors& c = colors();
  return c.light ? mix(c.background, rgb(0x1D, 0x28, 0x3D), 0.14f)
                 : mix(c.background, rgb(0xED, 0xF2, 0xFC), 0.11f);
}

Color panel_color() {
  const UiColors& c = colors();
  return c.light ? mix(c.background, kWhite, 0.84f)
                 : mix(c.background, rgb(0xC6, 0xD3, 0xE9), 0.065f);
}

Color accent_tint_color() {
  const UiColors& c = colors();
  return mix(c.background, c.accent, c.light ? 0.14f : 0.22f);
}

ContrastStep contrast_step(int k) {
  const UiColors& c = colors();
  // Near luminance 0.18 black and white contrast equally, about 4.6 to 1. The better target
  // therefore meets the goal on any sidebar, and step 20, the pure target, passes.
  const Color target = luminance(c.sidebar) > 0.18f ? kBlack : kWhite;
  const Color candidate = mix(c.accent, target, float(k) / 20.0f);
  return {candidate, contrast_ratio(candidate, c.sidebar) >= kContrastGoal};
}

Color readable_accent_color() {
  // Steps go up from the unchanged accent, so the first pass keeps as much of its hue as the goal
  // allows.
  for (int k = 0; k <= 20; ++k) {
    const ContrastStep s = contrast_step(k);
    if (s.passes) return s.candidate;
  }
  return luminance(colors().sidebar) > 0.18f ? kBlack : kWhite;
}

}  // namespace lumeko
