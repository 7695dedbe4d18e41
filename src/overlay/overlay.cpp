/*
 * Works out who appears in the voice overlay and draws it when the picture changes. On each call
 * overlay_update drops the overlay if it must not show, matches voice members to lasting entries,
 * moves their fades on and hands them to present_layered. That places the window, hashes what it
 * is to show and stops if the same hash is on screen. The entries outlive a member's presence so
 * that a leaver can fade out. Position options are thousandths of the free room, which small
 * helpers turn into places and back.
 */
#include "overlay/overlay.h"

#include <algorithm>
#include <cmath>

#include "gui/context_state.h"
#include "profile/preferences.h"
#include "ui/ui.h"

namespace lumeko {
namespace {

constexpr std::size_t kMaxEntries = 8;
constexpr double kSpeakingHold = 0.38;

// Clamps before the cast, which is undefined outside the int range. The negated test also catches
// NaN, which gives the minimum.
int nearest(double v) {
  const double r = std::round(v);
  if (!(r > -2147483648.0)) return std::numeric_limits<int>::min();
  if (r >= 2147483647.0) return std::numeric_limits<int>::max();
  return static_cast<int>(r);
}

// FNV-1a over the bytes of what the picture depends on.
struct Hash {
  std::uint64_t h = 1469598103934665603ull;
  void bytes(const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i)
      h = (h ^ b[i]) * 1099511628211ull;
  }
  template <class T>
  void value(const T& v) {
    bytes(&v, sizeof v);
  }
  void text(const std::string& s) {
    // The length goes in first, so that "ab", "c" and "a", "bc" feed different bytes.
    value(s.size());
    bytes(s.data(), s.size());
  }
};

std::string label_for(const OverlaySource& s, const Member& m, const Card* card) {
  if (m.name == s.own_name) return "Вы";
  if (card == nullptr) return m.name;
  return display_name_or_handle(*card, m.name);
}

}  // namespace

// Three entries at scale 100 give k = 102: 116 x 48 as icons, 178 x 140 as a list. No entries
// still take the room of one.
Vec2 overlay_size(const Options& o, std::size_t entries) {
  const float n = static_cast<float>(std::min(entries, kMaxEntries));
  const float k = entries == 0 ? 34.0f : 34.0f * n;
  const float s = static_cast<float>(std::clamp<int>(o.scale, 70, 150)) / 100.0f;
  return o.icons ? Vec2{(k + 14) * s, 48 * s} : Vec2{178 * s, (k + 38) * s};
}

// x = 984 in a 1280 wide area with a 178 wide overlay gives 984 * 1102 / 1000, about 1084. An
// overlay larger than the area sticks to its left or top edge.
Vec2 overlay_position(const Options& o, const Rect& area, Vec2 size) {
  const float fx = static_cast<float>(std::min<int>(o.x, 1000));
  const float fy = static_cast<float>(std::min<int>(o.y, 1000));
  return {area.left + fx * std::max(area.right - area.left - size.x, 0.0f) / 1000.0f,
          area.top + fy * std::max(area.bottom - area.top - size.y, 0.0f) / 1000.0f};
}

// Bit 0 is right and bit 1 is bottom, the numbering choose_overlay_corner takes; exactly 500
// counts as left or top.
std::size_t overlay_corner(const Options& o) {
  return (o.y > 500 ? 2 : 0) + (o.x > 500 ? 1 : 0);
}

void choose_overlay_corner(Options& o, std::size_t segment) {
  o.x = segment % 2 == 1 ? 984 : 16;
  o.y = segment < 2 ? 24 : 976;
}

// The inverse of overlay_position for one axis, holding the preview by its middle: pointer 700,
// start 0, preview 200 and room 800 give 600 / 800 * 1000 = 750.
std::uint16_t drag_place(float pointer, float area_start, float preview, float free_room) {
  const float v = (pointer - area_start - preview / 2) / std::max(free_room, 1.0f) * 1000;
  return static_cast<std::uint16_t>(std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1000.0f));
}

void tear_down_overlay(OverlayState& state) {
  state.entries.clear();
  state.host.reset();
}

void exclude_from_capture(OverlayState& state, bool want) {
  // Kept even without a host, since present_layered passes it on with the next frame shown.
  state.exclusion_wanted = want;
  if (state.host) apply_capture_exclusion(*state.host, want);
}

void overlay_update(OverlayState& state, GuiContext& main, const OverlaySource& src) {
  if (!src.voice_room) {
    // Leaving the room ends the hotkey's hiding; the conditions below leave it in force.
    state.hidden_by_hotkey = false;
    tear_down_overlay(state);
    return;
  }
  if (!src.room_known || !src.games.overlay || src.games.streamer || state.hidden_by_hotkey) {
    tear_down_overlay(state);
    return;
  }
  const Options& options = src.games.hud;
  const bool animate = src.animation;
  const double t = frame_time(main);
  // 20 ms move a fade by 0.15, so a full one takes about 0.13 s. The clamp keeps a long gap
  // between frames from finishing it in one jump (at most 0.9).
  const float step =
      animate ? static_cast<float>(std::clamp(t - state.last_frame_time, 0.001, 0.12) * 7.5) : 1.0f;
  state.last_frame_time = t;
  if (!state.room || *state.room != *src.voice_room) {
    state.entries.clear();
    state.room = *src.voice_room;
  }

  std::vector<std::string> shown;
  std::size_t considered = 0;
  if (src.members != nullptr) {
    for (const Member& m : *src.members) {
      if (!m.voice) continue;
      // Counts members in voice, shown or not, so only the first eight of them in the list are
      // looked at.
      if (considered++ == kMaxEntries) break;
      const bool own = m.name == src.own_name;
      bool muted = false, speaking = false, silenced = false;
      const Card* card = nullptr;
      if (own) {
        muted = src.own_muted;
        speaking = !muted && src.speaking && src.speaking(0);
        silenced = src.voice_level <= 0;
        card = &src.own_card;
      } else {
        muted = m.muted;
        speaking = !muted && src.speaking && src.speaking(m.id);
        if (src.levels != nullptr) {
          auto level = src.levels->find(m.name);
          silenced = level != src.levels->end() && level->second == 0;
        }
        if (src.cards != nullptr) {
          auto c = src.cards->find(m.name);
          if (c != src.cards->end()) card = &c->second;
        }
      }
      auto it = std::find_if(state.entries.begin(), state.entries.end(),
                             [&](const OverlayEntry& e) { return e.user_name == m.name; });
      if (it == state.entries.end()) {
        // Someone already listed goes on below, as the speaking hold may not have run out.
        if (!speaking && options.speakers) continue;
        state.entries.push_back({m.name, "", nullptr, 0, 0, 0, false, false, false});
        it = std::prev(state.entries.end());
      }
      OverlayEntry& e = *it;
      if (speaking) e.speaking_until = t + kSpeakingHold;
      if (muted) e.speaking_until = 0;
      e.speaking = speaking || t < e.speaking_until;
      // Skipped entries keep their last label and flags while they fade out.
      if (!e.speaking && options.speakers) continue;
      shown.push_back(m.name);
      e.muted = muted;
      e.silenced = silenced;
      e.label = label_for(src, m, card);
      if (card == nullptr) {
        e.card.reset();
      } else if (!e.card || e.card->avatar != card->avatar || e.card->color != card->color) {
        e.card = std::make_shared<const Card>(*card);
      }
    }
  }

  auto is_shown = [&](const OverlayEntry& e) {
    return std::find(shown.begin(), shown.end(), e.user_name) != shown.end();
  };
  bool moving = false;
  for (OverlayEntry& e : state.entries) {
    if (is_shown(e)) {
      // A new entry starts at 0 and rises here in the same call, so the removal of faded entries
      // does not take it.
      e.fade += step;
      e.emphasis += e.speaking ? step : -step;
    } else {
      e.speaking = false;
      e.fade -= step;
      e.emphasis -= step;
    }
    e.fade = std::clamp(e.fade, 0.0f, 1.0f);
    e.emphasis = std::clamp(e.emphasis, 0.0f, 1.0f);
    moving |= (e.fade > 0 && e.fade < 1) || (e.emphasis > 0 && e.emphasis < 1);
  }
  request_repaint_after(main, moving ? 0.024 : 0.075);
  std::erase_if(state.entries, [](const OverlayEntry& e) { return e.fade == 0; });
  // Leavers still fading can push the count past eight; they go at once, which leaves the shown
  // ones, eight at most.
  if (state.entries.size() > kMaxEntries) {
    std::erase_if(state.entries, [&](const OverlayEntry& e) { return !is_shown(e); });
  }
  present_layered(state, main, options, state.entries, animate);
}

void present_layered(OverlayState& state, GuiContext& main, const Options& options,
                     const std::vector<OverlayEntry>& entries, bool animate) {
  const Vec2 size = overlay_size(options, entries.size());
  const float ppp = main.state().pixels_per_point;
  Rect area{0, 0, 1280, 720};
  std::optional<os::ScreenRect> work;
  if (options.follow && state.platform.foreground_work_area) {
    work = state.platform.foreground_work_area();
  }
  // The work area comes in pixels and the layout is in points: 1920 pixels at 1.5 per point are
  // 1280.
  if (work && ppp > 0) {
    area = {static_cast<float>(work->left) / ppp, static_cast<float>(work->top) / ppp,
            static_cast<float>(work->right) / ppp, static_cast<float>(work->bottom) / ppp};
  } else if (state.platform.main_monitor) {
    area = {0, 0, state.platform.main_monitor->x, state.platform.main_monitor->y};
  }
  const Vec2 pos = overlay_position(options, area, size);
  if (entries.empty()) {
    if (state.host) hide_layered(*state.host);
    return;
  }

  const UiColors& colours = ui_colors();
  Hash h;
  h.value(colours.accent), h.value(colours.sidebar);
  h.value(options.opacity), h.value(options.scale), h.value(options.x), h.value(options.y);
  h.value(options.speakers), h.value(options.icons), h.value(options.follow), h.value(animate);
  for (const OverlayEntry& e : entries) {
    h.text(e.label), h.text(e.user_name);
    h.value(e.muted), h.value(e.silenced), h.value(e.speaking), h.value(e.fade),
        h.value(e.emphasis);
    h.value(e.card != nullptr);
    if (e.card) h.text(e.card->avatar), h.value(e.card->color), h.text(e.card->display);
  }

  if (!state.host) {
    state.host =
        std::make_unique<LayeredWindow>(new_offscreen_context(main, state.platform.make_window));
  }
  const double t = frame_time(main);
  if (animate) {
    const bool animated_avatar = std::any_of(entries.begin(), entries.end(), [](const auto& e) {
      return e.card && e.card->avatar.starts_with("ani:");
    });
    // Changes 12 times a second, so an animated avatar forces a redraw no more often than that.
    if (animated_avatar) h.value(static_cast<std::int64_t>(std::floor(12 * t)));
    const bool bars =
        !options.icons && std::any_of(entries.begin(), entries.end(), [](const auto& e) {
          return e.speaking && !e.muted && !e.silenced;
        });
    if (bars) {
      request_repaint_after(main, 0.05);
      h.value(static_cast<std::int64_t>(std::floor(20 * t)));
    }
  }
  const int px = nearest(static_cast<double>(pos.x) * ppp);
  const int py = nearest(static_cast<double>(pos.y) * ppp);
  h.value(px), h.value(py), h.value(ppp);
  const std::uint64_t hash = h.h == 0 ? 1 : h.h;
  LayeredWindow& host = *state.host;
  // A failed show leaves last_shown_hash at 0, which no hash here equals, so the next call tries
  // again.
  if (hash == host.last_shown_hash) return;

  if (!prepare_bitmap(host, nearest_pixels(size.x * ppp), nearest_pixels(size.y * ppp))) {
    hide_layered(host);
    return;
  }
  run_layered_frame(host, size, ppp, t, [&](const Painter& p) {
    paint_overlay(options, p, {0, 0}, entries, animate);
  });
  show_layered_frame(host, px, py, hash, state.exclusion_wanted);
}

}  // namespace lumeko
