#include "kit/preferences_paint.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "gui/paint.h"
#include "kit/media.h"
#include "landscape/landscape.h"
#include "profile/wallpaper.h"
#include "ui/ui.h"

namespace lumeko {
namespace {

constexpr std::string_view kScenePrefix = "scene:";
constexpr std::string_view kNoScene = "scene:none";

// Every channel of an opaque colour times k (premultiplied), rounded, clamped.
Color veil(Rgb bg, float k) {
  const auto ch = [k](float v) {
    return static_cast<std::uint8_t>(std::clamp(v * k + 0.5f, 0.0f, 255.0f));
  };
  return {ch(bg.r), ch(bg.g), ch(bg.b), ch(255)};
}

}  // namespace

void paint_wallpaper(const Wallpaper& value, const Painter& p, const Rect& rect, float radius,
                     const Theme& theme, bool animate) {
  const std::string_view text = value.text();
  if (text == kNoScene) return;
  if (rect.empty() || !rect.intersects(p.clip) || !(theme.intensity > 0)) return;
  const bool picture = !text.empty() && !text.starts_with(kScenePrefix);
  if (picture) {
    const float r = std::clamp(std::round(radius), 0.0f, 255.0f);
    if (paint_cover_image(p, rect, text, false, r)) {
      fill_rect(p, rect, r, veil(theme.bg, 1 - theme.intensity / 100));
    }
    return;
  }
  const auto scene = parse_scene_id(text);
  if (!scene && !theme.landscape) return;
  const Rgb tint = theme.wall_color.value_or(theme.accent);
  paint_landscape(
      p, {rect, scene.value_or(0), to_color(theme.bg), to_color(tint), theme.intensity / 100},
      theme.animation && animate);
}

}  // namespace lumeko
