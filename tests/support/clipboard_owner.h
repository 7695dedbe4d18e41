// A clipboard owner for tests on an X display: it owns CLIPBOARD on a
// connection of its own and answers requests for its targets with the bytes,
// whole, in pieces (INCR) or not at all, until it is dropped; a target it
// does not offer is refused. In the hand-over mode the first request for a
// picture makes the owner take the clipboard anew with a second window (a
// change of owner, as when another program copies) and refuses it; later
// requests are answered whole.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

// clang-format off
#include <X11/Xatom.h>
#include <X11/Xlib.h>
// clang-format on

namespace lumeko::testing_support {

// An X error is logged and the process goes on, as in the program itself.
// Owners meet them as real ones do: a reader that stopped early (at its size
// limit, say) destroys its window while a piece is on its way to it.
inline int log_x_error(Display* d, XErrorEvent* e) {
  char text[160] = {};
  XGetErrorText(d, e->error_code, text, sizeof text);
  std::fprintf(stderr, "test clipboard owner: X error: %s (request %d)\n", text,
               int(e->request_code));
  return 0;
}

// Owns the clipboard on a connection of its own and answers requests for
// its targets until stopped.
class ClipboardOwner {
 public:
  enum class Mode { whole, pieces, silent, hand_over };
  // On the display named (none: $DISPLAY).
  ClipboardOwner(std::vector<std::string> targets, std::vector<std::uint8_t> bytes, Mode mode,
                 const char* display = nullptr)
      : targets_(std::move(targets)), bytes_(std::move(bytes)), mode_(mode) {
    XSetErrorHandler(log_x_error);
    d_ = XOpenDisplay(display);
    w_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d_, atom("CLIPBOARD"), w_, CurrentTime);
    XSync(d_, False);
    thread_ = std::thread([this] { serve(); });
  }
  ~ClipboardOwner() {
    stop_ = true;
    thread_.join();
    if (second_) XDestroyWindow(d_, second_);
    XDestroyWindow(d_, w_);
    // Done once the server has done it: a reader that asks next finds no owner.
    XSync(d_, False);
    XCloseDisplay(d_);
  }
  bool owns() const { return w_ != 0; }

 private:
  Atom atom(const char* name) { return XInternAtom(d_, name, False); }
  void serve() {
    while (!stop_) {
      if (XPending(d_) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      XEvent ev;
      XNextEvent(d_, &ev);
      if (ev.type == SelectionRequest) answer(ev.xselectionrequest);
      if (ev.type == PropertyNotify && ev.xproperty.state == PropertyDelete && sending_ &&
          ev.xproperty.window == requestor_ && ev.xproperty.atom == property_)
        next_piece();
    }
  }
  void answer(const XSelectionRequestEvent& r) {
    if (mode_ == Mode::silent && r.target != atom("TARGETS")) return;
    const bool hand_over = mode_ == Mode::hand_over && !second_ && r.target != atom("TARGETS");
    if (hand_over) {
      second_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
      XSetSelectionOwner(d_, atom("CLIPBOARD"), second_, CurrentTime);
    }
    XSelectionEvent out{};
    out.type = SelectionNotify;
    out.requestor = r.requestor;
    out.selection = r.selection;
    out.target = r.target;
    out.time = r.time;
    out.property = r.property;
    bool offered = false;
    for (const std::string& t : targets_)
      offered = offered || atom(t.c_str()) == r.target;
    if (!offered || hand_over) {
      // A target it does not offer (a text, say) is refused, as a real owner would.
      out.property = None;
    } else if (r.target == atom("TARGETS")) {
      std::vector<Atom> list;
      for (const std::string& t : targets_)
        list.push_back(atom(t.c_str()));
      XChangeProperty(d_, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(list.data()), int(list.size()));
    } else if (mode_ != Mode::pieces) {
      XChangeProperty(d_, r.requestor, r.property, r.target, 8, PropModeReplace, bytes_.data(),
                      int(bytes_.size()));
    } else {
      // INCR: announce the size, then one piece per deletion of the property.
      XSelectInput(d_, r.requestor, PropertyChangeMask);
      long size = long(bytes_.size());
      XChangeProperty(d_, r.requestor, r.property, atom("INCR"), 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&size), 1);
      requestor_ = r.requestor;
      property_ = r.property;
      target_ = r.target;
      offset_ = 0;
      sending_ = true;
    }
    XSendEvent(d_, r.requestor, False, 0, reinterpret_cast<XEvent*>(&out));
    XFlush(d_);
  }
  void next_piece() {
    const std::size_t n = std::min<std::size_t>(65536, bytes_.size() - offset_);
    XChangeProperty(d_, requestor_, property_, target_, 8, PropModeReplace, bytes_.data() + offset_,
                    int(n));
    offset_ += n;
    if (n == 0) sending_ = false;  // the empty piece ends it
    XFlush(d_);
  }

  std::vector<std::string> targets_;
  std::vector<std::uint8_t> bytes_;
  Mode mode_;
  Display* d_ = nullptr;
  ::Window w_ = 0, second_ = 0, requestor_ = 0;
  Atom property_ = 0, target_ = 0;
  std::size_t offset_ = 0;
  bool sending_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace lumeko::testing_support
