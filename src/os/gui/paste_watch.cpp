/*
 * Detects a Ctrl+V press made while another X client's clipboard offers a picture without text,
 * and reads that clipboard's targets, picture or text. An SDL event watch checks the key, the
 * owner and the targets in that order, then stores one request in an atomic that the consumer
 * takes later. The readers open a short-lived X connection and a tiny unmapped window, ask the
 * selection owner to convert, and wait with a time limit. Picture and text share one transfer
 * routine that also joins values sent in pieces. The change counter keeps its connection open for
 * its whole life.
 */
#include "os/gui/paste_watch.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <string_view>
#include <vector>

namespace lumeko::os {

// Refusing repeats means a held Ctrl+V gives one request, not a stream of them.
bool is_paste_chord(const PasteKey& key) {
  return key.is_v && !key.repeat && key.ctrl && !key.alt && !key.shift;
}

// A text target ends the search wherever it stands, so {"image/png", "text/html"} gives false,
// while {"TARGETS", "image/png"} gives true. An empty list gives false.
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

// Asks the owner for its TARGETS list and waits about 150 ms at most, because PasteWatch::on_event
// calls this while an SDL event is being delivered. No display, no owner, a refusal or silence
// gives nullopt.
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
        // A property of None is the owner's refusal; the result then stays nullopt.
        if (ev.xselection.property == None) break;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, w, property, 0, 1024, True, AnyPropertyType, &type, &format,
                               &count, &after, &data) == Success &&
            data && format == 32) {
          // Engaged before the loop, so an owner that answers with zero targets gives an empty
          // list, which differs from nullopt.
          out.emplace();
          // Xlib hands format 32 data back as an array of longs, even where a long has 64 bits, so
          // reading it as Atom is right and a 32-bit integer type would not be.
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
      // Sleeps until the connection has data, in slices of 10 ms, so the deadline is checked again
      // even when nothing arrives.
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      ::poll(&p, 1, 10);
    }
    XDestroyWindow(d, w);
  }
  XCloseDisplay(d);
  return out;
}

namespace {

// Waits for an event of the type on the window until the deadline.
bool wait_event(Display* d, ::Window w, int type, XEvent& ev,
                std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // The queue is looked at before sleeping: Xlib may already have read the event from the
    // socket, and poll would then not wake for it.
    if (XCheckTypedWindowEvent(d, w, type, &ev)) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // A slice is at most 50 ms and never longer than the time left: with 2000 ms left it sleeps up
    // to 50, with 30 left up to 30.
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 50)));
  }
}

// The whole property as bytes (format 8), deleting it; none on a fault.
std::optional<std::vector<std::uint8_t>> take_property(Display* d, ::Window w, Atom property,
                                                       std::size_t limit, Atom* type_out) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // Length in 32-bit units: the limit and one more, to see a larger value.
  const long units = static_cast<long>(limit / 4 + 1);
  if (XGetWindowProperty(d, w, property, 0, units, True, AnyPropertyType, &type, &format, &count,
                         &after, &data) != Success)
    return std::nullopt;
  std::optional<std::vector<std::uint8_t>> out;
  // An INCR value comes back as an empty vector, just like an empty property, so the caller must
  // look at type_out to tell a transfer in pieces from an empty value.
  if (type == XInternAtom(d, "INCR", False)) {
    out.emplace();  // the announcement of pieces: its size is not needed
  } else if (after == 0 && (format == 8 || count == 0)) {
    out.emplace(data, data + count);
  }
  if (data) XFree(data);
  *type_out = type;
  return out;
}

// What a transfer larger than the limit gives: nothing, or its first bytes.
enum class OverLimit { refuse, cut };

// Converts the selection to one target and returns its bytes. The window must already select
// PropertyChangeMask, or the pieces of an INCR transfer would go unnoticed and time out.
std::optional<std::vector<std::uint8_t>> read_target(Display* d, ::Window w, Atom clipboard,
                                                     Atom target, std::size_t limit,
                                                     OverLimit over) {
  const Atom property = XInternAtom(d, "LUMEKO_PASTE", False);
  const Atom incr = XInternAtom(d, "INCR", False);
  // Clears what an earlier target may have left, so an old value cannot be taken for this answer.
  XDeleteProperty(d, w, property);
  XConvertSelection(d, clipboard, target, property, w, CurrentTime);
  XFlush(d);
  // The limit holds for each step, not for the whole transfer: a large picture in many pieces may
  // take far longer than 2000 ms as long as each piece comes in time.
  const auto step = std::chrono::milliseconds(kClipboardStepMs);
  XEvent ev;
  if (!wait_event(d, w, SelectionNotify, ev, std::chrono::steady_clock::now() + step))
    return std::nullopt;
  if (ev.xselection.property == None) return std::nullopt;
  // The owner wrote the property before it answered: that change is no piece.
  while (XCheckTypedWindowEvent(d, w, PropertyNotify, &ev)) {
  }
  Atom type = None;
  auto first = take_property(d, w, property, limit, &type);
  if (!first) return std::nullopt;
  if (type != incr) {
    if (first->size() <= limit) return first;
    if (over == OverLimit::refuse) return std::nullopt;
    first->resize(limit);
    return first;
  }
  // In pieces: each new value of the property is the next piece, an empty one
  // the end. Deleting the property (done by reading it) asks for the next.
  XFlush(d);
  std::vector<std::uint8_t> out;
  for (;;) {
    bool piece = false;
    // Set once per piece, outside the inner loop, so unrelated property events, such as our own
    // deletions, do not extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + step;
    while (!piece) {
      if (!wait_event(d, w, PropertyNotify, ev, deadline)) return std::nullopt;
      piece = ev.xproperty.atom == property && ev.xproperty.state == PropertyNewValue;
    }
    auto chunk = take_property(d, w, property, limit, &type);
    XFlush(d);
    if (!chunk) return std::nullopt;
    if (chunk->empty()) return out;
    // With a limit of 1048576, 1000000 bytes held and a piece of 65536, the cut case takes only
    // the first 48576 bytes.
    if (out.size() + chunk->size() > limit) {
      if (over == OverLimit::refuse) return std::nullopt;
      // The rest is not read: the window that asked goes, which ends the transfer.
      out.insert(out.end(), chunk->begin(), chunk->begin() + std::ptrdiff_t(limit - out.size()));
      return out;
    }
    out.insert(out.end(), chunk->begin(), chunk->end());
  }
}

}  // namespace

std::optional<ClipboardImage> clipboard_image() {
  const auto targets = clipboard_targets();
  if (!targets) return std::nullopt;
  const char* chosen = nullptr;
  // The wanted types form the outer loop, so PNG wins even when the owner lists BMP first.
  for (const char* want : {"image/png", "image/bmp"}) {
    for (const std::string& t : *targets)
      if (t == want) chosen = want;
    if (chosen) break;
  }
  if (!chosen) return std::nullopt;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return std::nullopt;
  std::optional<ClipboardImage> out;
  const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
  // Checked again because the clipboard may have lost its owner since the targets were read over
  // another connection.
  if (XGetSelectionOwner(d, clipboard) != None) {
    const ::Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d, w, PropertyChangeMask);
    auto bytes = read_target(d, w, clipboard, XInternAtom(d, chosen, False),
                             kMaxClipboardImageBytes, OverLimit::refuse);
    // An empty answer counts as no picture, so a returned image has at least one byte.
    if (bytes && !bytes->empty()) out = ClipboardImage{chosen, std::move(*bytes)};
    XDestroyWindow(d, w);
  }
  XCloseDisplay(d);
  return out;
}

namespace {

// The longest start of UTF-8 text that ends on a character's start.
void cut_at_character(std::vector<std::uint8_t>& bytes) {
  std::size_t end = bytes.size();
  std::size_t back = 0;
  // Steps back over continuation bytes (10xxxxxx) to the last lead byte, then compares the length
  // it announces with the bytes present. For a tail of E2 82 the lead wants 3 bytes and 2 are
  // there, so both go; a complete E2 82 AC stays.
  while (end > 0 && back < 4 && (bytes[end - 1] & 0xC0) == 0x80) {
    --end;
    ++back;
  }
  if (end == 0) return;
  const std::uint8_t lead = bytes[end - 1];
  const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (need != back + 1) bytes.resize(end - 1);
}

// Latin-1 codes equal the first 256 Unicode code points, so two bytes suffice above 0x7F: 0xE9
// becomes 0xC3 0xA9. The result can be twice as long as the input.
std::string latin1_to_utf8(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const std::uint8_t b : bytes) {
    if (b < 0x80) {
      out.push_back(char(b));
    } else {
      out.push_back(char(0xC0 | (b >> 6)));
      out.push_back(char(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

}  // namespace

std::optional<XClient> x_client_of(SDL_Window* window) {
  if (!window) return std::nullopt;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 ||
      !info.info.x11.display)
    return std::nullopt;
  // The connection's range of ids from its set-up, which Xlib keeps in the
  // display's third and fourth id fields (resource_base and resource_mask).
  const auto* d = reinterpret_cast<_XPrivDisplay>(info.info.x11.display);
  return XClient{d->private3, d->private4};
}

// The server gives each client one id range, so clearing the mask bits of a window id leaves its
// client's base: with base 0x3a00000 and mask 0x1fffff, window 0x3a00007 is our own. Without a
// known client, an existing owner counts as other.
ClipboardOwner clipboard_owner(const std::optional<XClient>& self) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return ClipboardOwner::none;
  const ::Window owner = XGetSelectionOwner(d, XInternAtom(d, "CLIPBOARD", False));
  XCloseDisplay(d);
  if (owner == None) return ClipboardOwner::none;
  if (self && (owner & ~self->mask) == self->base) return ClipboardOwner::self;
  return ClipboardOwner::other;
}

std::string clipboard_text() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return {};
  std::string out;
  const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
  if (XGetSelectionOwner(d, clipboard) != None) {
    const ::Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d, w, PropertyChangeMask);
    // UTF-8 first; a Latin-1 "STRING" only from an owner that has no UTF-8.
    for (const char* target : {"UTF8_STRING", "text/plain;charset=utf-8", "STRING"}) {
      auto bytes = read_target(d, w, clipboard, XInternAtom(d, target, False),
                               kMaxClipboardTextBytes, OverLimit::cut);
      // A refused or unanswered target moves on to the next. An empty but valid answer ends the
      // search with an empty text.
      if (!bytes) continue;
      if (std::string_view(target) == "STRING") {
        out = latin1_to_utf8(*bytes);
      } else {
        // Only a text that fills the limit can have been cut; one that merely happens to be that
        // long keeps its complete last character.
        if (bytes->size() == kMaxClipboardTextBytes) cut_at_character(*bytes);
        out.assign(bytes->begin(), bytes->end());
      }
      break;
    }
    XDestroyWindow(d, w);
  }
  XCloseDisplay(d);
  return out;
}

ClipboardSequence::ClipboardSequence() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return;
  int error_base = 0, major = 0, minor = 0;
  // XFixes expects a client to agree on a version before it makes other requests.
  if (!XFixesQueryExtension(d, &event_base_, &error_base) ||
      !XFixesQueryVersion(d, &major, &minor) || major < 1) {
    XCloseDisplay(d);
    return;
  }
  clipboard_ = XInternAtom(d, "CLIPBOARD", False);
  XFixesSelectSelectionInput(d, DefaultRootWindow(d), clipboard_,
                             XFixesSetSelectionOwnerNotifyMask |
                                 XFixesSelectionWindowDestroyNotifyMask |
                                 XFixesSelectionClientCloseNotifyMask);
  XSync(d, False);
  // Set last, so watching() is true only once the selection events have been requested; on the
  // early returns current() keeps giving 0.
  display_ = d;
}

ClipboardSequence::~ClipboardSequence() {
  if (display_) XCloseDisplay(display_);
}

std::uint32_t ClipboardSequence::current() {
  // The lock covers both the shared connection and the count, so two threads cannot split the
  // pending events between them.
  const std::lock_guard lock(mutex_);
  if (!display_) return count_;
  // The round trip brings every event the server made before it answered.
  XSync(display_, False);
  while (XPending(display_) > 0) {
    XEvent ev;
    XNextEvent(display_, &ev);
    // The server assigns extension event numbers at run time, so the type is compared relative to
    // the queried base.
    if (ev.type == event_base_ + XFixesSelectionNotify &&
        reinterpret_cast<const XFixesSelectionNotifyEvent&>(ev).selection == clipboard_)
      ++count_;
  }
  return count_;
}

PasteWatch::PasteWatch(std::shared_ptr<ClipboardSequence> sequence)
    : sequence_(std::move(sequence)) {
  // SDL keeps the raw pointer, so the object must stay at its address until the destructor removes
  // the same callback and pointer pair.
  SDL_AddEventWatch(reinterpret_cast<SDL_EventFilter>(&PasteWatch::on_event), this);
}

PasteWatch::~PasteWatch() {
  SDL_DelEventWatch(reinterpret_cast<SDL_EventFilter>(&PasteWatch::on_event), this);
}

// SDL ignores an event watch's return value, so 0 everywhere does not hold the key event back from
// the normal queue.
int PasteWatch::on_event(void* self, void* event) {
  auto* watch = static_cast<PasteWatch*>(self);
  const SDL_Event& e = *static_cast<SDL_Event*>(event);
  if (e.type != SDL_KEYDOWN) return 0;
  const Uint16 mod = e.key.keysym.mod;
  const PasteKey key{e.key.keysym.sym == SDLK_v, e.key.repeat != 0, (mod & KMOD_CTRL) != 0,
                     (mod & KMOD_ALT) != 0, (mod & KMOD_SHIFT) != 0};
  if (!is_paste_chord(key)) return 0;
  // The program itself owns what it copied, always a text; asking its own
  // window, which this thread serves, would only wait.
  const auto client = x_client_of(SDL_GetWindowFromID(e.key.windowID));
  if (clipboard_owner(client) != ClipboardOwner::other) return 0;
  // The count before the offer is read: a change after this point is a change.
  const std::uint32_t count = watch->sequence_ ? watch->sequence_->current() : 0;
  auto targets = clipboard_targets();
  if (!targets || !targets_offer_image_only(*targets)) return 0;
  // The flag in bit 32 keeps a count of 0 apart from no request: count 5 is stored as 0x100000005.
  // A later chord replaces a request not yet taken.
  watch->pending_.store(kPendingFlag | count);
  return 0;
}

// The exchange reads and clears in one step, so a request is handed out once and one stored
// meanwhile is not lost.
std::optional<std::uint32_t> PasteWatch::take() {
  const std::uint64_t v = pending_.exchange(0);
  if (v == 0) return std::nullopt;
  return static_cast<std::uint32_t>(v & 0xffffffffu);
}

}  // namespace lumeko::os
