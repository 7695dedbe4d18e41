// Headless GUI runs for tests: a GUI context rendered offscreen by Mesa (EGL,
// no X server), driven by a fake clock and scripted input, with pixel readback
// and PNG screenshots written to <build>/screenshots/.
//
//   lumeko::test::GuiHarness h({640, 400});       // points; GL context is current
//   install_fonts(h.ctx());                         // whatever the test needs
//   auto page = [&](GuiContext& ctx) {              // runs inside a full-window page
//     Painter p = window_painter(ctx);
//     clicked |= my_button(ctx, {20, 20, 140, 54});
//   };
//   h.settle(page);                     // frames until nothing more is asked for
//   h.click({80, 37}, page);            // move, press, release: one frame each
//   h.advance(0.1); h.frame(page);      // 100 ms later
//   h.type("Привет 😀", page); h.tap(ImGuiKey_Enter, page);
//   EXPECT_EQ(h.pixel(30, 30), rgb(116, 173, 255));
//   h.screenshot("button_hover");        // look at it
//   Rect ink = test::ink_bounds(h.read_pixels(), background);  // where anything was drawn
//
// Input methods queue events for the next frame; the overloads taking a page run
// the frame(s) at once. The clock starts at 1.0 s and moves only by advance()
// (frames themselves take no time unless `frame_step` is set).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/context.h"
#include "gui/geometry.h"
#include "gui/texture.h"

namespace lumeko {
class GlRenderer;
}

namespace lumeko::test {

using Page = std::function<void(GuiContext&)>;

// An offscreen OpenGL 3.3 core context, current on the calling thread.
class OffscreenGl {
 public:
  OffscreenGl();  // throws std::runtime_error when EGL or GL 3.3 is missing
  ~OffscreenGl();
  OffscreenGl(const OffscreenGl&) = delete;
  OffscreenGl& operator=(const OffscreenGl&) = delete;
  void make_current();

 private:
  void* display_ = nullptr;
  void* context_ = nullptr;
};

struct HarnessOptions {
  float pixels_per_point = 1;
  Color clear = rgb(0, 0, 0);
  bool page_window = true;  // wrap each page in a full-window, frameless toolkit window
  double frame_step = 0;    // seconds the clock moves after each frame
};

class GuiHarness {
 public:
  explicit GuiHarness(Vec2 size = {800, 600}, HarnessOptions options = {});
  ~GuiHarness();
  GuiHarness(const GuiHarness&) = delete;
  GuiHarness& operator=(const GuiHarness&) = delete;

  GuiContext& ctx() { return *ctx_; }
  Vec2 size() const { return size_; }
  void resize(Vec2 size);
  double now() const { return time_; }
  void advance(double seconds) { time_ += seconds; }

  // Queued input.
  void move(Vec2 pos);
  void press(MouseButton b = MouseButton::Primary);
  void release(MouseButton b = MouseButton::Primary);
  void wheel(Vec2 lines);
  void key(int imgui_key, bool down);
  void text(const std::string& utf8);
  void leave();
  void focus(bool focused);

  // One frame with the queued input, rendered offscreen.
  FrameOutput frame(const Page& page);
  // Frames until the context asks for no immediate repaint (at most max_frames);
  // returns the number of frames run. Time advances by `step` between frames.
  int settle(const Page& page, int max_frames = 30, double step = 0);
  // Scripted gestures: each step in a frame of its own.
  void click(Vec2 pos, const Page& page, MouseButton b = MouseButton::Primary);
  void drag(Vec2 from, Vec2 to, const Page& page, int steps = 4);
  void tap(int imgui_key, const Page& page);
  void type(const std::string& utf8, const Page& page);

  const FrameOutput& last_output() const { return last_; }
  GlRenderer& renderer() { return *renderer_; }
  std::string& clipboard() { return clipboard_; }

  // The last rendered frame.
  Image read_pixels();  // straight RGBA, rows top to bottom, in pixels
  Color pixel(int x, int y);
  // The last frame's draw data drawn again whole (no damage tracking), read back.
  Image read_whole_redraw();
  // Writes <build>/screenshots/<name>.png and returns the path.
  std::filesystem::path screenshot(const std::string& name);

 private:
  void ensure_target();

  HarnessOptions options_;
  Vec2 size_;
  double time_ = 1.0;
  std::unique_ptr<OffscreenGl> gl_;
  std::unique_ptr<GuiContext> ctx_;
  std::unique_ptr<GlRenderer> renderer_;
  std::vector<InputEvent> pending_;
  FrameOutput last_;
  std::string clipboard_;
  unsigned fbo_ = 0, color_ = 0;
  int fb_w_ = 0, fb_h_ = 0;
};

// Pixel checks on a read-back image (coordinates in pixels).
Color pixel_of(const Image& img, int x, int y);
// Pixels inside `area` for which `test` holds.
int count_pixels(const Image& img, const Rect& area, const std::function<bool(Color)>& test);
// Pixels where two images of one size differ in any channel; -1 when their sizes differ.
int differing_pixels(const Image& a, const Image& b);
// The smallest rectangle holding every pixel that differs from `background` by
// more than `tolerance` in some channel; empty when there is none.
Rect ink_bounds(const Image& img, Color background, int tolerance = 0);

std::filesystem::path screenshot_dir();
bool write_png(const std::filesystem::path& path, const Image& image);
std::optional<Image> read_png(const std::filesystem::path& path);

}  // namespace lumeko::test
