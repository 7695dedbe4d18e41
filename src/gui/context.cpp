/*
 * Runs GUI frames on an ImGui context and works out when the next one is due. Constructing a
 * GuiContext creates the toolkit context and points its user data back at the wrapper. begin_frame
 * then settles fonts and style, passes on clock, size and input, and opens the toolkit frame.
 * Widgets leave repaint and cursor requests in the shared State, which end_frame turns into a
 * FrameOutput after rendering. run_frame wraps that pair and repeats it while fonts still need
 * baking. Input passes through a held queue, so an event may reach the toolkit some frames after
 * it arrived.
 */
#include "gui/context.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "gui/context_state.h"
#include "gui/font_store.h"
#include "gui/modal.h"
#include "gui/texture.h"

namespace lumeko {

namespace {

// The returned pointer aims into clipboard_buffer, so it holds only until the next clipboard read
// replaces that string. Without a platform callback the toolkit gets empty text.
const char* get_clipboard_text(void* user) {
  auto* ctx = static_cast<GuiContext*>(user);
  ctx->state().clipboard_buffer = ctx->get_clipboard ? ctx->get_clipboard() : std::string();
  return ctx->state().clipboard_buffer.c_str();
}

void set_clipboard_text(void* user, const char* text) {
  auto* ctx = static_cast<GuiContext*>(user);
  if (ctx->set_clipboard) ctx->set_clipboard(text ? text : "");
}

ImGuiMouseButton to_toolkit(MouseButton b) {
  switch (b) {
    case MouseButton::Primary:
      return ImGuiMouseButton_Left;
    case MouseButton::Secondary:
      return ImGuiMouseButton_Right;
    case MouseButton::Middle:
      return ImGuiMouseButton_Middle;
  }
  return ImGuiMouseButton_Left;
}

CursorShape from_toolkit(ImGuiMouseCursor c) {
  switch (c) {
    case ImGuiMouseCursor_None:
      return CursorShape::None;
    case ImGuiMouseCursor_TextInput:
      return CursorShape::Text;
    case ImGuiMouseCursor_ResizeAll:
      return CursorShape::ResizeAll;
    case ImGuiMouseCursor_ResizeNS:
      return CursorShape::ResizeVertical;
    case ImGuiMouseCursor_ResizeEW:
      return CursorShape::ResizeHorizontal;
    case ImGuiMouseCursor_ResizeNWSE:
      return CursorShape::ResizeNwSe;
    case ImGuiMouseCursor_ResizeNESW:
      return CursorShape::ResizeNeSw;
    case ImGuiMouseCursor_Hand:
      return CursorShape::PointingHand;
    case ImGuiMouseCursor_NotAllowed:
      return CursorShape::NotAllowed;
    // Covers the arrow and shapes not listed above. Crosshair and Wait have no case here, so they
    // reach the output only through set_cursor.
    default:
      return CursorShape::Default;
  }
}

void feed(ImGuiIO& io, const InputEvent& e) {
  switch (e.kind) {
    case InputEvent::Kind::MouseMove:
      io.AddMousePosEvent(e.pos.x, e.pos.y);
      break;
    case InputEvent::Kind::MouseButton:
      io.AddMouseButtonEvent(to_toolkit(e.button), e.down);
      break;
    case InputEvent::Kind::Wheel:
      io.AddMouseWheelEvent(e.pos.x, e.pos.y);
      break;
    case InputEvent::Kind::Key:
      io.AddKeyEvent(ImGuiKey(e.key), e.down);
      break;
    case InputEvent::Kind::Text:
      io.AddInputCharactersUTF8(e.text.c_str());
      break;
    case InputEvent::Kind::Focus:
      io.AddFocusEvent(e.down);
      break;
    case InputEvent::Kind::MouseLeave:
      // ImGui reads this position as "no mouse", so nothing stays hovered once the pointer has
      // left.
      io.AddMousePosEvent(-FLT_MAX, -FLT_MAX);
      break;
    case InputEvent::Kind::Drop:
      break;  // not the toolkit's: the frame lists them (dropped_files)
  }
}

// Hands the held input to the toolkit, in order, up to a modifier that changes
// after a key went down: a quick Ctrl+A or Shift+Tab often arrives as "A down,
// Ctrl up" in one read, and the toolkit would then see the A without the Ctrl.
// The rest waits for a later frame, and only once the toolkit has taken all it
// was given, as it may spread that over frames of its own.
void hand_over_input(GuiContext& ctx) {
  auto& st = ctx.state();
  if (ctx.imgui()->InputEventsQueue.Size > 0) return;
  ImGuiIO& io = ImGui::GetIO();
  bool key_went_down = false;
  std::size_t n = 0;
  for (; n < st.held.size(); ++n) {
    const InputEvent& e = st.held[n];
    if (e.kind == InputEvent::Kind::Key && (e.key & ImGuiMod_Mask_) != 0) {
      const bool was_down = (st.modifiers_down & e.key) != 0;
      // Only a real change of state stops the loop; a repeated "Ctrl down" passes. With Ctrl down,
      // A down, Ctrl up held, the loop stops at n = 2: the first two are handed over and erased,
      // and Ctrl up stays for a later frame.
      if (was_down != e.down && key_went_down) break;
      st.modifiers_down = e.down ? st.modifiers_down | e.key : st.modifiers_down & ~e.key;
    } else if (e.kind == InputEvent::Kind::Key && e.down) {
      key_went_down = true;
    }
    if (e.kind == InputEvent::Kind::Focus) {
      st.focused = e.down;
      if (!e.down) st.modifiers_down = 0;  // the toolkit lets go of every key
    }
    feed(io, e);
  }
  st.held.erase(st.held.begin(), st.held.begin() + std::ptrdiff_t(n));
}

}  // namespace

GuiContext::GuiContext()
    : state_(std::make_unique<State>()),
      fonts_(std::make_unique<FontStore>()),
      textures_(std::make_unique<TextureStore>()) {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  imgui_ = ImGui::CreateContext();
  // CreateContext leaves an already current context in place, so the new one is selected
  // explicitly before its IO is set up.
  ImGui::SetCurrentContext(imgui_);
  ImGuiIO& io = ImGui::GetIO();
  io.UserData = this;
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.BackendRendererName = "lumeko_gl";
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset | ImGuiBackendFlags_HasMouseCursors;
  // The platform side must not change the cursor on the toolkit's behalf; the shape travels in
  // FrameOutput instead.
  io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
  io.GetClipboardTextFn = get_clipboard_text;
  io.SetClipboardTextFn = set_clipboard_text;
  io.ClipboardUserData = this;
  io.Fonts->TexID = kFontTexture;
  set_fonts(*this, default_font_definitions());
  // A context that was current before, perhaps in the middle of its own frame, is given back. If
  // there was none, the new one stays current.
  ImGui::SetCurrentContext(previous ? previous : imgui_);
}

ToolkitScope::ToolkitScope(GuiContext& ctx) : previous_(ImGui::GetCurrentContext()) {
  ImGui::SetCurrentContext(ctx.imgui());
}

ToolkitScope::~ToolkitScope() {
  if (previous_) ImGui::SetCurrentContext(previous_);
}

GuiContext::~GuiContext() {
  // This body runs before the members are destroyed, so state, fonts and textures still exist
  // while the toolkit context is torn down.
  if (ImGui::GetCurrentContext() == imgui_) ImGui::SetCurrentContext(nullptr);
  ImGui::DestroyContext(imgui_);
}

void begin_frame(GuiContext& ctx, const FrameInput& input) {
  auto& st = ctx.state();
  // A frame left open is closed first and its output dropped, as the toolkit cannot nest frames
  // within one context.
  if (st.in_frame) end_frame(ctx);
  ImGuiContext* const outer = ImGui::GetCurrentContext();
  // Null when this context is already current, so that end_frame has nothing to switch back to.
  st.outer = outer == ctx.imgui() ? nullptr : outer;
  ImGui::SetCurrentContext(ctx.imgui());

  const GuiStyle& s = style(ctx);
  resolve_toolkit_font(ctx, s.body_font);  // before the bake, which then holds it
  bake_fonts(ctx);
  if (!st.applied || *st.applied != s) {
    apply_style_to_toolkit(s);
    st.applied = s;
  }
  ImFont* body = resolve_font(ctx, s.body_font).font;
  ImGuiIO& io = ImGui::GetIO();
  if (body) io.FontDefault = body;

  st.previous_time = st.time;
  st.time = input.time;
  // The first frame has no predecessor and counts as 1/60 s. Later steps are clamped because the
  // toolkit needs a positive delta: a repeated layout at the same time gives 0, which becomes
  // 1e-6, and a 10 s pause counts as 1 s.
  double dt = st.frame == 0 ? 1.0 / 60 : input.time - st.previous_time;
  st.delta = float(std::clamp(dt, 1e-6, 1.0));
  st.screen = input.screen_size;
  st.pixels_per_point = input.pixels_per_point;
  io.DeltaTime = st.delta;
  // The toolkit sees at least one point each way, even for a window of size 0; screen_size() still
  // reports the size as given.
  io.DisplaySize = ImVec2(std::max(input.screen_size.x, 1.0f), std::max(input.screen_size.y, 1.0f));
  io.DisplayFramebufferScale = ImVec2(input.pixels_per_point, input.pixels_per_point);
  // Taken before the new events join the queue, so input left over from an earlier frame counts
  // too.
  st.had_input = !input.events.empty() || !st.held.empty();
  st.dropped.clear();
  for (const InputEvent& e : input.events) {
    if (e.kind == InputEvent::Kind::Drop)
      st.dropped.push_back(e.text);
    else
      st.held.push_back(e);
  }
  hand_over_input(ctx);
  // Has to look between the hand-over, which fills the queue, and NewFrame, which drains it. Mouse
  // movement alone leaves the flag false.
  st.presses = false;
  for (const ImGuiInputEvent& e : ctx.imgui()->InputEventsQueue)
    st.presses |= e.Type == ImGuiInputEventType_MouseButton || e.Type == ImGuiInputEventType_Key ||
                  e.Type == ImGuiInputEventType_Text;

  // Requests are collected afresh from here until end_frame; one made between frames is cleared.
  st.repaint_after.reset();
  st.cursor.reset();
  ImGui::NewFrame();
  st.in_frame = true;
}

FrameOutput end_frame(GuiContext& ctx) {
  auto& st = ctx.state();
  FrameOutput out;
  if (!st.in_frame) return out;
  ImGui::SetCurrentContext(ctx.imgui());
  settle_modals(ctx);
  // Characters typed into the active text entry are baked for the next frame;
  // texts shown otherwise are noted by the painters that lay them out.
  const ImGuiInputTextState& edit = ctx.imgui()->InputTextState;
  // The edit state outlives the entry it belonged to, so its ID must match the active item. The
  // size check keeps the copy inside the buffer, and 32-bit ImWchar lets it map one to one onto
  // char32_t.
  if (edit.ID != 0 && edit.ID == ctx.imgui()->ActiveId && edit.CurLenW > 0 &&
      edit.TextW.Size >= edit.CurLenW) {
    const std::u32string typed(edit.TextW.Data, edit.TextW.Data + edit.CurLenW);
    want_glyphs(ctx, resolve_font(ctx, style(ctx).body_font), typed);
  }
  ImGui::Render();
  st.in_frame = false;
  ++st.frame;
  out.draw_data = ImGui::GetDrawData();
  out.cursor = st.cursor ? *st.cursor : from_toolkit(ImGui::GetMouseCursor());
  ImGuiIO& io = ImGui::GetIO();
  out.wants_text_input = io.WantTextInput;
  auto after = st.repaint_after;
  // Keeps the earliest wish: 2.0 followed by sooner(0.5) gives 0.5, and a later sooner(0) gives 0.
  auto sooner = [&](double s) { after = after ? std::min(*after, s) : s; };
  // The toolkit spreads input that arrived together over several frames.
  if (ctx.imgui()->InputEventsQueue.Size > 0 || !st.held.empty()) sooner(0);
  // What a press, a release or a key sets off (a click's action, a request to
  // the program) is often acted on in the frame after: run it before waiting.
  if (st.presses) sooner(0);
  if (io.WantTextInput) sooner(0.5);  // text cursor blink
  if (fonts_need_bake(ctx)) sooner(0);
  out.repaint_after = after;
  if (st.outer) ImGui::SetCurrentContext(std::exchange(st.outer, nullptr));
  return out;
}

FrameOutput run_frame(GuiContext& ctx, const FrameInput& input,
                      const std::function<void(GuiContext&)>& ui) {
  // Counts the first layout, so `ui` may run up to three times per call and must tolerate that.
  // Only the first run sees this input's dropped files.
  constexpr int kMostLayouts = 3;
  begin_frame(ctx, input);
  if (ui) ui(ctx);
  FrameOutput out = end_frame(ctx);
  for (int again = 1; again < kMostLayouts && fonts_need_bake(ctx); ++again) {
    const std::optional<double> asked = out.repaint_after;
    FrameInput quiet = input;
    quiet.events.clear();
    // Baking happens in begin_frame, so the repeat lays out with the glyphs noted by the layout
    // before it.
    begin_frame(ctx, quiet);
    if (ui) ui(ctx);
    out = end_frame(ctx);
    // What the first layout asked for still holds (the frame after a click).
    if (asked) out.repaint_after = std::min(out.repaint_after.value_or(*asked), *asked);
  }
  return out;
}

double frame_time(const GuiContext& ctx) {
  return ctx.state().time;
}
float frame_delta(const GuiContext& ctx) {
  return ctx.state().delta;
}
std::uint64_t frame_number(const GuiContext& ctx) {
  return ctx.state().frame;
}
Vec2 screen_size(const GuiContext& ctx) {
  return ctx.state().screen;
}
float pixels_per_point(const GuiContext& ctx) {
  return ctx.state().pixels_per_point;
}
bool window_focused(const GuiContext& ctx) {
  return ctx.state().focused;
}
bool frame_has_input(const GuiContext& ctx) {
  return ctx.state().had_input;
}

const std::vector<std::string>& dropped_files(const GuiContext& ctx) {
  return ctx.state().dropped;
}

void request_repaint(GuiContext& ctx) {
  request_repaint_after(ctx, 0);
}

void request_repaint_after(GuiContext& ctx, double seconds) {
  auto& r = ctx.state().repaint_after;
  seconds = std::max(seconds, 0.0);
  r = r ? std::min(*r, seconds) : seconds;
}

void set_cursor(GuiContext& ctx, CursorShape shape) {
  ctx.state().cursor = shape;
}

namespace {
// How far the change has come, from 0 to 1, and the frame time at which it was last advanced.
struct AnimatedBool {
  float value = 0;
  double time = 0;
};
}  // namespace

float animate_bool_over(GuiContext& ctx, WidgetId id, bool target, float seconds) {
  const float goal = target ? 1.0f : 0.0f;
  const double now = frame_time(ctx);
  AnimatedBool* a = ctx.memory().find<AnimatedBool>(id);
  if (!a) {
    ctx.memory().set(id, AnimatedBool{goal, now});
    return goal;
  }
  // Measured since the last call for this id, so a second call in the same frame adds nothing.
  // With seconds = 0.2 and 0.05 s elapsed, the value moves by 0.25.
  const double dt = std::max(now - a->time, 0.0);
  a->time = now;
  // Written as a negation so that zero, negative and NaN durations all jump to the goal instead of
  // reaching the division.
  if (!(seconds > 0)) {
    a->value = goal;
  } else {
    const float step = float(dt / seconds);
    // Clamping makes the value land exactly on the goal, which lets the comparison below end the
    // repaint requests.
    a->value = goal > a->value ? std::min(goal, a->value + step) : std::max(goal, a->value - step);
  }
  if (a->value != goal) request_repaint(ctx);
  return a->value;
}

float animate_bool(GuiContext& ctx, WidgetId id, bool target) {
  return animate_bool_over(ctx, id, target, style(ctx).animation_time);
}

// The cast is unchecked: the current toolkit context must be one whose UserData was set by the
// GuiContext constructor, or is null.
GuiContext* current_context() {
  ImGuiContext* c = ImGui::GetCurrentContext();
  return c ? static_cast<GuiContext*>(c->IO.UserData) : nullptr;
}

}  // namespace lumeko
