#include "os/gui/paste_watch.h"

#include <SDL.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <vector>

namespace lumeko::os {

bool is_paste_chord(const PasteKey& key) {
  return key.is_v && !key.repeat && key.ctrl && !key.alt && !key.shift;
}

bool targets_offer_image_only(std::span<const std::string> targets) {
  bool image = false;
  for (const std::string& t : targets) {
    if (t == "UTF8_STRING" || t == "STRING" || t == "TEXT" || t == "COMPOUND_TEXT" ||
        std::string_view(t).starts_with("text/"))
      return false;
    if (t == "image/png" || t == "image/bmp" || t == "image/x-bmp" || t == "image/x-MS-bmp" ||
        t == "PIXMAP" || t == "BITMAP")
      image = true;
  }
  return image;
}

std::optional<std::vector<std::string>> clipboard_targets() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return std::nullopt;
  std::optional<std::vector<std::string>> out;
  const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
  const Atom targets = XInternAtom(d, "TARGETS", False);
  const Atom property = XInternAtom(d, "LUMEKO_PASTE_TARGETS", False);
  if (XGetSelectionOwner(d, clipboard) != None) {
    const ::Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XConvertSelection(d, clipboard, targets, property, w, CurrentTime);
    XFlush(d);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
    while (std::chrono::steady_clock::now() < deadline) {
      XEvent ev;
      if (XCheckTypedWindowEvent(d, w, SelectionNotify, &ev)) {
        if (ev.xselection.property == None) break;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, w, property, 0, 1024, True, AnyPropertyType, &type, &format,
                               &count, &after, &data) == Success &&
            data && format == 32) {
          out.emplace();
          const Atom* atoms = reinterpret_cast<const Atom*>(data);
          for (unsigned long i = 0; i < count; ++i) {
            if (char* name = XGetAtomName(d, atoms[i])) {
              out->push_back(name);
              XFree(name);
            }
          }
        }
        if (data) XFree(data);
        break;
      }
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      ::poll(&p, 1, 10);
    }
    XDestroyWindow(d, w);
  }
  XCloseDisplay(d);
  return out;
}

PasteWatch::PasteWatch() {
  SDL_AddEventWatch(reinterpret_cast<SDL_EventFilter>(&PasteWatch::on_event), this);
}

PasteWatch::~PasteWatch() {
  SDL_DelEventWatch(reinterpret_cast<SDL_EventFilter>(&PasteWatch::on_event), this);
}

int PasteWatch::on_event(void* self, void* event) {
  auto* watch = static_cast<PasteWatch*>(self);
  const SDL_Event& e = *static_cast<SDL_Event*>(event);
  if (e.type != SDL_KEYDOWN) return 0;
  const Uint16 mod = e.key.keysym.mod;
  const PasteKey key{e.key.keysym.sym == SDLK_v, e.key.repeat != 0, (mod & KMOD_CTRL) != 0,
                     (mod & KMOD_ALT) != 0, (mod & KMOD_SHIFT) != 0};
  if (!is_paste_chord(key)) return 0;
  auto targets = clipboard_targets();
  if (!targets || !targets_offer_image_only(*targets)) return 0;
  watch->pending_.store(++watch->counter_);
  return 0;
}

std::optional<std::uint32_t> PasteWatch::take() {
  const std::uint32_t v = pending_.exchange(0);
  if (v == 0) return std::nullopt;
  return v;
}

}  // namespace lumeko::os
