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

#include "os/gui/hotkey.h"
#include "os/gui/layered_window.h"
#include "os/gui/notify.h"
#include "os/gui/tray_input.h"
#include "os/gui/x11_display.h"

namespace lumeko::os {

class X11Tray {
 public:
  // Opens its own connection to the display (the default one when empty) and the
  // session bus (or the bus at `bus`); nullptr when there is no display or the
  // tray window cannot be made. Without a bus there are no notifications.
  static std::unique_ptr<X11Tray> open(const std::string& display = {},
                                       const std::string& bus = {});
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
