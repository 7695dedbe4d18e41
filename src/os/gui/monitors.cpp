/*
 * Takes a one-off snapshot of the monitor layout. The connection and the XRandR array are held by
 * owning pointers, so they are released on every return path, the array before the connection it
 * came from.
 */
#include "os/gui/monitors.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <memory>

namespace lumeko::os {

namespace {

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
struct MonitorsFree {
  void operator()(XRRMonitorInfo* m) const { XRRFreeMonitors(m); }
};

}  // namespace

std::vector<Monitor> list_monitors() {
  std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
  if (!display) return {};
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  // Monitor queries arrived with XRandR 1.5, so 1.4 is refused while 1.5 and 2.0 pass.
  if (!XRRQueryExtension(display.get(), &event_base, &error_base) ||
      !XRRQueryVersion(display.get(), &major, &minor) || major < 1 || (major == 1 && minor < 5))
    return {};
  int count = 0;
  std::unique_ptr<XRRMonitorInfo, MonitorsFree> info(
      XRRGetMonitors(display.get(), DefaultRootWindow(display.get()), True, &count));
  std::vector<Monitor> out;
  if (!info) return out;
  for (int i = 0; i < count; ++i) {
    const XRRMonitorInfo& m = info.get()[i];
    if (m.width <= 0 || m.height <= 0) continue;
    out.push_back({m.x, m.y, m.width, m.height, m.primary != 0});
  }
  // Stable, so the server's order survives: A, B, C with B primary becomes B, A, C.
  std::stable_partition(out.begin(), out.end(), [](const Monitor& m) { return m.primary; });
  return out;
}

}  // namespace lumeko::os
