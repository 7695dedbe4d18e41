#include "wizard/display_loss.h"

#include "os/gui/window.h"

// After our headers: Xlib's macros (None, Status ...) would clash with them.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <unistd.h>

namespace lumeko {

namespace {

// Xlib's own handler prints a line and ends the program; the exit step below
// does the ending.
int report_nothing(Display*) {
  return 0;
}

void display_lost(Display*, void* data) {
  auto* app = static_cast<WizardApp*>(data);
  if (!app->closed_written) {
    write_marker(*app, kClosedMarker);
    app->closed_written = true;
  }
  // Nothing of the window can be released without its server.
  ::_exit(1);
}

}  // namespace

DisplayLossGuard::DisplayLossGuard(os::Window& window, WizardApp& app) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window.sdl(), &info) || info.subsystem != SDL_SYSWM_X11) return;
  Display* display = info.info.x11.display;
  display_ = display;
  XSetIOErrorHandler(&report_nothing);
  XSetIOErrorExitHandler(display, &display_lost, &app);
}

DisplayLossGuard::~DisplayLossGuard() {
  // Back to Xlib's own end of the program.
  if (display_) XSetIOErrorExitHandler(static_cast<Display*>(display_), nullptr, nullptr);
}

}  // namespace lumeko
