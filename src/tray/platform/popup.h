// The tray popup menu: a header with the brand fox, the product name and a status
// line, an unread badge and up to five command rows, drawn by an offscreen GUI
// frame into the tray window. Rows, geometry, placement and input are here; a
// chosen row becomes a TrayCommand.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "overlay/layered.h"
#include "tray/tray.h"

namespace lumeko {

struct PopupRow {
  const char* icon;
  TrayCommand command;
  const char* label;
};

std::vector<PopupRow> popup_rows(const TrayStatus& status);

inline constexpr float kPopupWidth = 262;
inline float popup_height(std::size_t rows) {
  return static_cast<float>(rows) * 40 + 96;
}
// Top of row i of n in points; the quit row (the last) sits 10 points lower.
float popup_row_top(std::size_t i, std::size_t n);

struct PopupPlace {
  int x = 0, y = 0;  // top-left corner in screen pixels
};
// Above the cursor, or below it when there is no room above, kept inside the work area.
PopupPlace place_popup(int cursor_x, int cursor_y, const os::ScreenRect& work, float scale,
                       std::size_t rows);

struct TrayPopup {
  std::unique_ptr<LayeredWindow> host;
  std::vector<PopupRow> rows;
  TrayClock::time_point opened;
  TrayClock::time_point selection_changed;
  TrayStatus status;
  bool active = false;
  std::size_t index = 0;  // rows.size(): none
  bool pressed = false;
  std::size_t pressed_row = 0;
  float x = 0, y = 0;  // top-left corner in points of the popup's scale
  float scale = 1;     // pixels per point
};

struct PopupInputResult {
  TrayCommand chosen = TrayCommand::none;
  bool redraw = false;
};

// The popup's answer to a key or a pointer event (focus changes are the caller's).
PopupInputResult handle_popup_input(TrayPopup& popup, const os::TrayInputEvent& event,
                                    TrayClock::time_point now);

void toggle_tray_popup(TrayState& tray, TrayClock::time_point now);
void present_tray_popup(TrayState& tray, TrayClock::time_point now);
void hide_tray_popup(TrayState& tray);
// Input for the tray window while a popup may be open.
void handle_popup_message(TrayState& tray, const os::TrayInputEvent& event,
                          TrayClock::time_point now);

// Paints the popup into its frame (262 by popup_height points) at an opacity
// and a selection progress l.
void paint_tray_popup(const Painter& p, const TrayPopup& popup, float opacity, float l);

// Updates what the popup shows of the call and the theme, and re-tints the tray
// icon when the accent or sidebar colour changed. A change of the status closes
// an open popup.
void update_tray_icon(TrayState& tray, bool muted, std::uint8_t overlay_row, bool animate);

// A 32 by 32 icon picture from straight RGBA of any size (box filter).
os::IconPicture icon_picture_32(const Image& rgba);

// Opening and selection progress: 1 − (1 − min(t / span, 1))³, or 1 without animation.
float popup_progress(double seconds, double span, bool animate);

}  // namespace lumeko
