// What the tray window reports and the pictures it shows, free of X11 headers
// so that the rest of the program can include them.
#pragma once

#include <cstdint>
#include <vector>

namespace lumeko::os {

enum class TrayInput : std::uint8_t {
  icon_left_click,   // left button released on the icon
  icon_right_click,  // right button released on the icon
  show_request,      // a second start asked us to show the window
  hotkey,            // the overlay hotkey was pressed
  tray_restarted,    // a new tray manager appeared: dock again
  balloon_clicked,   // our notification was clicked
  popup_key,         // key pressed while the popup has the focus (key: virtual key code)
  popup_pointer,     // pointer event in the popup (x, y in window pixels)
  popup_focus_lost,  // focus left the popup, or a click landed outside it
  display_changed,   // the screen changed size
};

enum class PointerAction : std::uint8_t { move, left_down, left_up };

struct TrayInputEvent {
  TrayInput kind = TrayInput::icon_left_click;
  std::uint32_t key = 0;  // popup_key: Windows virtual key code (Tab 0x09, Escape 0x1B, ...)
  PointerAction pointer = PointerAction::move;
  int x = 0, y = 0;
};

struct ScreenRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// A picture for the icon: straight-alpha RGBA, rows top to bottom.
struct IconPicture {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  std::uint8_t back_r = 0x0C, back_g = 0x11, back_b = 0x1B;  // what the icon is laid on
};

}  // namespace lumeko::os
