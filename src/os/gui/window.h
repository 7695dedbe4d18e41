// The main window: an SDL2 window with an OpenGL 3.3 core context, without the
// system frame (the program draws its own title bar and tells the window which
// areas drag or resize it). Input arrives as the GUI context's input events.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gui/context.h"
#include "gui/damage.h"
#include "gui/texture.h"

struct SDL_Window;

namespace lumeko {
class GlRenderer;
}

namespace lumeko::os {

struct WindowOptions {
  std::string title = "Lumeko";
  int width = 1136, height = 754;  // points
  int min_width = 900, min_height = 620;
  bool frameless = true;
  bool resizable = true;
  bool hidden = false;
};

// What a point of a frameless window does when pressed.
enum class HitArea {
  Normal,
  Drag,  // moves the window (the title bar)
  ResizeTopLeft,
  ResizeTop,
  ResizeTopRight,
  ResizeRight,
  ResizeBottomRight,
  ResizeBottom,
  ResizeBottomLeft,
  ResizeLeft,
};

class Window {
 public:
  // Opens the window and makes its GL context current; throws std::runtime_error.
  explicit Window(const WindowOptions& options);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Collects the pending events, waiting up to `wait_seconds` for the first.
  // Returns the input events for the GUI; window events set the flags below.
  std::vector<InputEvent> poll(double wait_seconds);
  bool close_requested() const { return close_requested_; }
  void clear_close_request() { close_requested_ = false; }
  // The system asks the program to end (a termination signal, the session
  // ending); unlike a close request it cannot be answered by hiding.
  bool quit_requested() const { return quit_requested_; }

  Vec2 size() const;  // points
  int framebuffer_width() const;
  int framebuffer_height() const;
  float pixels_per_point() const;
  double now() const;  // seconds, monotonic

  void swap();
  // Whether frames are shown by copying the rectangles that changed from the
  // back buffer to the window, never swapping: the back buffer then keeps
  // the last frame for the next to draw over (X11 with GLX_MESA_copy_sub_buffer).
  bool keeps_back_buffer() const { return copy_sub_buffer_ != nullptr; }
  // Copies the rectangles (pixels, rows from the top) of the back buffer to
  // the window.
  void show_rectangles(const std::vector<PixelBox>& boxes);
  // Whether the window was shown, uncovered or resized since the last call:
  // its contents must be drawn again even when the frame did not change.
  bool take_exposed() { return std::exchange(exposed_, false); }
  void set_cursor(CursorShape shape);
  void set_hit_test(std::function<HitArea(Vec2)> test);
  void set_icon(const Image& image);
  void show();
  void hide();
  void minimize();
  void restore();
  void raise();
  bool visible() const;
  bool minimized() const;

  std::string clipboard() const;
  void set_clipboard(const std::string& text);
  // Connects a GUI context's clipboard to the system clipboard.
  void attach_clipboard(GuiContext& ctx);

  // Wakes a waiting poll from any thread.
  static void wake();

  SDL_Window* sdl() const { return window_; }

 private:
  void find_copy_sub_buffer();

  SDL_Window* window_ = nullptr;
  void* gl_ = nullptr;  // SDL_GLContext
  bool close_requested_ = false;
  bool quit_requested_ = false;
  bool exposed_ = true;
  // GLX's display and drawable and glXCopySubBufferMESA, when there is one.
  void* glx_display_ = nullptr;
  unsigned long glx_drawable_ = 0;
  void (*copy_sub_buffer_)(void*, unsigned long, int, int, int, int) = nullptr;
  // The framebuffer size the back buffer was last shown at.
  int shown_width_ = 0, shown_height_ = 0;
  friend FrameOutput present_frame(Window&, GuiContext&, GlRenderer&, std::vector<InputEvent>,
                                   const std::function<void(GuiContext&)>&, Color);
  CursorShape cursor_ = CursorShape::Default;
  std::vector<void*> cursors_;  // SDL_Cursor* per CursorShape
  std::function<HitArea(Vec2)> hit_test_;
};

// One frame in the window: the GUI built by `ui` from the given input, drawn
// by the renderer after clearing to `clear`, shown; the frame's cursor and text
// input state are applied to the window.
FrameOutput present_frame(Window& w, GuiContext& ctx, GlRenderer& renderer,
                          std::vector<InputEvent> events,
                          const std::function<void(GuiContext&)>& ui, Color clear);

// How long the event loop may wait for input before the next frame: the
// frame's repaint request, capped at `longest` seconds.
double wait_before_next_frame(const FrameOutput& out, double longest);

}  // namespace lumeko::os
