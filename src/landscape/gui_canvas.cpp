// The landscape painters on the GUI adaptor: a LandscapeCanvas over a painter
// of the current frame.

#include <algorithm>
#include <cmath>
#include <vector>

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

// Still meshes drawn into textures: each lives as long as its mesh (the layer
// cache holds the mesh while the layer is current) and is drawn again when the
// mesh moves to other pixels.
struct StillImage {
  std::weak_ptr<const Mesh> mesh;
  int left = 0, top = 0, width = 0, height = 0;  // pixels of the frame
  float pixels_per_point = 1;
  Texture texture;
};
struct LandscapeStillImages {
  std::vector<StillImage> images;
};

// Whole pixels covering a rectangle in points.
struct PixelBox {
  int left = 0, top = 0, right = 0, bottom = 0;
};
PixelBox pixel_box(const Rect& r, float k) {
  auto lo = [](float v) { return int(std::clamp(std::floor(v), -1e6f, 1e6f)); };
  auto hi = [](float v) { return int(std::clamp(std::ceil(v), -1e6f, 1e6f)); };
  return {lo(r.left * k), lo(r.top * k), hi(r.right * k), hi(r.bottom * k)};
}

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
  void add_still_mesh(std::shared_ptr<const Mesh> mesh, const Rect& bounds,
                      const Rect& clip) override {
    const float k = pixels_per_point(ctx_);
    const PixelBox box = pixel_box(bounds, k);
    const int w = box.right - box.left, h = box.bottom - box.top;
    if (!(k > 0) || w < 1 || h < 1 || w > kMaxDrawnTextureSide || h > kMaxDrawnTextureSide) {
      add_mesh(std::move(mesh), clip);
      return;
    }
    auto& still = ctx_.memory().get<LandscapeStillImages>(LANDSCAPE_MEMORY_ID).images;
    std::erase_if(still, [](const StillImage& s) { return s.mesh.expired(); });
    auto found = std::find_if(still.begin(), still.end(), [&](const StillImage& s) {
      return s.mesh.lock() == mesh && s.left == box.left && s.top == box.top && s.width == w &&
             s.height == h && s.pixels_per_point == k;
    });
    if (found == still.end()) {
      auto drawing = std::make_shared<TextureDrawing>();
      drawing->mesh = *mesh;
      drawing->source = white_texture();
      drawing->left = box.left;
      drawing->top = box.top;
      drawing->pixels_per_point = k;
      Texture texture = draw_texture(ctx_, "landscape still", w, h, std::move(drawing));
      if (!texture) {
        add_mesh(std::move(mesh), clip);
        return;
      }
      still.push_back({mesh, box.left, box.top, w, h, k, std::move(texture)});
      found = std::prev(still.end());
    }
    // The texture's rows run bottom to top: shown with its coordinates flipped.
    const Rect at{float(box.left) / k, float(box.top) / k, float(box.right) / k,
                  float(box.bottom) / k};
    paint_image(with_clip(painter_, clip), at, found->texture, Rect{0, 1, 1, 0}, kWhite);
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
