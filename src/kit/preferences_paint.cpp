/*
 * Paints a theme's background and its falling particles. A background value goes one of two ways:
 * to the cover painter, followed by a veil in the background colour, or to the landscape painter.
 * Particles keep no state between frames: particle_frame computes them anew from index and time,
 * and paint_particles draws them and asks for the next repaint, which keeps them moving.
 */
#include "kit/preferences_paint.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "gui/context.h"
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
  // Alpha is scaled by the same k as the colour, as premultiplied colours need. At intensity 60
  // the caller passes k = 0.4, so a channel of 20 becomes 8 and alpha becomes 102.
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
  // The intensity test is written as a negation so that NaN paints nothing too.
  if (rect.empty() || !rect.intersects(p.clip) || !(theme.intensity > 0)) return;
  const bool picture = !text.empty() && !text.starts_with(kScenePrefix);
  if (picture) {
    const float r = std::clamp(std::round(radius), 0.0f, 255.0f);
    // The veil follows only a cover that was painted. While the picture is unavailable nothing is
    // drawn here, and no landscape takes its place.
    if (paint_cover_image(p, rect, text, true, r)) {
      fill_rect(p, rect, r, veil(theme.bg, 1 - theme.intensity / 100));
    }
    return;
  }
  const auto scene = parse_scene_id(text);
  // A value that names a scene is painted even with the landscape switch off.
  if (!scene && !theme.landscape) return;
  const Rgb tint = theme.wall_color.value_or(theme.accent);
  paint_landscape(
      p, {rect, scene.value_or(0), to_color(theme.bg), to_color(tint), theme.intensity / 100},
      theme.animation && animate);
}

// [SECTION] particles

namespace {

double frac(double x) {
  return x - std::floor(x);
}

std::uint8_t channel(double v) {
  return static_cast<std::uint8_t>(std::clamp(v + 0.5, 0.0, 255.0));
}

}  // namespace

std::vector<Particle> particle_frame(const Rect& rect, const Theme& theme, double t) {
  std::vector<Particle> out;
  const float count = std::floor(theme.particle_count);
  // A NaN count fails the comparison and gives 0. The limit of 1e6 keeps the conversion to an
  // integer in range before the cap applies.
  const std::size_t n =
      count >= 1 ? std::min(static_cast<std::size_t>(std::min(count, 1e6f)), kMaxParticles) : 0;
  if (n == 0 || !(rect.width() > 0) || !(rect.height() > 0)) return out;
  const auto clamp_or = [](float v, float lo, float hi) {
    return std::isnan(v) ? lo : std::clamp(v, lo, hi);
  };
  const double speed = clamp_or(theme.particle_speed, kParticleSpeedMin, kParticleSpeedMax);
  const double alpha = clamp_or(theme.particle_alpha, kParticleAlphaMin, kParticleAlphaMax);
  const auto whiten = [](std::uint8_t a) { return channel(a * 0.58 + 255 * 0.42); };
  const double c0[4] = {double(whiten(theme.accent.r)), double(whiten(theme.accent.g)),
                        double(whiten(theme.accent.b)), 255.0};
  const double W = rect.width(), H = rect.height();
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double f = static_cast<double>(i);
    // The depth d lies between 0.45 and 1 and scales speed, size and opacity together.
    const double d = frac(0.618 * f + 0.29) * 0.55 + 0.45;
    // The position wraps from the bottom back to the top. Particle 0 has a depth of about 0.61: at
    // speed 40 it falls 244 points in 10 seconds, which in a height of 600 is position 0.41.
    const double pos = frac(speed * t * d / H + 0.347 * f);
    const double x = rect.left + (frac(0.75488 * f + 0.23) + 0.016 * std::sin(f + 0.63 * t)) * W;
    const double y = rect.top + pos * H;
    // Particles fade in over the first ninth of the height and out over the last, which hides the
    // jump at the wrap.
    const double fade = std::min(9 * std::min(pos, 1 - pos), 1.0);
    const double o = fade * alpha * d * 0.01;
    out.push_back(
        {{static_cast<float>(x), static_cast<float>(y)},
         static_cast<float>(2 * d),
         {channel(c0[0] * o), channel(c0[1] * o), channel(c0[2] * o), channel(c0[3] * o)}});
  }
  return out;
}

void paint_particles(const Painter& p, const Rect& rect, const Theme& theme) {
  if (!theme.particles || rect.empty() || !rect.intersects(p.clip) || !p.ctx) return;
  for (const Particle& q : particle_frame(rect, theme, frame_time(*p.ctx))) {
    const float s = q.size;
    switch (theme.particle_shape) {
      case 1:  // cross
        line_segment(p, {q.at.x, q.at.y - 2 * s}, {q.at.x, q.at.y + 2 * s}, {1.2f, q.color});
        line_segment(p, {q.at.x - 1.6f * s, q.at.y}, {q.at.x + 1.6f * s, q.at.y}, {1.2f, q.color});
        break;
      case 2:  // streak
        line_segment(p, q.at, {q.at.x - s, q.at.y + 4 * s}, {1.3f, q.color});
        break;
      default:
        fill_circle(p, q.at, s, q.color);
        break;
    }
  }
  request_repaint_after(*p.ctx, window_focused(*p.ctx) ? kParticleFrame : kParticleFrameUnfocused);
}

}  // namespace lumeko
