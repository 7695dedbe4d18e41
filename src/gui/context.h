// A GUI context: the toolkit's context together with what the program adds to
// it (fonts by family, style, per-id memory, textures, cursor and repaint
// requests). Frames run as
//
//   begin_frame(ctx, input);   // clock, display size, input events
//   ... widgets and painters ...
//   FrameOutput out = end_frame(ctx);   // draw data, cursor, next repaint
//   renderer.render(ctx, out.draw_data, ...);
//
// Everything runs on the thread that owns the context.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/geometry.h"
#include "gui/memory.h"

struct ImGuiContext;
struct ImDrawData;

namespace lumeko {

enum class CursorShape {
  Default,
  PointingHand,
  Text,
  ResizeHorizontal,
  ResizeVertical,
  ResizeNwSe,  // north-west to south-east diagonal
  ResizeNeSw,  // north-east to south-west diagonal
  ResizeAll,
  Crosshair,
  NotAllowed,
  Wait,
  None,  // hidden
};

enum class MouseButton { Primary, Secondary, Middle };

// One input event. Keys use the toolkit's key numbers (ImGuiKey); modifier
// state travels as key events of ImGuiMod_Ctrl, ImGuiMod_Shift, ImGuiMod_Alt.
struct InputEvent {
  enum class Kind { MouseMove, MouseButton, Wheel, Key, Text, Focus, MouseLeave, Drop };
  Kind kind = Kind::MouseMove;
  Vec2 pos;  // MouseMove: points; Wheel: lines (x right, y up)
  MouseButton button = MouseButton::Primary;
  bool down = false;  // MouseButton, Key: pressed; Focus: focused
  int key = 0;        // Key: ImGuiKey
  std::string text;   // Text: UTF-8; Drop: the dropped file's path
};

struct FrameInput {
  double time = 0;             // seconds on the context's clock (monotonic)
  Vec2 screen_size{800, 600};  // points
  float pixels_per_point = 1;
  std::vector<InputEvent> events;
};

struct FrameOutput {
  ImDrawData* draw_data = nullptr;  // valid until the next begin_frame
  CursorShape cursor = CursorShape::Default;
  // Seconds from this frame's time until a new frame is wanted; none: only on input.
  std::optional<double> repaint_after;
  bool wants_text_input = false;
};

class TextureStore;
class FontStore;
struct GuiStyle;
enum class ThemePreference;

class GuiContext {
 public:
  GuiContext();
  ~GuiContext();
  GuiContext(const GuiContext&) = delete;
  GuiContext& operator=(const GuiContext&) = delete;

  ImGuiContext* imgui() const { return imgui_; }
  Memory& memory() { return memory_; }

  // Clipboard of the platform (the window or a test); empty by default.
  std::function<std::string()> get_clipboard;
  std::function<void(const std::string&)> set_clipboard;

  struct State;  // frame state, styles; defined in context.cpp
  State& state() { return *state_; }
  const State& state() const { return *state_; }
  FontStore& fonts() { return *fonts_; }
  const FontStore& fonts() const { return *fonts_; }
  TextureStore& textures() { return *textures_; }

 private:
  ImGuiContext* imgui_ = nullptr;
  Memory memory_;
  std::unique_ptr<State> state_;
  std::unique_ptr<FontStore> fonts_;
  std::unique_ptr<TextureStore> textures_;
};

// The toolkit context of a GuiContext made current for a scope; the one current
// before (if any) is current again after it.
class ToolkitScope {
 public:
  explicit ToolkitScope(GuiContext& ctx);
  ~ToolkitScope();
  ToolkitScope(const ToolkitScope&) = delete;
  ToolkitScope& operator=(const ToolkitScope&) = delete;

 private:
  ImGuiContext* previous_;
};

// A frame's toolkit context is current from begin_frame to end_frame; a frame
// begun inside another context's frame gives that one back at its end.
void begin_frame(GuiContext& ctx, const FrameInput& input);
FrameOutput end_frame(GuiContext& ctx);
// One frame to show: begin_frame, the widgets, end_frame. A frame whose texts
// met a font size or character the atlas lacked is laid out again (a few times
// at most, without the input events, which it already took) once they are
// added, so that no frame on screen shows a stand-in glyph.
FrameOutput run_frame(GuiContext& ctx, const FrameInput& input,
                      const std::function<void(GuiContext&)>& ui);

// Time of the current frame and the step since the previous one, in seconds.
double frame_time(const GuiContext& ctx);
float frame_delta(const GuiContext& ctx);
std::uint64_t frame_number(const GuiContext& ctx);
Vec2 screen_size(const GuiContext& ctx);
// Framebuffer pixels per point of the current frame.
float pixels_per_point(const GuiContext& ctx);
// Whether the window has input focus, after the Focus events so far.
bool window_focused(const GuiContext& ctx);
// Whether this frame's input carried any event.
bool frame_has_input(const GuiContext& ctx);
// The paths of the files dropped on the window with this frame's input, in
// the order they came; empty in every later frame.
const std::vector<std::string>& dropped_files(const GuiContext& ctx);

// Ask for another frame at once, or at the latest after some seconds.
void request_repaint(GuiContext& ctx);
void request_repaint_after(GuiContext& ctx, double seconds);

// The cursor shape for this frame; the last call in a frame wins.
void set_cursor(GuiContext& ctx, CursorShape shape);

// An amount that moves linearly from 0 to 1 (or back) toward `target` over the
// style's animation time; at once when that time is 0. The first call for an id
// starts at the target. Asks for frames while it moves.
float animate_bool(GuiContext& ctx, WidgetId id, bool target);
// The same over a given time in seconds.
float animate_bool_over(GuiContext& ctx, WidgetId id, bool target, float seconds);

// The context of the current frame's toolkit context (set by begin_frame);
// null outside frames.
GuiContext* current_context();

}  // namespace lumeko
