// Windows with per-pixel alpha outside the main window (tray popup, voice
// overlay): override-redirect 32-bit ARGB X windows whose content is a
// premultiplied B, G, R, A buffer put with XPutImage.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

struct _XDisplay;  // Xlib's Display

namespace lumeko::os {

struct LayeredWindowStyle {
  std::string title;
  bool click_through = false;  // an empty input shape: every click reaches the window below
  const char* window_type = "_NET_WM_WINDOW_TYPE_POPUP_MENU";
};

// Where a layered host shows its frames: an X window here, a fake in tests.
class LayeredSurface {
 public:
  virtual ~LayeredSurface() = default;
  // Moves and sizes the window, puts the pixels (exactly w*h*4 premultiplied
  // B, G, R, A bytes) and maps it on top without giving it the focus.
  virtual bool present(int x, int y, std::uint32_t w, std::uint32_t h,
                       std::span<const std::uint8_t> bgra) = 0;
  virtual void hide() = 0;
  // Keeps the window out of screen capture (or lets it back in); true when applied
  // and read back as set.
  virtual bool set_capture_exclusion(bool want) = 0;
};

class X11LayeredWindow final : public LayeredSurface {
 public:
  // Creates the window unmapped; `valid()` is false when the screen offers no
  // 32-bit visual or the window cannot be made.
  X11LayeredWindow(_XDisplay* d, const LayeredWindowStyle& style, std::uint32_t event_mask);
  ~X11LayeredWindow();
  X11LayeredWindow(const X11LayeredWindow&) = delete;
  X11LayeredWindow& operator=(const X11LayeredWindow&) = delete;

  bool valid() const { return window_ != 0; }
  unsigned long window() const { return window_; }  // the X window id
  bool mapped() const { return mapped_; }

  bool present(int x, int y, std::uint32_t w, std::uint32_t h,
               std::span<const std::uint8_t> bgra) override;
  void hide() override;

  // X11 has no way to keep a window out of screen capture: wanting it fails, not
  // wanting it is the natural state.
  bool set_capture_exclusion(bool want) override { return !want; }

 private:
  _XDisplay* display_;
  unsigned long window_ = 0;
  unsigned long colormap_ = 0;
  unsigned long pixmap_ = 0;  // the content, kept as the window's background
  void* gc_ = nullptr;        // GC
  void* visual_ = nullptr;    // Visual*
  int x_ = 0, y_ = 0;
  std::uint32_t w_ = 1, h_ = 1;
  std::uint32_t pixmap_w_ = 0, pixmap_h_ = 0;
  bool mapped_ = false;
};

// The voice overlay's window on a connection of its own to the display (the
// default one when empty): click-through, titled "Lumeko · Голос"; none when the
// display or a 32-bit visual is missing.
std::unique_ptr<LayeredSurface> open_overlay_window(const std::string& display = {});

}  // namespace lumeko::os
