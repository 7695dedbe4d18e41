/*
 * Plays the source side of a drag on a thread with its own X connection. The constructor fills the
 * shared Run state and starts the thread, which finds a target, offers the files, drops once
 * accepted and serves the file list on request. Progress is published through atomic flags that
 * the accessors read from the test's thread. The destructor stops and joins the thread before it
 * closes the connection.
 */
#include "tests/support/xdnd_source.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

// clang-format off
#include <X11/Xatom.h>
#include <X11/Xlib.h>
// clang-format on

namespace lumeko::testing_support {
namespace {

// The first window under `from` (depth first) that says it takes drops.
::Window find_drop_target(Display* d, ::Window from) {
  const Atom aware = XInternAtom(d, "XdndAware", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, from, aware, 0, 1, False, AnyPropertyType, &type, &format, &count,
                         &after, &data) == Success &&
      data) {
    // Xlib can hand back a buffer even for zero items, so it is freed before the count is looked
    // at.
    XFree(data);
    if (count > 0) return from;
  }
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  ::Window found = 0;
  // A window is tested before its children, and the children come in stacking order from the
  // bottom, so the lowest match is found first.
  if (XQueryTree(d, from, &root, &parent, &children, &n)) {
    for (unsigned int i = 0; i < n && !found; ++i)
      found = find_drop_target(d, children[i]);
    if (children) XFree(children);
  }
  return found;
}

}  // namespace

std::string file_uri(const std::string& path) {
  std::string out = "file://";
  for (const unsigned char c : path) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      out += char(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// The plain fields are set before the thread starts, and from then until the join only the thread
// touches the connection. What both threads use meanwhile is atomic.
struct XdndSource::Run {
  std::vector<std::string> paths;
  int x = 0, y = 0;
  Display* d = nullptr;
  ::Window w = 0;
  std::atomic<::Window> target{0};
  std::atomic<bool> stop{false}, accepted{false}, sent{false}, finished{false};
  std::thread thread;

  Atom atom(const char* name) { return XInternAtom(d, name, False); }

  void send(const char* type, long l0, long l1, long l2, long l3, long l4) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.display = d;
    ev.xclient.window = target;
    ev.xclient.message_type = atom(type);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = l0;
    ev.xclient.data.l[1] = l1;
    ev.xclient.data.l[2] = l2;
    ev.xclient.data.l[3] = l3;
    ev.xclient.data.l[4] = l4;
    // With an empty event mask the server delivers the message to the client that created the
    // target window.
    XSendEvent(d, target, False, NoEventMask, &ev);
    XFlush(d);
  }

  // The data is written to the requestor's property before the notification goes out, so it is
  // there when the requestor looks. Any other selection or type is refused by naming no property.
  void answer(const XSelectionRequestEvent& r) {
    XSelectionEvent out{};
    out.type = SelectionNotify;
    out.requestor = r.requestor;
    out.selection = r.selection;
    out.target = r.target;
    out.time = r.time;
    out.property = r.property;
    if (r.target == atom("text/uri-list") && r.selection == atom("XdndSelection")) {
      std::string list;
      for (const std::string& p : paths)
        list += file_uri(p) + "\r\n";
      XChangeProperty(d, r.requestor, r.property, r.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(list.data()), int(list.size()));
      sent = true;
    } else {
      out.property = None;
    }
    XSendEvent(d, r.requestor, False, 0, reinterpret_cast<XEvent*>(&out));
    XFlush(d);
  }

  // Finds the target, then sends the position again until the target
  // answers, drops, serves the files and waits for the end.
  void main() {
    using clock = std::chrono::steady_clock;
    // One limit of 30 seconds covers both the search for a target and the drag itself.
    const auto deadline = clock::now() + std::chrono::seconds(30);
    while (!stop && target == 0 && clock::now() < deadline) {
      target = find_drop_target(d, DefaultRootWindow(d));
      if (target == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (target == 0) return;
    // Owned before the first message, because the target fetches the files through this selection.
    XSetSelectionOwner(d, atom("XdndSelection"), w, CurrentTime);
    int root_x = x, root_y = y;
    ::Window child = 0;
    // The point is given relative to the target window, but XdndPosition carries root coordinates.
    XTranslateCoordinates(d, target, DefaultRootWindow(d), x, y, &root_x, &root_y, &child);
    constexpr long kVersion = 5;
    // The protocol version sits in the top byte. The low bit stays 0, which says that the offered
    // types, here one, all fit in the message itself.
    send("XdndEnter", long(w), kVersion << 24, long(atom("text/uri-list")), 0, 0);
    // Packs x into the upper and y into the lower 16 bits: (300, 200) gives 19661000. The mask
    // keeps a negative y from overwriting x.
    const long position = (long(root_x) << 16) | long(root_y & 0xffff);
    const long copy = long(atom("XdndActionCopy"));
    send("XdndPosition", long(w), 0, position, CurrentTime, copy);
    auto next_position = clock::now() + std::chrono::milliseconds(200);
    bool dropped = false;
    while (!stop && !finished && clock::now() < deadline) {
      if (XPending(d) == 0) {
        // The position is repeated every 200 ms until the drop, so a target that refused or did
        // not answer is asked again.
        if (!dropped && clock::now() > next_position) {
          send("XdndPosition", long(w), 0, position, CurrentTime, copy);
          next_position = clock::now() + std::chrono::milliseconds(200);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.type == ClientMessage && ev.xclient.message_type == atom("XdndStatus")) {
        // Bit 0 of the status means the target would take the drop. Only the first yes sends
        // XdndDrop; later ones are ignored.
        if ((ev.xclient.data.l[1] & 1) != 0 && !dropped) {
          accepted = true;
          dropped = true;
          send("XdndDrop", long(w), 0, CurrentTime, 0, 0);
        }
      } else if (ev.type == ClientMessage && ev.xclient.message_type == atom("XdndFinished")) {
        finished = true;
      } else if (ev.type == SelectionRequest) {
        answer(ev.xselectionrequest);
      }
    }
    // When a stop or the time limit ended the loop before a drop, the target is told that the drag
    // is over.
    if (!dropped) send("XdndLeave", long(w), 0, 0, 0, 0);
  }
};

XdndSource::XdndSource(std::vector<std::string> paths, int x, int y, const char* display,
                       unsigned long target)
    : run_(std::make_unique<Run>()) {
  run_->target = target;
  run_->paths = std::move(paths);
  run_->x = x;
  run_->y = y;
  run_->d = XOpenDisplay(display);
  // Without a display no thread starts, and the destructor then has nothing to join or close.
  if (!run_->d) return;
  run_->w = XCreateSimpleWindow(run_->d, DefaultRootWindow(run_->d), 0, 0, 1, 1, 0, 0, 0);
  // The thread holds a bare pointer to Run, which stays valid because the destructor joins before
  // run_ is released.
  run_->thread = std::thread([r = run_.get()] { r->main(); });
}

XdndSource::~XdndSource() {
  run_->stop = true;
  if (run_->thread.joinable()) run_->thread.join();
  if (run_->d) {
    XDestroyWindow(run_->d, run_->w);
    XCloseDisplay(run_->d);
  }
}

// Also true from the start when the constructor was given a window.
bool XdndSource::found_target() const {
  return run_->target != 0;
}
bool XdndSource::accepted() const {
  return run_->accepted;
}
bool XdndSource::data_sent() const {
  return run_->sent;
}
bool XdndSource::finished() const {
  return run_->finished;
}

}  // namespace lumeko::testing_support
