// OpenGL 3.3 core renderer of a GUI context's draw data, with premultiplied
// alpha throughout: textures are stored premultiplied, vertex colours are
// premultiplied in the vertex shader, blending is ONE, ONE_MINUS_SRC_ALPHA.
// Needs a current GL 3.3 context for its whole life (window or offscreen).
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "gui/damage.h"
#include "gui/geometry.h"
#include "gui/occlusion.h"
#include "gui/texture.h"

struct ImDrawData;

namespace lumeko {

class GuiContext;

class GlRenderer {
 public:
  GlRenderer();
  ~GlRenderer();
  GlRenderer(const GlRenderer&) = delete;
  GlRenderer& operator=(const GlRenderer&) = delete;

  // Uploads pending textures of the context and draws the frame into the bound
  // framebuffer of the given size in pixels, after clearing it to `clear`.
  void render(GuiContext& ctx, const ImDrawData* data, int fb_width, int fb_height, Color clear);
  // The same, except that a frame showing exactly what the frame before showed
  // leaves the bound framebuffer alone and gives false (a window then need
  // not be swapped). Only with damage tracking; without it always draws.
  // `target_kept`: the bound framebuffer keeps what this renderer last drew
  // into it (a back buffer that is never swapped): only the changed
  // rectangles are drawn, straight into it, and no copy of the frame is kept.
  bool render_if_changed(GuiContext& ctx, const ImDrawData* data, int fb_width, int fb_height,
                         Color clear, bool target_kept = false);
  // The bound framebuffer lost what was drawn into it (it was swapped): the
  // next frame drawn straight into it is drawn whole.
  void forget_target();
  // Copies the last frame into the bound framebuffer again (after the window
  // system lost its contents); false when there is none kept.
  bool copy_last_frame(int fb_width, int fb_height);
  // GL name of a texture of the last rendered context (0 when unknown).
  unsigned gl_texture(TextureId id) const;
  // Whether a texture of the last rendered context is known to have only
  // opaque texels (the font atlas never is).
  bool texture_opaque(TextureId id) const;
  // Whether a texture is one white texel (the colour of what it is drawn
  // with is then the vertex colour alone).
  bool texture_white(TextureId id) const;

  // With damage tracking (the default) the frame is kept in a texture of the
  // renderer's own between frames; only the rectangles where the draw data
  // changed are drawn again, and the whole frame is copied to the bound
  // framebuffer. The pixels are the same either way.
  void set_damage_tracking(bool on);
  // The rectangles the last frame drew (the whole frame without tracking).
  const std::vector<PixelBox>& last_damage() const { return last_damage_; }
  // Draws the last rendered frame's draw data whole into the bound
  // framebuffer, leaving the kept frame and the tracking as they are: what
  // the tracked frame is checked against.
  void redraw_whole(const ImDrawData* data, int fb_width, int fb_height, Color clear);

 private:
  bool draw(GuiContext& ctx, const ImDrawData* data, int fb_width, int fb_height, Color clear,
            bool copy_unchanged, bool target_kept);
  void draw_commands(const ImDrawData* data, int fb_width, int fb_height, Color clear,
                     const std::vector<PixelBox>& boxes, const std::vector<PixelBox>* command_boxes,
                     const FrameOcclusion* occlusion);
  bool drawn_texture_opaque(unsigned texture, int width, int height);
  bool white_texel_samples_opaque(float u, float v);
  bool ensure_canvas(int width, int height);
  void copy_canvas(int width, int height, int target);
  void sync_textures(GuiContext& ctx);
  void setup_state(const ImDrawData* data, int fb_width, int fb_height);
  void use_program(float left, float top, float right, float bottom);
  void draw_into(unsigned texture, int width, int height, const TextureDrawing& drawing);

  unsigned program_ = 0, vao_ = 0, vbo_ = 0, ebo_ = 0;
  unsigned selection_ebo_ = 0;  // indices of the triangles sent for one piece
  unsigned plain_program_ = 0;  // colour alone, for one-white-texel textures
  int plain_proj_loc_ = -1;
  unsigned framebuffer_ = 0;  // for drawn textures, made on first use
  int proj_loc_ = -1, tex_loc_ = -1;
  std::unordered_map<TextureId, unsigned> textures_;
  // Per texture a number that changes with its pixels, for the damage hashes.
  std::unordered_map<TextureId, std::uint64_t> generations_;
  std::uint64_t next_generation_ = 1;
  // Per texture whether all its texels are opaque, for the occlusion of
  // earlier commands.
  std::unordered_map<TextureId, bool> opaque_, white_;
  // Whether plain fills of the font atlas's white texel are opaque (checked
  // on the driver whenever the atlas changes), for the damage of what they
  // cover.
  bool white_texel_opaque_ = false;
  FrameOcclusion occlusion_;
  bool track_damage_ = true;
  FrameDamage damage_;
  std::vector<PixelBox> last_damage_;
  // The kept frame: a texture and the framebuffer drawing into it.
  unsigned canvas_framebuffer_ = 0, canvas_texture_ = 0;
  int canvas_width_ = 0, canvas_height_ = 0;
  // Which buffer holds the last frame drawn, for the next frame to build on.
  enum class Kept { Nothing, Canvas, Target } kept_ = Kept::Nothing;
  std::uint64_t atlas_version_ = 0;
  const void* atlas_owner_ = nullptr;
};

}  // namespace lumeko
