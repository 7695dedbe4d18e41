/*
 * Runs the tray popup from opening to closing. Toggling copies the tray's status into a new popup
 * and places it near the pointer; presenting draws a frame and sets the next animation deadline;
 * input moves the selection or picks a row. TrayState owns the popup, and its presence there is
 * what marks it as open. Layout, hit tests and the stored position are in points, while cursor,
 * work area and window are in pixels, with the popup's scale between them.
 */
#include "tray/platform/popup.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "gui/context_state.h"

// The X11 headers come last: their macros (None, Status) clash with other names.
#include "os/gui/x11_tray.h"

namespace lumeko {
namespace {

constexpr double kOpenSeconds = 0.16;
constexpr double kSelectSeconds = 0.12;

// Casting a double outside int's range is undefined, so such values are clamped first. The negated
// comparison is also true for NaN, which becomes the minimum.
int saturate(double v) {
  if (!(v > std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  if (v >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  return static_cast<int>(v);
}

int nearest(double v) {
  return saturate(std::round(v));
}

double seconds_between(TrayClock::time_point from, TrayClock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// Takes the popup out of the tray, hides the window and drops it.
void close_popup(TrayState& tray) {
  // The timer goes first, so that tray_poll no longer presents a closed popup. Moving the popup
  // out leaves tray.popup null before the window is touched; the popup itself is destroyed on
  // return, after its window was hidden.
  tray.popup_timer_due.reset();
  std::unique_ptr<TrayPopup> popup = std::move(tray.popup);
  if (!popup) return;
  if (popup->host) hide_layered(*popup->host);
  if (tray.window) tray.window->release_popup_input();
}

}  // namespace

// Gives three rows outside a call, four in a call and five when the overlay row applies. Quit must
// stay last, because popup_row_top and the painter recognise it by position alone.
std::vector<PopupRow> popup_rows(const TrayStatus& s) {
  std::vector<PopupRow> rows;
  rows.push_back({"chat", TrayCommand::open, "Открыть Lumeko"});
  if (s.in_call) {
    // Icon and label name what a click will do, not the present state: a muted microphone offers
    // to switch on.
    rows.push_back({s.muted ? "mic" : "mute", TrayCommand::toggle_mic,
                    s.muted ? "Включить микрофон" : "Выключить микрофон"});
    if (s.overlay_row != 2) {
      rows.push_back({"game", TrayCommand::toggle_overlay,
                      s.overlay_row == 1 ? "Скрыть оверлей" : "Показать оверлей"});
    }
  }
  rows.push_back({"refresh", TrayCommand::check_updates, "Проверить обновления"});
  rows.push_back({"leave", TrayCommand::quit, "Выйти из Lumeko"});
  return rows;
}

// With three rows the tops are 74, 114 and 164. Hit test and painter both use this, so a row is
// hit where it is drawn.
float popup_row_top(std::size_t i, std::size_t n) {
  return 74.0f + 40.0f * static_cast<float>(i) + (i + 1 == n ? 10.0f : 0.0f);
}

// Example at scale 1 with three rows, 262 by 216 pixels: for a cursor at (1900, 1060) and a work
// area of 1920 by 1040 from the origin, x goes from 1769 to 1658 and y from 844 to 824.
PopupPlace place_popup(int cursor_x, int cursor_y, const os::ScreenRect& work, float scale,
                       std::size_t rows) {
  const double full_h = static_cast<double>(popup_height(rows));
  const int w = saturate(std::trunc(kPopupWidth * static_cast<double>(scale)));
  const int h = saturate(std::trunc(full_h * scale));
  // The far edges use sizes rounded up, so a fractional last pixel stays inside too: at scale 1.25
  // the width of 327.5 counts as 328 here and as 327 for centring.
  const int ceil_w = saturate(std::ceil(kPopupWidth * static_cast<double>(scale)));
  const int ceil_h = saturate(std::ceil(full_h * scale));
  // The sums are done in long long, since a cursor near int's limits would overflow an int. The
  // inner max pins a popup wider than the work area to its left edge.
  long long x = static_cast<long long>(cursor_x) - w / 2;
  x = x < work.left
          ? work.left
          : std::min<long long>(
                x, std::max<long long>(work.left, static_cast<long long>(work.right) - ceil_w));
  long long y = static_cast<long long>(cursor_y) - h;
  // If the popup doesn't fit below either, the clamp that follows moves it up, over the cursor if
  // need be.
  if (y < work.top) y = cursor_y;  // no room above: open below the cursor
  y = y < work.top
          ? work.top
          : std::min<long long>(
                y, std::max<long long>(work.top, static_cast<long long>(work.bottom) - ceil_h));
  return {static_cast<int>(x), static_cast<int>(y)};
}

// The curve starts fast and ends slowly: at half the span it has reached 1 − 0.5³ = 0.875. A time
// before the start counts as 0.
float popup_progress(double seconds, double span, bool animate) {
  if (!animate) return 1.0f;
  const double f = std::clamp(seconds / span, 0.0, 1.0);
  return static_cast<float>(1.0 - std::pow(1.0 - f, 3.0));
}

PopupInputResult handle_popup_input(TrayPopup& p, const os::TrayInputEvent& e,
                                    TrayClock::time_point now) {
  PopupInputResult result;
  const std::size_t n = p.rows.size();
  // The key steps below take a remainder by n, so an empty popup has to leave here.
  if (n == 0) return result;
  const bool was_active = p.active;
  const std::size_t was_index = p.index;
  if (e.kind == os::TrayInput::popup_key) {
    switch (e.key) {
      case 0x09:  // Tab
      case 0x28:  // Down
        p.index = p.active ? (p.index + 1) % n : 0;
        p.active = true;
        break;
      case 0x26:  // Up
        // Adding n before subtracting keeps the unsigned index from wrapping: from row 0 of 3, (0
        // + 3 − 1) % 3 gives row 2. Without a selection, Up starts at the last row and Down at the
        // first.
        p.index = p.active ? (p.index + n - 1) % n : n - 1;
        p.active = true;
        break;
      case 0x0D:  // Enter
      case 0x20:  // Space
        if (p.active && p.index < n) result.chosen = p.rows[p.index].command;
        break;
      default:
        break;
    }
  } else if (e.kind == os::TrayInput::popup_pointer) {
    const float x = static_cast<float>(e.x) / p.scale;
    const float y = static_cast<float>(e.y) / p.scale;
    std::size_t hit = n;
    for (std::size_t i = 0; i < n; ++i) {
      const float top = popup_row_top(i, n);
      if (x >= 12 && x <= 250 && y >= top && y <= top + 38) {
        hit = i;
        break;
      }
    }
    // A pointer outside the rows, even in the 2-point gap between them, also clears a selection
    // made by keyboard.
    p.active = hit < n;
    p.index = hit;
    if (e.pointer == os::PointerAction::left_down) {
      p.pressed = hit < n;
      p.pressed_row = hit;
    } else if (e.pointer == os::PointerAction::left_up) {
      // A row is chosen only when press and release hit the same one, so sliding off before
      // letting go cancels the click.
      if (p.pressed && hit < n && hit == p.pressed_row) result.chosen = p.rows[hit].command;
      p.pressed = false;
    }
  }
  // Movement within one row is no change; otherwise each pointer event would restart the selection
  // animation.
  const bool changed = was_active != p.active || (p.active && was_index != p.index);
  if (changed) {
    p.selection_changed = now;
    result.redraw = true;
  }
  return result;
}

void hide_tray_popup(TrayState& tray) {
  close_popup(tray);
}

void toggle_tray_popup(TrayState& tray, TrayClock::time_point now) {
  if (tray.popup) {
    close_popup(tray);
    return;
  }
  // Each early return comes before tray.popup is set, so a failed opening leaves no half-built
  // popup behind.
  if (!tray.window || tray.gui == nullptr) return;
  int cx = 0, cy = 0;
  if (!tray.window->pointer_position(cx, cy)) return;
  const os::ScreenRect work = tray.window->work_area();
  if (work.right <= work.left || work.bottom <= work.top) return;
  // 96 dpi is scale 1, so 144 dpi gives 1.5. Without a usable dpi the main GUI's own scale is
  // taken.
  const double dpi = tray.window->screen_dpi();
  const float scale = dpi > 0 ? std::clamp(static_cast<float>(dpi / 96.0), 0.75f, 4.0f)
                              : tray.gui->state().pixels_per_point;

  auto popup = std::make_unique<TrayPopup>();
  popup->status = tray.status;
  popup->rows = popup_rows(popup->status);
  popup->index = popup->rows.size();
  popup->opened = popup->selection_changed = now;
  const PopupPlace place = place_popup(cx, cy, work, scale, popup->rows.size());
  popup->x = static_cast<float>(place.x) / scale;
  popup->y = static_cast<float>(place.y) / scale;
  popup->scale = scale;
  popup->host = std::make_unique<LayeredWindow>(
      new_offscreen_context_on(*tray.gui, tray.window->tray_window()));
  // The popup must be stored before presenting, because present_tray_popup takes it from there and
  // puts it back.
  tray.popup = std::move(popup);
  present_tray_popup(tray, now);
  if (tray.popup) tray.window->take_input_for_popup();
}

void present_tray_popup(TrayState& tray, TrayClock::time_point now) {
  std::unique_ptr<TrayPopup> popup = std::move(tray.popup);
  if (!popup) return;
  const bool animate = popup->status.animate;
  const double f = seconds_between(popup->opened, now);
  const float g = popup_progress(f, kOpenSeconds, animate);
  const float l =
      popup_progress(seconds_between(popup->selection_changed, now), kSelectSeconds, animate);
  const float s = popup->scale;
  const int px = nearest(static_cast<double>(popup->x) * s);
  // The popup opens 6 points too high and slides down as g nears 1; at scale 1.5 that is 9 pixels.
  const int py = nearest((static_cast<double>(popup->y) - 6.0 * (1.0 - g)) * s);

  // Hash of what the picture depends on (FNV-1a over the values' bytes).
  std::uint64_t hash = 1469598103934665603ull;
  // Pass only values without padding bytes, as padding could change the hash of equal values.
  // Status and rows are not mixed in because they are fixed when the popup opens.
  auto mix = [&hash](const auto& v) {
    const auto* b = reinterpret_cast<const unsigned char*>(&v);
    for (std::size_t i = 0; i < sizeof(v); ++i)
      hash = (hash ^ b[i]) * 1099511628211ull;
  };
  mix(l), mix(g), mix(popup->active), mix(popup->index), mix(px), mix(py), mix(s);
  if (hash == 0) hash = 1;

  LayeredWindow& host = *popup->host;
  if (hash != host.last_shown_hash) {
    const std::uint32_t W = nearest_pixels(kPopupWidth * s);
    const std::uint32_t H = nearest_pixels(popup_height(popup->rows.size()) * s);
    if (prepare_bitmap(host, W, H)) {
      const TrayPopup& shown = *popup;
      run_layered_frame(
          host, {kPopupWidth, popup_height(shown.rows.size())}, s, f,
          [&](const Painter& p) { paint_tray_popup(p, shown, 0.38f + 0.62f * g, l); });
      show_layered_frame(host, px, py, hash, false);
    } else {
      hide_layered(host);
    }
  }
  tray.popup = std::move(popup);
  // Both progress values reach exactly 1 at the end of their spans, so the frames stop by
  // themselves.
  if (g < 1 || l < 1) {
    tray.popup_timer_due = now + std::chrono::milliseconds(16);
  } else {
    tray.popup_timer_due.reset();
  }
}

void handle_popup_message(TrayState& tray, const os::TrayInputEvent& e, TrayClock::time_point now) {
  if (!tray.popup) return;
  const bool closing = e.kind == os::TrayInput::popup_focus_lost ||
                       e.kind == os::TrayInput::display_changed ||
                       (e.kind == os::TrayInput::popup_key && e.key == 0x1B);
  if (closing) {
    close_popup(tray);
    return;
  }
  const PopupInputResult r = handle_popup_input(*tray.popup, e, now);
  // The test must be against none, which is 255; open is 0 and would read as false.
  if (r.chosen == TrayCommand::none) {
    if (r.redraw) present_tray_popup(tray, now);
    return;
  }
  // The popup is closed first, so its input is released before the command may raise the main
  // window.
  close_popup(tray);
  post_tray_command(tray, r.chosen);
}

}  // namespace lumeko
