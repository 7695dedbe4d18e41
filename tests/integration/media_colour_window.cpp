// The colour window over Xlib: override-redirect, at the screen's corner.
#include "tests/integration/media_colour_window.h"

#include <X11/Xlib.h>

namespace lumeko::testing_support {

struct ColourWindow::Impl {
  Display* display = nullptr;
  Window window = 0;
};

ColourWindow::ColourWindow(const std::string& display, int width, int height)
    : impl_(std::make_unique<Impl>()) {
  impl_->display = XOpenDisplay(display.c_str());
  // On failure the display stays null and the window 0. The constructor doesn't throw, so callers
  // check ok() before they paint.
  if (!impl_->display) return;
  XSetWindowAttributes a{};
  a.override_redirect = True;
  impl_->window = XCreateWindow(impl_->display, DefaultRootWindow(impl_->display), 0, 0,
                                unsigned(width), unsigned(height), 0, CopyFromParent, InputOutput,
                                CopyFromParent, CWOverrideRedirect, &a);
  XMapRaised(impl_->display, impl_->window);
  XSync(impl_->display, False);
}

ColourWindow::~ColourWindow() {
  if (impl_->display) XCloseDisplay(impl_->display);
}

bool ColourWindow::ok() const {
  return impl_->display != nullptr;
}

void ColourWindow::paint(Rgb c) {
  // Packs the colour as 0xRRGGBB, so {200, 40, 40} becomes 0xC82828; components must lie in 0..255
  // or they spill into their neighbours. A new background alone changes no pixels: XClearWindow
  // fills the window with it, and XSync waits until the server has processed both.
  XSetWindowBackground(impl_->display, impl_->window,
                       static_cast<unsigned long>((c.r << 16) | (c.g << 8) | c.b));
  XClearWindow(impl_->display, impl_->window);
  XSync(impl_->display, False);
}

}  // namespace lumeko::testing_support
