// The mascot's behaviour and its render key: pure functions of the state and
// what the GUI saw. The frame on the GUI is in mascot_paint.cpp.
#include "desktop/fox/mascot.h"

#include <array>
#include <cmath>
#include <random>

namespace lumeko {
namespace {

bool finite(float v) {
  return std::isfinite(v);
}
bool finite(Vec2 v) {
  return finite(v.x) && finite(v.y);
}

// Limits as the pose formulas mean them: NaN never wins over a number.
float clamp_to(float v, float lo, float hi) {
  return std::fmin(std::fmax(v, lo), hi);
}
float clamp01(float v) {
  return clamp_to(v, 0, 1);
}

Vec2 clamp_to(Vec2 v, Vec2 lo, Vec2 hi) {
  return {clamp_to(v.x, lo.x, hi.x), clamp_to(v.y, lo.y, hi.y)};
}

float length(Vec2 v) {
  return std::sqrt(v.x * v.x + v.y * v.y);
}

// A start of an action: it plays from now, and idle actions wait a little.
void start_action(FoxState& fox, std::uint8_t action, double now) {
  fox.action = action;
  fox.action_started = now;
  fox.next_idle = now + 3.4;
}

constexpr std::array<std::uint8_t, 5> kIdleActions{fox_idle_paws, fox_idle_wave, fox_idle_yawn,
                                                   fox_idle_gaze, fox_idle_paw};

// The next idle action: a random one of the five, never the current one twice
// running, and now and then the star instead.
std::uint8_t choose_idle_action(FoxState& fox) {
  std::size_t i = static_cast<std::size_t>(fox.random() % kIdleActions.size());
  if (kIdleActions[i] == fox.action) i = (i + 1) % kIdleActions.size();
  std::uint8_t action = kIdleActions[i];
  if (fox.action != fox_star) {
    const auto bits = static_cast<std::uint32_t>(fox.random());
    if ((bits & 0xFF) < 9) action = fox_star;
  }
  return action;
}

// Seconds until the next idle action may start: 3 s plus a random share of a
// span that shrinks as the energy grows.
double idle_pause(FoxState& fox, float energy) {
  const double u = static_cast<double>(fox.random() >> 11) * 0x1p-53;
  const double e = std::fmin(std::fmax(energy, 0.0f), 100.0f);
  return 3 + (16 - 0.14 * e) * (u + 0.6);
}

// How far an action plays a seconds after it began: up in 0.32 s, down over
// its last 0.55 s.
float envelope(float a) {
  return std::fmin(std::fmin(1.0f, a / 0.32f), std::fmax(0.0f, (kFoxActionSeconds - a) / 0.55f));
}

std::uint64_t floor_to_u64(float v) {
  if (!(v > 0)) return 0;  // NaN too
  if (v >= 18446744073709551615.0f) return UINT64_MAX;
  return static_cast<std::uint64_t>(std::floor(v));
}

}  // namespace

FoxRandom system_fox_random() {
  std::random_device device;
  std::uint64_t state = (std::uint64_t(device()) << 32) ^ device();
  // splitmix64
  return [state]() mutable {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  };
}

// [SECTION] placement

float fox_scale(const Rect& area, float fox_size) {
  const float size = finite(fox_size) ? fox_size : Theme{}.fox_size;
  return std::fmin(clamp_to(size / 100, 0.72f, 1.35f), clamp_to(area.height() / 385, 0.65f, 1.35f));
}

Vec2 fox_home(const Rect& area, float fox_size) {
  const float s = fox_scale(area, fox_size);
  const Vec2 c = area.center();
  return {c.x, c.y - 91 + (1.2f - s) * 85};
}

FoxPlace place_fox(const Rect& area, Vec2 home, float fox_size, Vec2 offset) {
  FoxPlace place;
  if (!finite(area.min()) || !finite(area.max()) || !finite(home) || area.empty()) return place;
  const float s = fox_scale(area, fox_size);
  place.valid = true;
  place.scale = s;
  place.low = {area.left + 108 * s, area.top + 101 * s};
  place.high = {std::fmax(place.low.x, area.right - 108 * s),
                std::fmax(place.low.y, home.y + 135 - 101 * s)};
  // Any offset far off is clamped below; NaN counts as none.
  const Vec2 off{std::isnan(offset.x) ? 0 : offset.x, std::isnan(offset.y) ? 0 : offset.y};
  place.centre = clamp_to(home + off, place.low, place.high);
  place.body = Rect::from_center(place.centre, {kFoxBodyWidth * s, kFoxBodyHeight * s});
  return place;
}

// [SECTION] behaviour

FoxFrame step_fox(FoxState& fox, const FoxInput& in, const Rect& area, Vec2 home, Theme& theme) {
  FoxFrame out;
  // 1. Animated only with nothing in front, animations on and the window focused.
  const bool animated = !in.dialog_open && theme.animation && in.focused;
  out.animated = animated;
  // 2.-4. Scale, range, centre and body.
  FoxPlace place =
      place_fox(area, home, theme.fox_size, {theme.fox_offset[0], theme.fox_offset[1]});
  if (!place.valid) {
    out.place = place;
    return out;
  }
  const float s = place.scale;
  // 5. This frame's input.
  const double now = in.now;
  const float dt = clamp_to(in.dt, 0, kFoxMaxStepSeconds);
  const float speed = finite(in.pointer_speed) ? std::fmax(in.pointer_speed, 0.0f) : 0.0f;

  // 6. Dragging, and the double click that brings the fox home.
  const bool was_dragging = fox.dragging;
  if (in.drag_held && !fox.dragging) {
    fox.dragging = true;
    fox.drag_offset = place.centre - home;
  }
  if (fox.dragging && in.drag_held) {
    const Vec2 delta = finite(in.pointer_delta) ? in.pointer_delta : Vec2{};
    const Vec2 c = clamp_to(home + fox.drag_offset + delta, place.low, place.high);
    fox.drag_offset = c - home;
    theme.fox_offset = {fox.drag_offset.x, fox.drag_offset.y};
    place.centre = c;
    place.body = Rect::from_center(c, {kFoxBodyWidth * s, kFoxBodyHeight * s});
  } else if (fox.dragging) {
    fox.dragging = false;
    out.save = true;
  }
  if (in.double_clicked) {
    theme.fox_offset = {0, 0};
    place = place_fox(area, home, theme.fox_size, {0, 0});
    out.save = true;
  }
  out.place = place;
  const Vec2 centre = place.centre;

  // 7. Where the eyes want to look.
  Vec2 target;
  if (in.pointer && finite(*in.pointer)) {
    const Vec2 d = *in.pointer - centre;
    target = d * (1 / std::fmax(length(d), 125.0f));
  }

  // 8. Timers.
  if (fox.next_idle == 0) fox.next_idle = now + 2;
  if (fox.last_activity == 0 || speed > 0 || in.activity) fox.last_activity = now;

  // 9. Events: a call offer as it appears, a new message while it is pending.
  if (in.call_offer && !fox.call_seen) {
    start_action(fox, fox_call, now);
    fox.last_activity = now;
  }
  fox.call_seen = in.call_offer;
  if (in.new_message) {
    start_action(fox, fox_message, now);
    fox.last_activity = now;
  }

  // 10. Sleep.
  const bool sleeping =
      animated && !in.call_offer && now - fox.last_activity > kFoxSleepAfterSeconds && !in.in_voice;
  if (!sleeping && fox.sleep > 0.8f && fox.action != fox_waking) start_action(fox, fox_waking, now);
  fox.sleep += ((sleeping ? 1.0f : 0.0f) - fox.sleep) * std::fmin(4 * dt, 1.0f);

  // 11.-13. A click, else a stroke, else perhaps an idle action.
  const bool click = in.clicked && !was_dragging && !in.drag_held;
  if (click) {
    ++fox.clicks;
    start_action(fox, fox.clicks % 5 == 0 ? fox_star : fox_hop, now);
  } else if (speed > kFoxStrokeSpeed && in.hovered && !fox.dragging &&
             now - fox.last_pet > kFoxPetPauseSeconds) {
    fox.last_pet = now;
    std::uint8_t action = fox_stroked;
    if (fox.action == fox_stroked) action = (fox.random() & 1) ? fox_idle_paw : fox_stroked;
    start_action(fox, action, now);
  } else if (animated && !sleeping && now > fox.next_idle) {
    start_action(fox, choose_idle_action(fox), now);
    fox.next_idle = now + idle_pause(fox, theme.fox_energy);
  }

  // 14. How far the current action plays.
  const float a = static_cast<float>(now - fox.action_started);
  const float V = animated ? envelope(a) : 0;
  out.envelope = V;

  // 15. The gaze eases toward its target; looking around bends the target.
  if (fox.action == fox_idle_gaze) {
    target.x += V * (std::sin(3 * a) - target.x);
    target.y += V * (-0.45f - target.y);
  }
  fox.look = fox.look + (target - fox.look) * std::fmin(8 * dt, 1.0f);

  // 16. Frame rate.
  const Vec2 gap = target - fox.look;
  const bool gaze_moving = gap.x * gap.x + gap.y * gap.y > 0.001f;
  if (!animated) {
    out.fps = 1;
  } else if (fox.sleep > 0.99f && sleeping) {
    out.fps = 7;
  } else if (speed > 0 || V > 0 || gaze_moving) {
    out.fps = 26;
  } else {
    out.fps = 15;
  }

  // The pose.
  const auto Vn = [&](std::uint8_t n) { return fox.action == n ? V : 0.0f; };
  const float Z = Vn(fox_stroked) + Vn(fox_hop) + Vn(fox_star);
  const auto wave = [&](float k) { return std::sin(k * a); };
  const float S = animated ? fox.sleep : 0;
  const float blink =
      animated
          ? std::fmax(0.0f, 1 - std::fabs((static_cast<float>(std::fmod(now, 4.5)) - 3.8f) * 9))
          : 0;
  FoxPose& pose = out.pose;
  pose.time = animated ? static_cast<float>(now) : 0;
  pose.look_x = animated ? (1 - S) * fox.look.x : 0;
  pose.look_y = animated ? (1 - S) * fox.look.y : 0;
  const float V1 = Vn(1), V2 = Vn(2), V3 = Vn(3), V5 = Vn(5), V6 = Vn(6), V8 = Vn(8), V9 = Vn(9),
              V10 = Vn(10), V11 = Vn(11);
  pose.head_dy = 3 * wave(8) * (V1 + V2) - 3 * Z - 6 * V11;
  pose.tilt = 0.15f * pose.look_x + 0.12f * Z * wave(8) + 0.19f * V2 - 0.09f * V1;
  const float closed =
      fox.action == fox_idle_yawn
          ? std::fmax(std::fmax(std::fmax(blink, S), std::fmax(V, Z)), 0.0f)
          : std::fmax(std::fmax(std::fmax(blink, S), std::fmax(Z, 0.99f * V1)), 0.0f);
  pose.eyes_open = clamp01(1 - closed);
  pose.mouth = std::fmin(1.0f, 0.43f * V11 + V3 * std::fmax(std::sin(1.12f * a), 0.0f) + 0.54f * Z);
  pose.paw_left =
      V5 * (0.93f + 0.06f * wave(8)) + V1 * (0.83f + 0.12f * wave(8)) + 0.35f * V6 + 0.66f * V8;
  pose.paw_right =
      0.9f * V9 + 0.35f * V6 + 0.82f * V10 + V2 * (0.91f + 0.09f * wave(21)) + 0.69f * V8;
  pose.paws_in = V1;
  pose.hop = 14 * V8 * std::fmax(wave(5), 0.0f);
  pose.sleep = S;
  pose.stretch = V6;
  pose.in_voice = in.in_voice;

  // The speech bubble.
  if (V10 + Z + V11 + S > 0.15f) {
    if (S > 0.4f) {
      out.bubble = FoxBubble::sleep;
    } else if (fox.action == fox_message && V > 0.1f) {
      out.bubble = FoxBubble::message;
    } else if (V11 > 0.1f) {
      out.bubble = FoxBubble::call;
    } else {
      out.bubble = fox.action == fox_star ? FoxBubble::star : FoxBubble::heart;
    }
    out.bubble_centre = {centre.x + 71 * s, centre.y + s * (4 * std::sin(3 * pose.time) - 71)};
  }
  out.shadow_alpha = static_cast<std::uint8_t>(clamp_to(11 - 0.38f * pose.hop, 0, 255));
  if (animated) out.redraw_ms = 1000 / out.fps;
  return out;
}

// [SECTION] render key

FoxKey fox_render_key(const FoxPose& pose, std::uint8_t fps, std::uint32_t accent_rgb) {
  return FoxKey{floor_to_u64(pose.time * static_cast<float>(fps)), accent_rgb & 0xFFFFFF, fps,
                std::uint8_t(pose.in_voice ? 1 : 0)};
}

FoxRender plan_fox_render(FoxState& fox, const FoxKey& key, bool can_spawn) {
  if (fox.job) return FoxRender::keep;
  const FoxKey stored{fox.frame_index, fox.accent, fox.fps, fox.voice};
  if (fox.voice != 2 && stored == key) return FoxRender::keep;
  fox.frame_index = key.frame_index;
  fox.accent = key.accent;
  fox.fps = key.fps;
  fox.voice = key.voice;
  return can_spawn ? FoxRender::spawn : FoxRender::now;
}

bool fox_render_wanted(const FoxState& fox, const FoxKey& key) {
  return fox.accent == key.accent && fox.voice == key.voice;
}

}  // namespace lumeko
