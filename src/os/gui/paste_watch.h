// The main window's image-paste watcher: Ctrl+V (not repeated, without Alt or
// Shift) while the clipboard offers a picture and no text leaves a paste
// request for the next frame, which carries the clipboard's change count at
// the moment of the chord. The clipboard's offer is read from the X
// selection's list of targets over a connection of the watcher's own; the
// change count comes from the XFixes selection events.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct SDL_Window;
struct _XDisplay;

namespace lumeko::os {

// The keyboard side: is this key press the paste chord?
struct PasteKey {
  bool is_v = false;
  bool repeat = false;
  bool ctrl = false, alt = false, shift = false;
};
bool is_paste_chord(const PasteKey& key);

// The clipboard side: does a list of offered targets count as an image paste?
// Any text target wins over pictures.
bool targets_offer_image_only(std::span<const std::string> targets);

// How many times the CLIPBOARD selection changed hands (a new owner, or the
// owner's window or connection gone) since the counter was made, as the X
// server reports it through XFixes on a connection of the counter's own. Safe
// to read from any thread. Without a display or XFixes the count stays 0.
class ClipboardSequence {
 public:
  ClipboardSequence();  // on $DISPLAY
  ~ClipboardSequence();
  ClipboardSequence(const ClipboardSequence&) = delete;
  ClipboardSequence& operator=(const ClipboardSequence&) = delete;
  bool watching() const { return display_ != nullptr; }
  // The count including every change the server made before this call.
  std::uint32_t current();

 private:
  std::mutex mutex_;
  struct _XDisplay* display_ = nullptr;
  int event_base_ = 0;
  unsigned long clipboard_ = 0;  // the atom
  std::uint32_t count_ = 0;
};

// Installs the watcher on the SDL event stream; a request is the clipboard's
// change count when the chord was pressed.
class PasteWatch {
 public:
  explicit PasteWatch(std::shared_ptr<ClipboardSequence> sequence);
  ~PasteWatch();
  PasteWatch(const PasteWatch&) = delete;
  PasteWatch& operator=(const PasteWatch&) = delete;
  // The request of the last qualifying Ctrl+V, taken (read and cleared).
  std::optional<std::uint32_t> take();

 private:
  static constexpr std::uint64_t kPendingFlag = std::uint64_t{1} << 32;
  static int on_event(void* self, void* event);
  std::shared_ptr<ClipboardSequence> sequence_;
  std::atomic<std::uint64_t> pending_{0};  // kPendingFlag | count; 0: none
};

// An X connection's client: the ids of the windows it made share its base.
struct XClient {
  unsigned long base = 0, mask = 0;
};
// The client of the SDL window's X connection; none when it is not on X11.
std::optional<XClient> x_client_of(SDL_Window* window);

// Who owns the clipboard: nobody (or no display), the client given, or another.
enum class ClipboardOwner { none, self, other };
ClipboardOwner clipboard_owner(const std::optional<XClient>& self);

// The clipboard's targets (atom names), empty when none or no display.
std::optional<std::vector<std::string>> clipboard_targets();

// The picture the clipboard offers, as its owner encodes it.
struct ClipboardImage {
  std::string type;  // "image/png" or "image/bmp"
  std::vector<std::uint8_t> bytes;
};
// A picture larger than this is refused.
inline constexpr std::size_t kMaxClipboardImageBytes = 64u << 20;
// How long the clipboard's owner may take for each step of its answer.
inline constexpr int kClipboardStepMs = 2000;
// Reads the clipboard's picture (PNG preferred, then BMP) over a connection
// of its own, also when the owner sends it in pieces (INCR); none when the
// clipboard holds no picture, the owner does not answer in time, the picture
// is too large, or there is no display. Blocks: call it off the UI thread.
std::optional<ClipboardImage> clipboard_image();

// A clipboard text past this is cut (at a character's start).
inline constexpr std::size_t kMaxClipboardTextBytes = 1u << 20;
// The clipboard's text as UTF-8 (a Latin-1 "STRING" converted) over a
// connection of its own, also in pieces (INCR); empty when the clipboard
// offers no text, its owner refuses it or does not answer in time, or there
// is no display. Blocks while the owner answers: not for the clipboard's
// owner's own thread.
std::string clipboard_text();

}  // namespace lumeko::os
