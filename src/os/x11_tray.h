// The tray on X11: a hidden 32-bit override-redirect tray window (it owns the
// instance selection, takes the overlay hotkey and shows the popup) and an icon
// window docked into the freedesktop system tray through XEmbed, docked again
// whenever a new tray manager appears. Input arrives as TrayInput values.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "os/hotkey.h"
#include "os/layered_window.h"
#include "os/notify.h"
#include "os/x11_display.h"

namespace lumeko::os {

enum class TrayInput : std::uint8_t {
  icon_left_click,   // left button released on the icon
  icon_right_click,  // right button released on the icon
  show_request,      // a second start asked us to show the window
  hotkey,            // the overlay hotkey was pressed
  tray_restarted,    // a new tray manager appeared: dock again
  balloon_clicked,   // our notification was clicked
  popup_key,         // key pressed while the popup has the focus (key: virtual key code)
  popup_pointer,     // pointer event in the popup (x, y in window pixels, button)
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

class X11Tray {
 public:
  // Opens its own connection to the display; nullptr when there is no display or
  // the tray window cannot be made.
  static std::unique_ptr<X11Tray> open(const std::string& display = {});
  ~X11Tray();
  X11Tray(const X11Tray&) = delete;
  X11Tray& operator=(const X11Tray&) = delete;

  Display* display() const { return display_.get(); }
  int fd() const { return ConnectionNumber(display_.get()); }
  X11LayeredWindow& tray_window() { return *tray_window_; }
  GlobalHotkey& hotkey() { return *hotkey_; }
  DesktopNotifier& notifier() { return *notifier_; }

  bool claim_instance();

  // Sets the picture and asks the current tray manager to embed the icon; false
  // when no tray manager runs or the request could not be sent.
  bool dock(const IconPicture& picture);
  void set_picture(const IconPicture& picture);
  // The tooltip, shown by tray hosts as the icon window's name.
  void set_tooltip(const std::string& text);
  void undock();
  Window icon_window() const { return icon_; }

  // Reads every pending event without waiting.
  std::vector<TrayInputEvent> poll();

  bool pointer_position(int& x, int& y);
  ScreenRect work_area();
  // The screen's DPI from the Xft.dpi resource, or 0 when not set.
  double screen_dpi();
  // Gives the popup the keyboard and the pointer, so that a click elsewhere is seen.
  void take_input_for_popup();
  void release_popup_input();

 private:
  X11Tray() = default;
  void make_icon_window();
  void paint_icon();

  DisplayPtr display_;
  std::unique_ptr<X11LayeredWindow> tray_window_;
  std::unique_ptr<GlobalHotkey> hotkey_;
  std::unique_ptr<DesktopNotifier> notifier_;
  Window root_ = None;
  Window icon_ = None;
  Window manager_ = None;
  GC icon_gc_ = nullptr;
  IconPicture picture_;
  std::uint32_t icon_w_ = 24, icon_h_ = 24;
  bool popup_input_ = false;
  Atom tray_selection_ = None, manager_atom_ = None, opcode_atom_ = None, xembed_atom_ = None,
       xembed_info_atom_ = None;
};

}  // namespace lumeko::os
