// The mascot's frame on the GUI: what the toolkit saw, the behaviour step, the
// render job on the blocking pool and the painting of shadow, picture and
// speech bubble.
#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

#include "desktop/fox/mascot.h"
#include "gui/context.h"
#include "gui/paint.h"
#include "kit/emoji_paint.h"
#include "kit/icons.h"
#include "kit/text.h"
#include "kit/widget.h"
#include "net/runtime.h"
#include "session/session.h"
#include "ui/ui.h"

namespace lumeko {
namespace {

constexpr std::string_view kTooltip =
    "Погладьте или перетащите лисёнка. Двойной щелчок вернёт его в центр.";
constexpr std::string_view kTextureName = "fox-model";

// The shadow: ten ever smaller ellipses whose overlaps darken the middle, at
// scale 1, in points.
constexpr std::array<Vec2, 10> kShadowRadii{{{68, 10},
                                             {64, 9.3f},
                                             {60, 8.6f},
                                             {56, 7.9f},
                                             {52, 7.2f},
                                             {48, 6.5f},
                                             {44, 5.8f},
                                             {40, 5.1f},
                                             {36, 4.4f},
                                             {32, 3.7f}}};
constexpr float kShadowDrop = 85;  // points below the centre at scale 1
constexpr int kEllipseSegments = 48;

// Packs a colour as 0xRRGGBB and drops its alpha, the order in which fox_palette takes the accent
// apart again. For example, (29, 40, 61) gives 0x1D283D.
std::uint32_t rgb24(Color c) {
  return std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b;
}

bool any_key_pressed() {
  for (int k = ImGuiKey_NamedKey_BEGIN; k < ImGuiKey_NamedKey_END; ++k) {
    // The false turns off key repeat, so a key held down counts here only in the frame where it
    // went down.
    if (ImGui::IsKeyPressed(ImGuiKey(k), false)) return true;
  }
  // Text can arrive without a named key going down, for instance from an input method, so queued
  // characters count as well.
  return ImGui::GetIO().InputQueueCharacters.Size > 0;
}

bool any_button_pressed() {
  for (int b = 0; b < ImGuiMouseButton_COUNT; ++b) {
    if (ImGui::IsMouseClicked(b)) return true;
  }
  return false;
}

void fill_ellipse(const Painter& p, Vec2 c, Vec2 r, Color color) {
  std::array<Vec2, kEllipseSegments> points;
  for (int i = 0; i < kEllipseSegments; ++i) {
    // The angle stops one step short of the full turn: i = 47 gives 352.5 degrees. The outline
    // therefore has no doubled point where it closes.
    const float a = 2 * std::numbers::pi_v<float> * float(i) / kEllipseSegments;
    points[std::size_t(i)] = {c.x + r.x * std::cos(a), c.y + r.y * std::sin(a)};
  }
  fill_convex(p, points, color);
}

void show_picture(FoxState& fox, GuiContext& ctx, FoxImage picture) {
  Image image{picture.width, picture.height, std::move(picture.rgba), true};
  if (fox.texture) {
    update_texture(ctx, fox.texture, image);
  } else {
    fox.texture = load_texture(ctx, std::string(kTextureName), image,
                               {TextureFilter::Linear, TextureFilter::Linear, true});
  }
  // The pixels go back to fox.spare only after the texture call, which still reads them through
  // image. next_buffers can then hand both buffers to a later render.
  fox.spare.rgba = std::move(image.rgba);
  fox.spare.depth = std::move(picture.depth);
}

// Buffers for the next render: the last picture's when they are whole.
FoxCanvas next_buffers(FoxState& fox) {
  constexpr std::size_t kPixels = std::size_t(kFoxSide) * kFoxSide;
  // Capacity counts here, not size, because render_fox_model fills both buffers anew with assign,
  // which does not allocate when the capacity is there. An emptied spare fails this test and gets
  // fresh buffers.
  if (fox.spare.rgba.capacity() < kPixels * 4 || fox.spare.depth.capacity() < kPixels)
    return reserve_fox_canvas();
  // The exchange leaves an empty canvas behind, so the same buffers cannot be handed to two
  // renders.
  return std::exchange(fox.spare, FoxCanvas{});
}

// Rendering and caching: take a finished render, then start the next one when
// the key moved on.
void update_picture(FoxState& fox, GuiContext& ctx, const FoxKey& key, const FoxPose& pose,
                    const FoxJobs& jobs) {
  if (fox.job) {
    ReplyPoll<FoxImage> poll = fox.job->poll();
    if (poll.state == ReplyState::value) {
      // A picture that is no longer wanted is dropped together with its buffers. Starting its job
      // had emptied fox.spare, so the next job may have to reserve new ones.
      if (fox_render_wanted(fox, key)) show_picture(fox, ctx, std::move(*poll.value));
      fox.job.reset();
    } else if (poll.state == ReplyState::closed) {
      fox.job.reset();
      fox.voice = 2;  // lost: render again
    }
  }
  // The finished job is cleared above before the plan is made, so the plan sees the current state.
  // The spawn case uses jobs.runtime unchecked and relies on the plan not choosing it when the
  // last argument is false.
  switch (plan_fox_render(fox, key, jobs.runtime != nullptr)) {
    case FoxRender::keep:
      break;
    case FoxRender::now:
      // This renders on the calling thread and holds up the frame, but the new picture is ready
      // for painting in this same frame.
      show_picture(fox, ctx, render_fox_model(pose, key.accent));
      break;
    case FoxRender::spawn: {
      auto [sender, receiver] = make_reply<FoxImage>();
      fox.job = std::move(receiver);
      // The pool takes copyable work only; the sender and the buffers, made
      // here so that the UI thread's allocator owns their memory, travel in a
      // shared cell.
      struct Job {
        ReplySender<FoxImage> sender;
        FoxCanvas buffers;
      };
      auto cell = std::make_shared<Job>(Job{std::move(sender), next_buffers(fox)});
      // Everything is captured by value because the work can outlive this call and its references.
      jobs.runtime->post_blocking([wake = jobs.wake_ui, accent = key.accent, pose, cell] {
        // The sender and buffers are moved out of the shared cell, so the work may run only once,
        // even if the pool copies it.
        render_fox_blocking(wake, accent, pose, std::move(cell->sender), std::move(cell->buffers));
      });
      break;
    }
  }
}

void paint_bubble(const Painter& p, const FoxFrame& f) {
  const float s = f.place.scale;
  const Vec2 c = f.bubble_centre;
  switch (f.bubble) {
    case FoxBubble::none:
      return;
    case FoxBubble::sleep:
      paint_text_centered(p, Rect::from_center(c, {45 * s, 28 * s}), "Zz", 17 * s,
                          ui_colors().light ? rgb(29, 40, 61) : rgb(237, 242, 252), true);
      return;
    case FoxBubble::message:
      paint_icon(p, c.x, c.y, "chat", 24 * s, accent_color());
      return;
    case FoxBubble::call:
      paint_icon(p, c.x, c.y, "voice", 22 * s, accent_color());
      return;
    case FoxBubble::star:
    case FoxBubble::heart:
      paint_catalog_item(p, Rect::from_center(c, {22 * s, 22 * s}),
                         f.bubble == FoxBubble::star ? "⭐" : "❤️");
      return;
  }
}

}  // namespace

void render_fox_blocking(const std::function<void()>& wake_ui, std::uint32_t accent_rgb,
                         FoxPose pose, ReplySender<FoxImage> reply, FoxCanvas buffers) {
  // Checked before the render, the costly part, so a job nobody waits for ends at once.
  if (reply.cancelled()) return;
  // The reply goes out before the wake, so the woken UI finds it when it polls. Nothing is woken
  // when the send fails, and wake_ui may be empty.
  if (reply.send(render_fox_model(pose, accent_rgb, std::move(buffers))) && wake_ui) wake_ui();
}

void fox_mascot(FoxState& fox, GuiContext& ctx, const Rect& area, Vec2 home, SessionState& session,
                bool dialog_open, const FoxJobs& jobs) {
  Theme& theme = session.settings.theme;
  const FoxPlace before =
      place_fox(area, home, theme.fox_size, {theme.fox_offset[0], theme.fox_offset[1]});
  // Without a valid place nothing else runs, so a finished render stays in fox.job until a later
  // frame polls it.
  if (!before.valid) return;

  // The body senses clicks, strokes and drags.
  const WidgetId id = kit::widget_id("fox-mascot");
  const ImRect bb(before.body.left, before.body.top, before.body.right, before.body.bottom);
  bool hovered = false, held = false;
  bool clicked = false;
  // ItemAdd returns false for a clipped item; hovered, held and clicked then stay false.
  if (ImGui::ItemAdd(bb, id)) clicked = ImGui::ButtonBehavior(bb, id, &hovered, &held, 0);

  const ImGuiIO& io = ImGui::GetIO();
  FoxInput in;
  in.now = frame_time(ctx);
  in.dt = frame_delta(ctx);
  if (ImGui::IsMousePosValid()) in.pointer = Vec2{io.MousePos.x, io.MousePos.y};
  in.pointer_delta = {io.MouseDelta.x, io.MouseDelta.y};
  // Distance over frame time: a move of (3, 4) in 0.02 s gives 5 / 0.02 = 250 points per second.
  in.pointer_speed =
      std::sqrt(in.pointer_delta.x * in.pointer_delta.x + in.pointer_delta.y * in.pointer_delta.y) /
      frame_delta(ctx);
  in.activity = any_button_pressed() || any_key_pressed();
  in.hovered = hovered;
  in.clicked = clicked;
  in.double_clicked = hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
  // ImGui reports a drag only past its distance threshold, and held ties it to a press that began
  // on the body.
  in.drag_held = held && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
  in.focused = window_focused(ctx);
  in.dialog_open = dialog_open;
  in.call_offer = session.call_offer.has_value();
  in.new_message = session.last_notification.has_value();
  in.in_voice = session.voice_room.has_value();

  // The step comes before the render and the painting, which use the pose and place it returns
  // rather than the place worked out above for the hit test.
  const FoxFrame f = step_fox(fox, in, area, home, theme);
  if (f.save) (void)save_settings(session);  // a failed save is not the fox's business
  // During a drag the pointer can run ahead of the body, so dragging alone keeps the hand cursor.
  if (hovered || fox.dragging) set_cursor(ctx, CursorShape::PointingHand);
  if (hovered && !fox.dragging) kit::tooltip(kTooltip);

  update_picture(fox, ctx, fox_render_key(f.pose, f.fps, rgb24(ui_colors().accent)), f.pose, jobs);

  const Painter p = with_clip(window_painter(ctx), area);
  const float s = f.place.scale;
  const Vec2 c = f.place.centre;
  // Each ellipse has this alpha and they blend on top of each other. With alpha 10 of 255, one
  // layer darkens by 4 % and the ten in the middle by about 33 %.
  const Color shadow{0, 0, 0, f.shadow_alpha};
  for (const Vec2 r : kShadowRadii)
    fill_ellipse(p, {c.x, c.y + kShadowDrop * s}, r * s, shadow);
  // Until the first render arrives there is no texture, and only the shadow and the bubble are
  // painted.
  if (fox.texture) {
    paint_image(p, Rect::from_center(c, {kFoxPictureSide * s, kFoxPictureSide * s}), fox.texture);
  }
  paint_bubble(p, f);
  // Milliseconds become seconds here, so 50 asks for a repaint after 0.05 s. An empty value asks
  // for none.
  if (f.redraw_ms) request_repaint_after(ctx, *f.redraw_ms / 1000.0);
}

}  // namespace lumeko
