/*
 * Routes Xlib's process-wide error callback either to a log line or to a counter held by a trap.
 * XErrorTrap swaps the handler in and out, with a sync at each boundary so that errors are counted
 * against the right requests.
 */
#include "os/gui/x11_display.h"

#include <cstdio>

namespace lumeko::os {
namespace {

// Xlib reports errors through one process-wide handler; the trap counts them here.
thread_local int trapped_errors = 0;

int count_error(Display*, XErrorEvent*) {
  ++trapped_errors;
  return 0;
}

int log_error(Display* d, XErrorEvent* e) {
  char text[160] = {};
  XGetErrorText(d, e->error_code, text, sizeof text);
  std::fprintf(stderr, "lumeko: X error ignored: %s (request %d.%d, resource 0x%lx)\n", text,
               int(e->request_code), int(e->minor_code), e->resourceid);
  return 0;
}

}  // namespace

void log_x_errors() {
  XSetErrorHandler(log_error);
}

DisplayPtr open_display(const std::string& name) {
  return DisplayPtr(XOpenDisplay(name.empty() ? nullptr : name.c_str()));
}

Atom intern_atom(Display* d, const char* name) {
  return XInternAtom(d, name, False);
}

XErrorTrap::XErrorTrap(Display* d) : display_(d) {
  // Earlier requests report their errors to the previous handler before counting starts.
  XSync(display_, False);
  trapped_errors = 0;
  previous_ = XSetErrorHandler(count_error);
}

XErrorTrap::~XErrorTrap() {
  // Late errors must arrive while count_error is still installed.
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
