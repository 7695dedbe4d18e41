#include "os/gui/x11_display.h"

namespace lumeko::os {
namespace {

// Xlib reports errors through one process-wide handler; the trap counts them here.
thread_local int trapped_errors = 0;

int count_error(Display*, XErrorEvent*) {
  ++trapped_errors;
  return 0;
}

}  // namespace

DisplayPtr open_display(const std::string& name) {
  return DisplayPtr(XOpenDisplay(name.empty() ? nullptr : name.c_str()));
}

Atom intern_atom(Display* d, const char* name) {
  return XInternAtom(d, name, False);
}

XErrorTrap::XErrorTrap(Display* d) : display_(d) {
  XSync(display_, False);
  trapped_errors = 0;
  previous_ = XSetErrorHandler(count_error);
}

XErrorTrap::~XErrorTrap() {
  XSync(display_, False);
  XSetErrorHandler(previous_);
}

bool XErrorTrap::failed() {
  XSync(display_, False);
  return trapped_errors != 0;
}

int x11_default_screen(void* display) {
  return display ? XDefaultScreen(static_cast<Display*>(display)) : 0;
}

}  // namespace lumeko::os
