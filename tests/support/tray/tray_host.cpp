// A small freedesktop system-tray host for tests: it owns the tray selection of
// screen 0, embeds the icons that ask to dock (XEmbed) and reports on stdout:
//   ready <host window>        the selection is ours and MANAGER was announced
//   docked <icon> <name>       an icon was embedded
//   name <icon> <name>         an icon's name (the tooltip) changed
//   undocked <icon>            an icon left or was destroyed
// It ends on SIGTERM or SIGINT.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <csignal>
#include <cstdio>
#include <set>
#include <string>

namespace {

// main claims the tray selection with a host window, announces it to waiting icons and then serves
// X events until a signal sets the stop flag. A dock request makes the icon a child of the host
// and puts it in a set; later name changes and departures are reported only for windows in that
// set. Output is flushed after each handled event, so a test can follow along through a pipe.
volatile std::sig_atomic_t stop = 0;
void on_signal(int) {
  stop = 1;
}
// Xlib's default handler ends the process on a protocol error. An icon can be destroyed between
// its request and our calls on it, so such errors are passed over.
int ignore_errors(Display*, XErrorEvent*) {
  return 0;
}

// Reads at most 1024 units of 32 bits, that is 4096 bytes. A missing property, or one of another
// type, gives an empty name.
std::string icon_name(Display* d, Window w) {
  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  std::string name;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False,
                         XInternAtom(d, "UTF8_STRING", False), &type, &format, &n, &after,
                         &data) == Success &&
      data != nullptr) {
    name.assign(reinterpret_cast<char*>(data), n);
    XFree(data);
  }
  return name;
}

}  // namespace

int main() {
  std::signal(SIGTERM, on_signal);
  std::signal(SIGINT, on_signal);
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return 2;
  XSetErrorHandler(ignore_errors);
  const int screen = DefaultScreen(d);
  const Window root = RootWindow(d, screen);
  const Window host = XCreateSimpleWindow(d, root, 0, 0, 240, 40, 0, 0, 0x303030);
  // The substructure mask reports children that are destroyed or moved out of the host.
  XSelectInput(d, host, SubstructureNotifyMask | StructureNotifyMask);
  XMapWindow(d, host);
  const Atom selection =
      XInternAtom(d, ("_NET_SYSTEM_TRAY_S" + std::to_string(screen)).c_str(), False);
  const Atom opcode = XInternAtom(d, "_NET_SYSTEM_TRAY_OPCODE", False);
  const Atom xembed = XInternAtom(d, "_XEMBED", False);
  const Atom xembed_info = XInternAtom(d, "_XEMBED_INFO", False);
  const Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
  XSetSelectionOwner(d, selection, host, CurrentTime);
  // The server sends no answer to the claim, so the owner is read back to learn whether it took
  // effect.
  if (XGetSelectionOwner(d, selection) != host) {
    std::puts("busy");
    return 1;
  }
  // The MANAGER message carries the time, the selection and its owner window. It goes out after
  // the claim, so an icon that reacts to it finds the host as owner.
  XEvent manager{};
  manager.xclient.type = ClientMessage;
  manager.xclient.window = root;
  manager.xclient.message_type = XInternAtom(d, "MANAGER", False);
  manager.xclient.format = 32;
  manager.xclient.data.l[0] = CurrentTime;
  manager.xclient.data.l[1] = static_cast<long>(selection);
  manager.xclient.data.l[2] = static_cast<long>(host);
  XSendEvent(d, root, False, StructureNotifyMask, &manager);
  XSync(d, False);
  std::printf("ready 0x%lx\n", host);
  std::fflush(stdout);

  std::set<Window> icons;
  int slot = 0;
  while (!stop) {
    // Events may already sit in Xlib's queue while the socket is quiet, so the wait happens only
    // when none are pending. The 50 ms limit lets the loop see the stop flag.
    if (XPending(d) == 0) {
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      poll(&p, 1, 50);
      continue;
    }
    XEvent ev;
    XNextEvent(d, &ev);
    // Opcode 0 is the request to dock, with the icon's window in the third value.
    if (ev.type == ClientMessage && ev.xclient.window == host &&
        ev.xclient.message_type == opcode && ev.xclient.data.l[1] == 0) {
      const Window icon = static_cast<Window>(ev.xclient.data.l[2]);
      // Selected before the name is first read, so a change after that read still arrives as an
      // event.
      XSelectInput(d, icon, StructureNotifyMask | PropertyChangeMask);
      // If the host's connection ends, the server moves the icon back out of the host window
      // instead of destroying it with it.
      XAddToSaveSet(d, icon);
      // The slot only counts up: icons land at x = 8, 36, 64, and a place left by an icon is not
      // used again.
      XReparentWindow(d, icon, host, 8 + 28 * slot++, 8);
      XResizeWindow(d, icon, 24, 24);
      Atom type = None;
      int format = 0;
      unsigned long n = 0, after = 0;
      unsigned char* data = nullptr;
      bool map = true;
      if (XGetWindowProperty(d, icon, xembed_info, 0, 2, False, xembed_info, &type, &format, &n,
                             &after, &data) == Success &&
          data != nullptr) {
        // Xlib delivers 32-bit property items as longs, whatever the size of long. The second item
        // holds the flags, and bit 0 asks to be mapped; an icon without the property is mapped.
        if (n >= 2) map = (reinterpret_cast<long*>(data)[1] & 1) != 0;
        XFree(data);
      }
      if (map) XMapRaised(d, icon);
      XEvent notify{};
      notify.xclient.type = ClientMessage;
      notify.xclient.window = icon;
      notify.xclient.message_type = xembed;
      notify.xclient.format = 32;
      notify.xclient.data.l[0] = CurrentTime;
      notify.xclient.data.l[1] = 0;  // embedded notify
      notify.xclient.data.l[3] = static_cast<long>(host);
      XSendEvent(d, icon, False, NoEventMask, &notify);
      // Waits until the server has handled the embedding, so it is in effect when the docked line
      // appears.
      XSync(d, False);
      icons.insert(icon);
      std::printf("docked 0x%lx %s\n", icon, icon_name(d, icon).c_str());
    } else if (ev.type == PropertyNotify && icons.count(ev.xproperty.window) &&
               (ev.xproperty.atom == net_name || ev.xproperty.atom == XA_WM_NAME)) {
      if (ev.xproperty.atom == net_name) {
        std::printf("name 0x%lx %s\n", ev.xproperty.window,
                    icon_name(d, ev.xproperty.window).c_str());
      }
    } else if ((ev.type == DestroyNotify && icons.count(ev.xdestroywindow.window)) ||
               (ev.type == ReparentNotify && icons.count(ev.xreparent.window) &&
                ev.xreparent.parent != host)) {
      const Window icon = ev.type == DestroyNotify ? ev.xdestroywindow.window : ev.xreparent.window;
      // One departure can be reported twice, through the icon's own mask and through the host's.
      // Erasing it makes the second event fail the set test, so a single line is printed.
      icons.erase(icon);
      std::printf("undocked 0x%lx\n", icon);
    }
    std::fflush(stdout);
  }
  XCloseDisplay(d);
  return 0;
}
