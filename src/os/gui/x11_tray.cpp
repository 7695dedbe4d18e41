/*
 * Runs the tray over one X connection: it offers an icon window to the client that owns the tray
 * selection and turns raw X events into TrayInput values. open() builds everything, dock() sends
 * the embedding request, and poll() then keeps icon_, manager_ and the icon size in step with what
 * the server reports. The last picture stays in picture_, so paint_icon() can redraw after an
 * expose or a resize. After tray_restarted the icon is embedded again by another dock() call,
 * which poll() does not make itself.
 */
#include "os/gui/x11_tray.h"

#include <X11/Xatom.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <cstring>

#include "os/gui/single_instance.h"

namespace lumeko::os {
namespace {

constexpr long kSystemTrayRequestDock = 0;
constexpr long kXembedEmbeddedNotify = 0;
constexpr long kXembedMapped = 1;

// Keypad Enter and arrows share the codes of the main keys. 0 marks a key the popup does not use,
// and poll() drops it.
std::uint32_t virtual_key(KeySym sym) {
  switch (sym) {
    case XK_Tab:
    case XK_ISO_Left_Tab:
      return 0x09;
    case XK_Return:
    case XK_KP_Enter:
      return 0x0D;
    case XK_Escape:
      return 0x1B;
    case XK_space:
      return 0x20;
    case XK_Up:
    case XK_KP_Up:
      return 0x26;
    case XK_Down:
    case XK_KP_Down:
      return 0x28;
    default:
      return 0;
  }
}

// Position of the lowest set bit and the width of a colour mask of a visual.
void mask_shift(unsigned long mask, int& shift, int& bits) {
  shift = 0;
  bits = 0;
  // Without a set bit the first loop would shift past the width of the type. For the mask 0xF800
  // the loops give shift 11 and bits 5.
  if (mask == 0) return;
  while (((mask >> shift) & 1u) == 0)
    ++shift;
  while (((mask >> (shift + bits)) & 1u) != 0)
    ++bits;
}

unsigned long pack(unsigned long mask, unsigned value) {
  int shift = 0, bits = 0;
  mask_shift(mask, shift, bits);
  if (bits == 0) return 0;
  // Fits an 8-bit channel to the mask's width. With 5 bits, 255 becomes 255 >> 3 = 31; with 10
  // bits it becomes 255 << 2 = 1020.
  const unsigned long scaled = bits >= 8 ? value << (bits - 8) : value >> (8 - bits);
  return (scaled << shift) & mask;
}

}  // namespace

std::unique_ptr<X11Tray> X11Tray::open(const std::string& display, const std::string& bus) {
  DisplayPtr d = open_display(display);
  if (!d) return nullptr;
  std::unique_ptr<X11Tray> tray(new X11Tray());
  tray->display_ = std::move(d);
  Display* dpy = tray->display_.get();
  tray->root_ = DefaultRootWindow(dpy);
  tray->tray_window_ = std::make_unique<X11LayeredWindow>(
      dpy, LayeredWindowStyle{"Lumeko Tray", false, "_NET_WM_WINDOW_TYPE_POPUP_MENU"},
      KeyPressMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | FocusChangeMask |
          StructureNotifyMask);
  // Returning here destroys a half-built tray, which the destructor allows for: hotkey_ is still
  // null and icon_ is None.
  if (!tray->tray_window_->valid()) return nullptr;
  tray->hotkey_ = std::make_unique<GlobalHotkey>(dpy, XK_o);
  tray->notifier_ =
      bus.empty() ? std::make_unique<DesktopNotifier>() : std::make_unique<DesktopNotifier>(bus);
  const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(dpy));
  tray->tray_selection_ = intern_atom(dpy, selection.c_str());
  tray->manager_atom_ = intern_atom(dpy, "MANAGER");
  tray->opcode_atom_ = intern_atom(dpy, "_NET_SYSTEM_TRAY_OPCODE");
  tray->xembed_atom_ = intern_atom(dpy, "_XEMBED");
  tray->xembed_info_atom_ = intern_atom(dpy, "_XEMBED_INFO");
  // Tray managers announce themselves with a MANAGER message to the root window.
  XWindowAttributes root_attrs{};
  XGetWindowAttributes(dpy, tray->root_, &root_attrs);
  // XSelectInput replaces this client's whole mask on the window, so the current one is extended
  // to keep earlier selections. The added bit also brings the root's ConfigureNotify, which poll()
  // reports as display_changed.
  XSelectInput(dpy, tray->root_, root_attrs.your_event_mask | StructureNotifyMask);
  // Must follow the interning above, since it writes _XEMBED_INFO.
  tray->make_icon_window();
  XFlush(dpy);
  return tray;
}

X11Tray::~X11Tray() {
  if (!display_) return;
  Display* d = display_.get();
  release_popup_input();
  if (icon_gc_ != nullptr) XFreeGC(d, icon_gc_);
  if (icon_ != None) XDestroyWindow(d, icon_);
  // The hotkey and the tray window use this connection, so they must go before display_ closes it.
  hotkey_.reset();
  tray_window_.reset();
  XSync(d, False);
}

void X11Tray::make_icon_window() {
  Display* d = display_.get();
  XSetWindowAttributes attrs{};
  attrs.event_mask = ButtonPressMask | ButtonReleaseMask | ExposureMask | StructureNotifyMask;
  attrs.background_pixel = 0;
  icon_ = XCreateWindow(d, root_, 0, 0, icon_w_, icon_h_, 0, CopyFromParent, InputOutput,
                        CopyFromParent, CWEventMask | CWBackPixel, &attrs);
  icon_gc_ = XCreateGC(d, icon_, 0, nullptr);
  XSizeHints* hints = XAllocSizeHints();
  if (hints != nullptr) {
    hints->flags = PMinSize | PBaseSize;
    hints->min_width = hints->min_height = 16;
    hints->base_width = hints->base_height = 24;
    XSetWMNormalHints(d, icon_, hints);
    XFree(hints);
  }
  // Xlib reads format 32 data as an array of long, even where long has 64 bits. The pair is the
  // XEmbed version and the flag asking the embedder to map the icon.
  const long info[2] = {0, kXembedMapped};
  XChangeProperty(d, icon_, xembed_info_atom_, xembed_info_atom_, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(info), 2);
  set_tooltip("Lumeko");
}

bool X11Tray::claim_instance() {
  return os::claim_instance(display(), tray_window_->window());
}

bool X11Tray::dock(const IconPicture& picture) {
  Display* d = display_.get();
  picture_ = picture;
  if (icon_ == None) make_icon_window();
  set_tooltip("Lumeko");
  manager_ = XGetSelectionOwner(d, tray_selection_);
  if (manager_ == None) return false;
  // The manager can exit between the owner lookup and these requests; the error then becomes a
  // false result.
  XErrorTrap trap(d);
  // Brings the manager's DestroyNotify, on which poll() clears manager_.
  XSelectInput(d, manager_, StructureNotifyMask);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = manager_;
  ev.xclient.message_type = opcode_atom_;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = CurrentTime;
  ev.xclient.data.l[1] = kSystemTrayRequestDock;
  ev.xclient.data.l[2] = static_cast<long>(icon_);
  // With NoEventMask the event goes to the client that created the manager window. Success means
  // the request was sent, not that the icon is embedded yet.
  XSendEvent(d, manager_, False, NoEventMask, &ev);
  if (trap.failed()) {
    manager_ = None;
    return false;
  }
  return true;
}

void X11Tray::undock() {
  if (icon_ == None) return;
  Display* d = display_.get();
  // The icon may already be destroyed while its DestroyNotify is still queued, so errors from
  // these requests are absorbed.
  XErrorTrap trap(d);
  XUnmapWindow(d, icon_);
  XReparentWindow(d, icon_, root_, 0, 0);
  manager_ = None;
}

void X11Tray::set_picture(const IconPicture& picture) {
  picture_ = picture;
  paint_icon();
}

void X11Tray::set_tooltip(const std::string& text) {
  if (icon_ == None) return;
  Display* d = display_.get();
  Xutf8SetWMProperties(d, icon_, text.c_str(), text.c_str(), nullptr, 0, nullptr, nullptr, nullptr);
  XChangeProperty(d, icon_, intern_atom(d, "_NET_WM_NAME"), intern_atom(d, "UTF8_STRING"), 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(text.data()),
                  static_cast<int>(text.size()));
  XFlush(d);
}

void X11Tray::paint_icon() {
  // The size check keeps the texel lookups below within rgba: a 32 by 32 picture needs exactly
  // 4096 bytes.
  if (icon_ == None || picture_.width == 0 || picture_.height == 0 ||
      picture_.rgba.size() != std::size_t{picture_.width} * picture_.height * 4) {
    return;
  }
  Display* d = display_.get();
  Visual* visual = DefaultVisual(d, DefaultScreen(d));
  const int depth = DefaultDepth(d, DefaultScreen(d));
  XImage* image = XCreateImage(d, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                               icon_w_, icon_h_, 32, 0);
  if (image == nullptr) return;
  // Xlib has worked out bytes_per_line from the width and the 32-bit padding. The buffer comes
  // from calloc because XDestroyImage releases it with free.
  image->data =
      static_cast<char*>(std::calloc(static_cast<std::size_t>(image->bytes_per_line), icon_h_));
  if (image->data == nullptr) {
    XDestroyImage(image);
    return;
  }
  for (std::uint32_t y = 0; y < icon_h_; ++y) {
    for (std::uint32_t x = 0; x < icon_w_; ++x) {
      // Nearest picture texel, laid over the background with its alpha.
      const std::uint32_t sx = x * picture_.width / icon_w_, sy = y * picture_.height / icon_h_;
      // Integer scaling stays in range: with a picture 32 wide and an icon 24 wide, x = 23 gives
      // 736 / 24 = 30.
      const std::uint8_t* p = &picture_.rgba[(std::size_t{sy} * picture_.width + sx) * 4];
      const unsigned a = p[3];
      // Adding 127 rounds to nearest: c = 200 over back = 0 with a = 128 gives 25727 / 255 = 100.
      auto over = [a](unsigned c, unsigned back) { return (c * a + back * (255 - a) + 127) / 255; };
      const unsigned long pixel = pack(visual->red_mask, over(p[0], picture_.back_r)) |
                                  pack(visual->green_mask, over(p[1], picture_.back_g)) |
                                  pack(visual->blue_mask, over(p[2], picture_.back_b));
      XPutPixel(image, static_cast<int>(x), static_cast<int>(y), pixel);
    }
  }
  XErrorTrap trap(d);
  XPutImage(d, icon_, icon_gc_, image, 0, 0, 0, 0, icon_w_, icon_h_);
  XDestroyImage(image);
}

std::vector<TrayInputEvent> X11Tray::poll() {
  std::vector<TrayInputEvent> out;
  Display* d = display_.get();
  const Window tray = tray_window_->window();
  // XPending also flushes queued requests, and XNextEvent runs only when an event is there, so the
  // loop does not wait for new ones.
  while (XPending(d) > 0) {
    XEvent ev{};
    XNextEvent(d, &ev);
    // Tested first so that the hotkey is not also taken as a popup key.
    if (hotkey_->is_press(ev)) {
      out.push_back({TrayInput::hotkey});
      continue;
    }
    switch (ev.type) {
      case ClientMessage:
        if (is_show_request(d, tray, ev)) {
          out.push_back({TrayInput::show_request});
        } else if (ev.xclient.window == root_ && ev.xclient.message_type == manager_atom_ &&
                   static_cast<Atom>(ev.xclient.data.l[1]) == tray_selection_) {
          out.push_back({TrayInput::tray_restarted});
        }
        // Anything else another client sends is not acted on.
        break;
      case ButtonRelease:
      case ButtonPress:
        // Synthetic input from other clients is ignored.
        if (ev.xany.send_event) break;
        if (ev.xbutton.window == icon_ && ev.type == ButtonRelease) {
          if (ev.xbutton.button == Button1) out.push_back({TrayInput::icon_left_click});
          if (ev.xbutton.button == Button3) out.push_back({TrayInput::icon_right_click});
        } else if (ev.xbutton.window == tray && ev.xbutton.button == Button1) {
          XWindowAttributes a{};
          XGetWindowAttributes(d, tray, &a);
          // While the popup holds the pointer grab, clicks outside this client's windows arrive
          // with coordinates relative to the popup. In a popup 300 wide, x = 299 is inside and x =
          // 300 outside. An outside press counts as lost focus; an outside release is dropped.
          const bool inside = ev.xbutton.x >= 0 && ev.xbutton.y >= 0 && ev.xbutton.x < a.width &&
                              ev.xbutton.y < a.height;
          if (!inside && ev.type == ButtonPress) {
            out.push_back({TrayInput::popup_focus_lost});
          } else if (inside) {
            out.push_back(
                {TrayInput::popup_pointer, 0,
                 ev.type == ButtonPress ? PointerAction::left_down : PointerAction::left_up,
                 ev.xbutton.x, ev.xbutton.y});
          }
        } else if (ev.xbutton.window == tray && ev.type == ButtonPress) {
          // Other buttons, the wheel's included, count as leaving the popup even when pressed
          // inside it.
          out.push_back({TrayInput::popup_focus_lost});
        }
        break;
      case MotionNotify:
        if (ev.xany.send_event || ev.xmotion.window != tray) break;
        out.push_back(
            {TrayInput::popup_pointer, 0, PointerAction::move, ev.xmotion.x, ev.xmotion.y});
        break;
      case KeyPress:
        if (ev.xany.send_event || ev.xkey.window != tray) break;
        // Index 0 is the unshifted keysym, so Shift+Tab is reported as plain Tab.
        if (const std::uint32_t vk = virtual_key(XLookupKeysym(&ev.xkey, 0)); vk != 0) {
          out.push_back({TrayInput::popup_key, vk});
        }
        break;
      case FocusOut:
        // Keyboard grabs and ungrabs also cause FocusOut, but with other modes; NotifyNormal
        // leaves those out.
        if (ev.xfocus.window == tray && popup_input_ && ev.xfocus.mode == NotifyNormal) {
          // A focus change queued before the popup took the focus again is stale.
          Window focus = None;
          int revert = 0;
          XGetInputFocus(d, &focus, &revert);
          if (focus != tray) out.push_back({TrayInput::popup_focus_lost});
        }
        break;
      case Expose:
        // A count of 0 marks the last expose of a series, so the icon is painted once.
        if (ev.xexpose.window == icon_ && ev.xexpose.count == 0) paint_icon();
        break;
      case ConfigureNotify:
        if (ev.xconfigure.window == icon_) {
          // Kept at 1 or more because paint_icon() divides by both sizes.
          icon_w_ = static_cast<std::uint32_t>(std::max(1, ev.xconfigure.width));
          icon_h_ = static_cast<std::uint32_t>(std::max(1, ev.xconfigure.height));
          paint_icon();
        } else if (ev.xconfigure.window == root_) {
          out.push_back({TrayInput::display_changed});
        }
        break;
      case ReparentNotify:
        // The tray manager went away and the server gave the icon back to the root:
        // keep it off the screen until the next manager takes it.
        if (ev.xreparent.window == icon_ && ev.xreparent.parent == root_) {
          XUnmapWindow(d, icon_);
        }
        break;
      case DestroyNotify:
        if (ev.xdestroywindow.window == manager_) manager_ = None;
        if (ev.xdestroywindow.window == icon_) {
          // A manager that did not keep the icon in its save set destroyed it with itself.
          XFreeGC(d, icon_gc_);
          icon_gc_ = nullptr;
          icon_ = None;
          make_icon_window();
        }
        break;
      default:
        break;
    }
  }
  // Notifications come over the bus, so they are checked even when no X event was pending.
  if (notifier_->poll_clicked()) out.push_back({TrayInput::balloon_clicked});
  return out;
}

bool X11Tray::pointer_position(int& x, int& y) {
  Window root_ret = None, child = None;
  int wx = 0, wy = 0;
  unsigned mask = 0;
  // The result is false when the pointer is on another screen, so callers must test it before
  // using x and y.
  return XQueryPointer(display(), root_, &root_ret, &child, &x, &y, &wx, &wy, &mask) == True;
}

ScreenRect X11Tray::work_area() {
  Display* d = display();
  ScreenRect r{0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, root_, intern_atom(d, "_NET_WORKAREA"), 0, 4, False, XA_CARDINAL, &type,
                         &format, &count, &after, &data) == Success &&
      data != nullptr) {
    if (format == 32 && count >= 4) {
      // The values are x, y, width and height of the first desktop's area: 0, 32, 1920, 1048
      // becomes the edges 0, 32, 1920, 1080. A missing or empty area leaves the full screen.
      const long* v = reinterpret_cast<const long*>(data);
      if (v[2] > 0 && v[3] > 0)
        r = {static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[0] + v[2]),
             static_cast<int>(v[1] + v[3])};
    }
    XFree(data);
  }
  return r;
}

double X11Tray::screen_dpi() {
  const char* resources = XResourceManagerString(display());
  if (resources == nullptr) return 0;
  XrmInitialize();
  XrmDatabase db = XrmGetStringDatabase(resources);
  if (db == nullptr) return 0;
  double dpi = 0;
  char* type = nullptr;
  XrmValue value{};
  if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr != nullptr) {
    // value.addr points into the database, so it is read before the database is destroyed. Text
    // that is not a number gives 0, the same as an unset resource.
    dpi = std::strtod(value.addr, nullptr);
  }
  XrmDestroyDatabase(db);
  return dpi > 0 ? dpi : 0;
}

void X11Tray::take_input_for_popup() {
  Display* d = display();
  const Window tray = tray_window_->window();
  // Setting the focus raises an X error while the window is not viewable; the trap absorbs it.
  XErrorTrap trap(d);
  XSetInputFocus(d, tray, RevertToPointerRoot, CurrentTime);
  // Owner events are on, so this client's windows still get their own pointer events, while those
  // elsewhere go to the popup.
  XGrabPointer(d, tray, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
               GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
  XGrabKeyboard(d, tray, True, GrabModeAsync, GrabModeAsync, CurrentTime);
  // Lets poll() act on FocusOut and release_popup_input() undo the grabs.
  popup_input_ = true;
}

void X11Tray::release_popup_input() {
  if (!popup_input_) return;
  Display* d = display();
  XUngrabPointer(d, CurrentTime);
  XUngrabKeyboard(d, CurrentTime);
  // Other clients get no input until the server sees the ungrabs, so they are sent at once.
  XFlush(d);
  popup_input_ = false;
}

}  // namespace lumeko::os
