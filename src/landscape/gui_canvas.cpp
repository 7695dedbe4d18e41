// The landscape painters on the GUI adaptor: a LandscapeCanvas over a painter
// of the current frame.

#include "gui/context.h"
#include "gui/memory.h"
#include "gui/paint.h"
#include "gui/texture.h"
#include "landscape/landscape.h"

namespace lumeko {

namespace {

// Memory slots of the context (values of different types may share an id).
constexpr WidgetId LANDSCAPE_MEMORY_ID = 0x4C4E4453u;

// Whether the shell reported the window minimised.
struct LandscapeWindowState {
  bool minimized = false;
};

// A 1 by 1 white texture: the meshes' texture coordinate (0, 0) reads white.
struct LandscapeWhiteTexture {
  Texture texture;
};

class GuiCanvas final : public LandscapeCanvas {
 public:
  explicit GuiCanvas(const Painter& painter) : painter_(painter), ctx_(*painter.ctx) {}

  Rect clip_rect() const override { return painter_.clip; }
  double input_time() const override { return frame_time(ctx_); }
  bool window_focused() const override { return lumeko::window_focused(ctx_); }
  bool viewport_minimized() const override {
    const auto* state = ctx_.memory().find<LandscapeWindowState>(LANDSCAPE_MEMORY_ID);
    return state && state->minimized;
  }
  bool frame_has_input() const override { return lumeko::frame_has_input(ctx_); }
  LandscapeCache& landscape_cache() override {
    return ctx_.memory().get<LandscapeCache>(LANDSCAPE_MEMORY_ID);
  }
  void add_mesh(std::shared_ptr<const Mesh> mesh, const Rect& clip) override {
    append_mesh(with_clip(painter_, clip), *mesh, white_texture());
  }
  void add_image(std::uint64_t texture, const Rect& rect, Color tint) override {
    paint_image(painter_, rect, TextureId{texture}, Rect{0, 0, 1, 1}, tint);
  }
  void request_redraw_after(std::chrono::nanoseconds delay) override {
    request_repaint_after(ctx_, std::chrono::duration<double>(delay).count());
  }

 private:
  TextureId white_texture() {
    auto& white = ctx_.memory().get<LandscapeWhiteTexture>(LANDSCAPE_MEMORY_ID);
    if (!white.texture) {
      Image pixel{1, 1, {255, 255, 255, 255}, true};
      white.texture = load_texture(ctx_, "landscape white", pixel,
                                   TextureOptions{TextureFilter::Nearest, TextureFilter::Nearest});
    }
    return white.texture.id();
  }

  const Painter& painter_;
  GuiContext& ctx_;
};

}  // namespace

void paint_landscape(const Painter& painter, const LandscapeParams& params, bool animated) {
  if (!painter.ctx) return;
  GuiCanvas canvas(painter);
  paint_landscape(canvas, params, animated);
}

void set_landscape_window_minimized(GuiContext& ctx, bool minimized) {
  ctx.memory().get<LandscapeWindowState>(LANDSCAPE_MEMORY_ID).minimized = minimized;
}

void paint_fox_emblem(const Painter& painter, float cx, float cy, std::uint64_t fox_texture,
                      float size, Color accent, float time) {
  if (!painter.ctx) return;
  GuiCanvas canvas(painter);
  paint_fox_emblem(canvas, cx, cy, fox_texture, size, accent, time);
}

void paint_panel_backdrop(const Painter& painter, const Rect& rect, Color accent, bool animated) {
  if (!painter.ctx) return;
  GuiCanvas canvas(painter);
  paint_panel_backdrop(canvas, rect, accent, animated);
}

}  // namespace lumeko
