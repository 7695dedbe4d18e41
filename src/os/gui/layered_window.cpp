/*
 * Creates override-redirect ARGB windows and shows caller-supplied pixels in them. The constructor
 * may stop early and leave window_ at None, which valid() reports and both present() and hide()
 * check first. A frame travels from the caller's buffer through an XImage into a server-side
 * pixmap, which then becomes the window's background, so no expose handling is needed here.
 * open_overlay_window() pairs such a window with a private connection that must outlive it.
 */
#include "os/gui/layered_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <vector>

#include "os/gui/x11_display.h"

namespace lumeko::os {

X11LayeredWindow::X11LayeredWindow(_XDisplay* d, const LayeredWindowStyle& style,
                                   std::uint32_t event_mask)
    : display_(d) {
  XVisualInfo info{};
  if (!XMatchVisualInfo(d, DefaultScreen(d), 32, TrueColor, &info)) return;
  visual_ = info.visual;
  const Window root = DefaultRootWindow(d);
  colormap_ = XCreateColormap(d, root, info.visual, AllocNone);
  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;
  // A 32-bit window usually has a root parent of another depth. The colormap and border pixel must
  // then be given explicitly, since inheriting the parent's would make XCreateWindow fail with
  // BadMatch.
  attrs.colormap = colormap_;
  attrs.background_pixel = 0;
  attrs.border_pixel = 0;
  attrs.event_mask = static_cast<long>(event_mask);
  XErrorTrap trap(d);
  window_ = XCreateWindow(
      d, root, 0, 0, 1, 1, 0, 32, InputOutput, info.visual,
      CWOverrideRedirect | CWColormap | CWBackPixel | CWBorderPixel | CWEventMask, &attrs);
  if (trap.failed()) {
    // Xlib hands out the id before the server has accepted the window, so a refused creation still
    // leaves a non-zero value here. Clearing it makes valid() false and keeps the destructor from
    // destroying a window that does not exist.
    window_ = None;
    return;
  }
  gc_ = XCreateGC(d, window_, 0, nullptr);
  Xutf8SetWMProperties(d, window_, style.title.c_str(), style.title.c_str(), nullptr, 0, nullptr,
                       nullptr, nullptr);
  const Atom utf8 = intern_atom(d, "UTF8_STRING");
  XChangeProperty(d, window_, intern_atom(d, "_NET_WM_NAME"), utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(style.title.data()),
                  static_cast<int>(style.title.size()));
  const Atom type = intern_atom(d, style.window_type);
  XChangeProperty(d, window_, intern_atom(d, "_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&type), 1);
  // Zero rectangles set an empty input region; the visible shape is untouched, so the window is
  // still drawn while clicks pass through.
  if (style.click_through) {
    XShapeCombineRectangles(d, window_, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
  }
}

X11LayeredWindow::~X11LayeredWindow() {
  if (gc_ != nullptr) XFreeGC(display_, static_cast<GC>(gc_));
  if (pixmap_ != None) XFreePixmap(display_, pixmap_);
  if (window_ != None) XDestroyWindow(display_, window_);
  if (colormap_ != None) XFreeColormap(display_, colormap_);
  XFlush(display_);
}

bool X11LayeredWindow::present(int x, int y, std::uint32_t w, std::uint32_t h,
                               std::span<const std::uint8_t> bgra) {
  if (!valid() || w == 0 || h == 0 || w > 32767 || h > 32767) return false;
  // The buffer must be tightly packed: a 300 by 80 frame needs exactly 96000 bytes. Widening to
  // size_t before multiplying keeps the product from wrapping in 32 bits.
  if (bgra.size() != std::size_t{w} * h * 4) return false;
  XErrorTrap trap(display_);
  // The cached geometry starts as the 1 by 1 window at 0, 0 that the constructor made, so frames
  // with unchanged geometry skip this request.
  if (x != x_ || y != y_ || w != w_ || h != h_) {
    XMoveResizeWindow(display_, window_, x, y, w, h);
    x_ = x, y_ = y, w_ = w, h_ = h;
  }
  // The visual's pixels are 32-bit values 0xAARRGGBB: in little-endian byte order
  // that is exactly the buffer's B, G, R, A.
  // The pixels go into a pixmap that is the window's background, so the server
  // repaints them by itself whenever the window is uncovered or mapped.
  if (pixmap_ == None || pixmap_w_ != w || pixmap_h_ != h) {
    // Freeing the pixmap while it is still the window's background is allowed: the server keeps
    // its storage until nothing refers to it.
    if (pixmap_ != None) XFreePixmap(display_, pixmap_);
    pixmap_ = XCreatePixmap(display_, window_, w, h, 32);
    pixmap_w_ = w, pixmap_h_ = h;
  }
  XImage* image = XCreateImage(display_, static_cast<Visual*>(visual_), 32, ZPixmap, 0,
                               const_cast<char*>(reinterpret_cast<const char*>(bgra.data())), w, h,
                               32, static_cast<int>(w * 4));
  if (image == nullptr) return false;
  image->byte_order = LSBFirst;
  XPutImage(display_, pixmap_, static_cast<GC>(gc_), image, 0, 0, 0, 0, w, h);
  image->data = nullptr;  // the buffer is not ours to free
  XDestroyImage(image);
  // The server may copy a background pixmap when it is set, so later drawing into it need not
  // show. It is therefore set again after each upload, and XClearWindow repaints the window from
  // it.
  XSetWindowBackgroundPixmap(display_, window_, pixmap_);
  XClearWindow(display_, window_);
  if (!mapped_) XMapRaised(display_, window_);
  if (trap.failed()) return false;
  // Recorded only after the requests went through without an error, so a failed first frame is
  // mapped again by the next call.
  mapped_ = true;
  return true;
}

// The pixmap and geometry stay, so the next present() can reuse them and maps the window again.
void X11LayeredWindow::hide() {
  if (!valid()) return;
  XUnmapWindow(display_, window_);
  XFlush(display_);
  mapped_ = false;
}

namespace {

// The window together with the connection it lives on.
class OverlayWindow final : public LayeredSurface {
 public:
  OverlayWindow(DisplayPtr d, std::unique_ptr<X11LayeredWindow> w)
      : display_(std::move(d)), window_(std::move(w)) {}
  ~OverlayWindow() override { window_.reset(); }
  bool present(int x, int y, std::uint32_t w, std::uint32_t h,
               std::span<const std::uint8_t> bgra) override {
    return window_->present(x, y, w, h, bgra);
  }
  void hide() override { window_->hide(); }
  bool set_capture_exclusion(bool want) override { return window_->set_capture_exclusion(want); }

 private:
  DisplayPtr display_;  // declared first: closed after the window is gone
  std::unique_ptr<X11LayeredWindow> window_;
};

}  // namespace

std::unique_ptr<LayeredSurface> open_overlay_window(const std::string& display) {
  DisplayPtr d = open_display(display);
  if (!d) return nullptr;
  auto w = std::make_unique<X11LayeredWindow>(
      d.get(), LayeredWindowStyle{"Lumeko · Голос", true, "_NET_WM_WINDOW_TYPE_NOTIFICATION"}, 0);
  // On this return w is destroyed before d, since it was declared later, so its X resources are
  // released while the connection is still open.
  if (!w->valid()) return nullptr;
  return std::make_unique<OverlayWindow>(std::move(d), std::move(w));
}

}  // namespace lumeko::os
