// Owners and helpers for the X connections of the tray, the popup and the overlay.
#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <string>

namespace lumeko::os {

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
// One X connection; nullptr when the display cannot be opened.
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Opens the display named by `name`, or the default one when it is empty.
DisplayPtr open_display(const std::string& name = {});

Atom intern_atom(Display* d, const char* name);

// From now on X errors that no trap catches are written to the standard
// error and the program goes on (Xlib's own handler would end it).
void log_x_errors();

// Catches the X errors raised between its creation and `failed()` (which syncs
// first), so that a request on a window that has vanished is a result, not an exit.
// One trap at a time, on the thread that owns the connection.
class XErrorTrap {
 public:
  explicit XErrorTrap(Display* d);
  ~XErrorTrap();
  XErrorTrap(const XErrorTrap&) = delete;
  XErrorTrap& operator=(const XErrorTrap&) = delete;
  // Syncs with the server and tells whether an error arrived since the trap was set.
  bool failed();

 private:
  Display* display_;
  int (*previous_)(Display*, XErrorEvent*);
};

}  // namespace lumeko::os
